// The cost of one answer on the pooled upstream TCP connection against the number of queries in flight on it. An
// upstream in the same process holds N queries of the real Query class unanswered; in each round it answers 10 of
// them, picked at random, in one write, and the time until those 10 have finished and are deleted is taken; then 10
// new queries take their place, untimed. Prints microseconds per answer at 10, 100, 1,000 and 10,000 in flight and
// the ratio to the figure at 10 (1 is flat).
//   bench_dnstcpanswers [IN-FLIGHT...]    other numbers of queries in flight, the first one the base of the ratios
#include "dns/packet.h"
#include "dns/query.h"
#include "dns/serversmanager.h"
#include "dns/tcpframer.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QHash>
#include <QRandomGenerator>
#include <QTcpServer>
#include <QTcpSocket>
#include <QtEndian>

#include <algorithm>
#include <cstdio>
#include <vector>

using namespace Velmor::DNS;

namespace {

const int AnswersPerRound = 10;
const int Rounds = 100;
const int Repeats = 3;

// The server's side of the pooled connection: every query it got and not yet answered, by ID.
class Upstream : public QObject
{
public:
    bool open()
    {
        if (!m_server.listen(QHostAddress::LocalHost, 0))
            return false;
        connect(&m_server, &QTcpServer::newConnection, this, [this] {
            while (QTcpSocket *socket = m_server.nextPendingConnection()) {
                m_connection = socket;
                connect(socket, &QTcpSocket::readyRead, this, [this] {
                    m_framer.append(m_connection->readAll());
                    QByteArray message;
                    while (m_framer.next(message))
                        m_waiting.append(message);
                });
            }
        });
        return true;
    }

    quint16 port() const { return m_server.serverPort(); }
    qsizetype waiting() const { return m_waiting.size(); }

    // Answers that many of the waiting queries, picked at random, in one write.
    void answer(int count)
    {
        QByteArray bytes;
        for (int i = 0; i < count && !m_waiting.isEmpty(); ++i) {
            const qsizetype pick = QRandomGenerator::global()->bounded(m_waiting.size());
            std::swap(m_waiting[pick], m_waiting.last());
            bytes += TcpFramer::frame(answerTo(m_waiting.takeLast()));
        }
        m_connection->write(bytes);
        m_connection->flush();
    }

private:
    // QR set and one A record compressed to the question; the query's additional records dropped.
    static QByteArray answerTo(const QByteArray &query)
    {
        QByteArray bytes = query.left(Packet(query).parse(Packet::Questions).endOffset);
        bytes[2] = char(bytes.at(2) | 0x80);
        bytes[7] = 1;
        bytes[10] = 0;
        bytes[11] = 0;
        return bytes + QByteArray::fromHex("c00c 0001 0001 0000003c 0004 0a000001");
    }

    QTcpServer m_server;
    QTcpSocket *m_connection = nullptr;
    TcpFramer m_framer;
    QList<QByteArray> m_waiting;
};

class Bench
{
public:
    explicit Bench(Upstream *upstream)
        : m_upstream(upstream)
    { }

    // Sends queries until that many wait upstream.
    bool fill(qsizetype inFlight)
    {
        while (m_upstream->waiting() + m_sent < inFlight) {
            auto *query = new Query;
            QObject::connect(query, &Query::finished, query, [this] { ++m_finished; });
            Packet message = Packet::makeQuery("q" + QByteArray::number(m_names++) + ".bench.test", 1);
            if (!query->send(QHostAddress::LocalHost, m_upstream->port(), message, Query::Tcp))
                return false;
            ++m_sent;
        }
        QElapsedTimer waited;
        waited.start();
        const qsizetype target = m_upstream->waiting() + m_sent;
        while (m_upstream->waiting() < target) {
            if (waited.elapsed() > 60000)
                return false;
            QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
        }
        m_sent = 0;
        return true;
    }

    // Microseconds per answer over the rounds, or a negative number when the queries did not finish.
    double measure()
    {
        qint64 nanoseconds = 0;
        for (int round = 0; round < Rounds; ++round) {
            const int before = m_finished;
            QElapsedTimer timer;
            timer.start();
            m_upstream->answer(AnswersPerRound);
            while (m_finished < before + AnswersPerRound) {
                if (timer.elapsed() > 60000)
                    return -1;
                QCoreApplication::processEvents();
            }
            QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
            nanoseconds += timer.nsecsElapsed();
            if (!fill(m_upstream->waiting() + AnswersPerRound))
                return -1;
        }
        return double(nanoseconds) / 1000.0 / (Rounds * AnswersPerRound);
    }

private:
    Upstream *m_upstream;
    int m_names = 0;
    qsizetype m_sent = 0;
    int m_finished = 0;
};

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    Upstream upstream;
    if (!upstream.open()) {
        std::fprintf(stderr, "cannot listen on 127.0.0.1\n");
        return 1;
    }
    Bench bench(&upstream);
    std::printf("queries in flight   microseconds per answer   ratio to 10 in flight\n");
    double base = 0;
    QList<int> counts { 10, 100, 1000, 10000 };
    // Other counts may be named on the command line; the first is the one the others are compared with.
    if (argc > 1) {
        counts.clear();
        for (int i = 1; i < argc; ++i)
            counts.append(qMax(1, QByteArray(argv[i]).toInt()));
    }
    for (const int inFlight : std::as_const(counts)) {
        if (!bench.fill(inFlight)) {
            std::fprintf(stderr, "the upstream did not get %d queries\n", inFlight);
            return 1;
        }
        // The best of a few repeats, so a busy machine costs accuracy rather than skewing one figure.
        double best = 1e30;
        for (int repeat = 0; repeat < Repeats; ++repeat) {
            const double perAnswer = bench.measure();
            if (perAnswer < 0) {
                std::fprintf(stderr, "answers with %d in flight did not all arrive\n", inFlight);
                return 1;
            }
            best = std::min(best, perAnswer);
        }
        if (base == 0)
            base = best;
        std::printf("%17d   %23.1f   %21.2f\n", inFlight, best, best / base);
        std::fflush(stdout);
    }
    Velmor::DNS::ServersManager::instance()->dropTcpTransports();
    return 0;
}
