/*
 * Tests UdpSocketPool against a FakeUpstream resolver on loopback, with the DNS clock set to
 * FakeClock so that socket age moves only when a test advances it. Each test builds its own pool,
 * sends or holds queries through Recorder waiters, and then has the upstream answer, reply wrongly
 * or stay silent. It then checks which waiter was offered what, how many queries still wait and
 * how many sockets stay open. A Recorder's ticket lets the test cancel its query, and a socket
 * that takes no new queries closes only once no query waits on it.
 */
#include "dns/dnsclock.h"
#include "dns/udpsocketpool.h"
#include "fakeupstream.h"

#include <QRegularExpression>
#include <QSet>
#include <QTest>

using namespace Velmor;
using namespace std::chrono_literals;
using namespace Velmor::DNS;

namespace {

// A query's waiter that keeps what it was offered and takes only the response to its request.
struct Recorder : UdpSocketPool::Waiter
{
    // Keeps every packet the pool offers, then accepts only a response to this recorder's own
    // request; the "another question" row shows that a refused offer leaves the waiter waiting for
    // its real response.
    bool offer(Packet &message) override
    {
        offered.append(message);
        return message.isResponseTo(request);
    }

    // Collected so that a test can count the failures that a flush reports for held queries.
    void sendFailed(const Error &error) override { failures.append(error); }

    // Set by the send helper or by the test before the pool sees it; offer compares each offered
    // packet against it.
    Packet request;
    QList<Packet> offered;
    QList<Error> failures;
    // Filled in by the pool with the query's ID and socket; cancel takes it, and afterwards its
    // socket is null.
    UdpSocketPool::Ticket ticket;
};

} // namespace

class tst_UdpSocketPool : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void initTestCase();
    void init();
    void cleanup();

    void responseReachesItsWaiter();
    void repliesNoWaiterTakes_data();
    void repliesNoWaiterTakes();
    void socketsAreShared();
    void socketRetiresAfterItsQueries();
    void socketRetiresWithAge();
    void idsNeverRepeatOnASocket();
    void lateReplyIsNotTakenForANewerQuery();
    void refusalOfAnEarlierDatagramDoesNotFailTheNext();
    void invalidServer();
    void silentServerBoundsWaitingQueries();
    void silentServerBoundsOpenSockets();
    void heldQueriesGoTogetherOnFlush();
    void heldQueryThatCannotGoFails();

private:
    // Makes a new type-1 query for name, stores it in the recorder and sends it, dropping the
    // error; returns the pool's result.
    bool send(UdpSocketPool &pool, Recorder &recorder, const QByteArray &name = "a.test");
    QSet<quint16> sourcePorts() const;

    FakeUpstream *upstream = nullptr;
};

void tst_UdpSocketPool::initTestCase()
{
    // FakeClock is set once for the whole run and is not reset here, so each test's advances add
    // to those of the tests before it.
    DNS::setClock(&FakeClock::read);
}

void tst_UdpSocketPool::init()
{
    // Any warning logged during a test fails that test.
    QTest::failOnWarning(QRegularExpression(QStringLiteral(".*")));
    upstream = new FakeUpstream;
    QVERIFY(upstream->open(false));
}

void tst_UdpSocketPool::cleanup()
{
    delete upstream;
    upstream = nullptr;
}

bool tst_UdpSocketPool::send(UdpSocketPool &pool, Recorder &recorder, const QByteArray &name)
{
    recorder.request = Packet::makeQuery(name, 1);
    Error error;
    return pool.send(recorder.request, &recorder, &recorder.ticket, &error);
}

// The distinct ports the upstream saw queries from, which gives the number of pool sockets that
// carried them.
QSet<quint16> tst_UdpSocketPool::sourcePorts() const
{
    QSet<quint16> ports;
    for (const FakeUpstream::Received &received : std::as_const(upstream->received))
        ports.insert(received.senderPort);
    return ports;
}

void tst_UdpSocketPool::responseReachesItsWaiter()
{
    UdpSocketPool pool(QHostAddress::LocalHost, upstream->port());
    Recorder recorder;
    QVERIFY(send(pool, recorder));
    QTRY_COMPARE(upstream->received.size(), 1);
    QCOMPARE(upstream->received.at(0).message.id(), recorder.request.id());
    // The ticket's ID is the one the query left with.
    QCOMPARE(recorder.ticket.id, recorder.request.id());
    QCOMPARE(pool.waitingCount(), 1);

    upstream->answer(0);
    QTRY_COMPARE(recorder.offered.size(), 1);
    QVERIFY(recorder.offered.at(0).isResponseTo(recorder.request));
    QCOMPARE(pool.waitingCount(), 0);
}

void tst_UdpSocketPool::repliesNoWaiterTakes_data()
{
    QTest::addColumn<QString>("kind");
    QTest::addColumn<bool>("offered");
    QTest::newRow("another ID") << "id" << false;
    QTest::newRow("the ID, forged from another port") << "forged" << false;
    QTest::newRow("shorter than a header") << "short" << false;
    // Offered, refused, and the waiter waits on for its real response.
    QTest::newRow("the ID, another question") << "question" << true;
}

void tst_UdpSocketPool::repliesNoWaiterTakes()
{
    QFETCH(QString, kind);
    QFETCH(bool, offered);
    // The third argument is 1 so that new queries go out on one socket and every reply comes back
    // on it.
    UdpSocketPool pool(QHostAddress::LocalHost, upstream->port(), 1);
    Recorder recorder;
    QVERIFY(send(pool, recorder));
    QTRY_COMPARE(upstream->received.size(), 1);
    const FakeUpstream::Received &got = upstream->received.at(0);

    QUdpSocket forger;
    QVERIFY(forger.bind(QHostAddress::LocalHost, 0));
    // A reply to the sent query whose record differs from the real answer's, so the check at the
    // end can tell the two apart by their last four bytes.
    Packet other = FakeUpstream::answerTo(got.message, 0x06060606);
    if (kind == QLatin1String("id")) {
        // The quint16 cast wraps the ID, so a query with ID 0xFFFF is given a reply with ID 0.
        other.setId(quint16(got.message.id() + 1));
        upstream->reply(got, other);
    } else if (kind == QLatin1String("forged")) {
        // Right ID and question, but sent from the forger's port and not the resolver's, so no
        // waiter is offered it.
        forger.writeDatagram(other.toByteArray(), got.sender, got.senderPort);
    } else if (kind == QLatin1String("short")) {
        // Eleven bytes, one short of the 12-byte DNS header.
        upstream->udp.writeDatagram(other.toByteArray().left(11), got.sender, got.senderPort);
    } else {
        // Same ID but a question for b.test: the pool offers it, and the Recorder refuses it
        // because it does not answer its request.
        Packet question = Packet::makeQuery("b.test", 1);
        question.setId(got.message.id());
        upstream->reply(got, FakeUpstream::answerTo(question));
    }
    // Sent after the other on the same path, so it arrives after it.
    upstream->answer(0);
    QTRY_COMPARE(pool.waitingCount(), 0);
    // Two offers for the question row (the refused reply, then the real one) and one for every
    // other row.
    QCOMPARE(recorder.offered.size(), offered ? 2 : 1);
    QVERIFY(recorder.offered.last().isResponseTo(recorder.request));
    const QByteArray answer = recorder.offered.last().toByteArray();
    QCOMPARE(answer.right(4), hex("0a000001"));
}

void tst_UdpSocketPool::socketsAreShared()
{
    UdpSocketPool pool(QHostAddress::LocalHost, upstream->port());
    // Forty queries at once; the socket count and the source ports must still stay within
    // DefaultSize.
    Recorder recorders[40];
    for (Recorder &recorder : recorders)
        QVERIFY(send(pool, recorder));
    QTRY_COMPARE(upstream->received.size(), 40);
    QVERIFY(pool.socketCount() <= UdpSocketPool::DefaultSize);
    QVERIFY(sourcePorts().size() <= UdpSocketPool::DefaultSize);
    // Each response still finds its own waiter, whatever socket it shares.
    for (int i = 0; i < 40; ++i)
        upstream->answer(i);
    QTRY_COMPARE(pool.waitingCount(), 0);
    for (const Recorder &recorder : recorders)
        QCOMPARE(recorder.offered.size(), 1);
}

void tst_UdpSocketPool::socketRetiresAfterItsQueries()
{
    const int limit = 5;
    UdpSocketPool pool(QHostAddress::LocalHost, upstream->port(), 1, limit);
    // With limit 5, queries 0 to 4 share the first socket and the sixth opens a second one; the
    // check below compares the port of query 4 with that of query 0.
    Recorder recorders[limit + 1];
    for (Recorder &recorder : recorders)
        QVERIFY(send(pool, recorder));
    QTRY_COMPARE(upstream->received.size(), limit + 1);
    QCOMPARE(sourcePorts().size(), 2);
    QCOMPARE(upstream->received.at(limit - 1).senderPort, upstream->received.at(0).senderPort);
    // The spent socket stays open for the queries that wait on it, and closes with the last of them.
    QCOMPARE(pool.socketCount(), 2);
    // Cancelling queries 0 to 3 leaves only query 4 on the spent socket, so its answer is what
    // closes that socket.
    for (int i = 0; i < limit - 1; ++i)
        pool.cancel(&recorders[i].ticket);
    upstream->answer(limit - 1);
    QTRY_COMPARE(recorders[limit - 1].offered.size(), 1);
    QTRY_COMPARE(pool.socketCount(), 1);
}

void tst_UdpSocketPool::socketRetiresWithAge()
{
    UdpSocketPool pool(QHostAddress::LocalHost, upstream->port(), 1);
    Recorder first, second;
    QVERIFY(send(pool, first));
    // Once this much time has passed, the first socket is too old for new queries, so the second
    // query opens another socket; both stay open while each has a waiter.
    FakeClock::advance(UdpSocketPool::MaxSocketAge);
    QVERIFY(send(pool, second));
    QTRY_COMPARE(upstream->received.size(), 2);
    QCOMPARE(sourcePorts().size(), 2);
    QCOMPARE(pool.socketCount(), 2);
    upstream->answer(0);
    QTRY_COMPARE(pool.socketCount(), 1);

    // Aged while a query waits: it takes no new one, and closes once nothing waits.
    FakeClock::advance(UdpSocketPool::MaxSocketAge);
    // A sweep does not close an aged socket while a query still waits on it.
    pool.sweep();
    QCOMPARE(pool.socketCount(), 1);
    upstream->answer(1);
    QTRY_COMPARE(pool.socketCount(), 0);

    // An idle socket goes at the sweep after its age.
    Recorder third;
    QVERIFY(send(pool, third));
    QTRY_COMPARE(upstream->received.size(), 3);
    upstream->answer(2);
    QTRY_COMPARE(pool.waitingCount(), 0);
    // Right after the answer the idle socket is still young, so this sweep keeps it; only the
    // sweep after MaxSocketAge closes it.
    pool.sweep();
    QCOMPARE(pool.socketCount(), 1);
    FakeClock::advance(UdpSocketPool::MaxSocketAge);
    pool.sweep();
    QCOMPARE(pool.socketCount(), 0);
}

void tst_UdpSocketPool::idsNeverRepeatOnASocket()
{
    // Far more IDs than random draws could give without a repeat, on one socket, each given up at once.
    const int count = 3000;
    // The per-socket limit equals the count, so one socket carries all 3000 queries. With 3000
    // random draws from 65536 IDs, the chance of no repeat is about e^-68.7, so passing means the
    // IDs are not drawn freely. The last query uses the socket up, and cancelling it closes the
    // socket.
    UdpSocketPool pool(QHostAddress::LocalHost, upstream->port(), 1, count);
    QSet<quint16> ids;
    QSet<UdpSocketPool::Socket *> sockets;
    for (int i = 0; i < count; ++i) {
        Recorder recorder;
        QVERIFY(send(pool, recorder));
        ids.insert(recorder.ticket.id);
        sockets.insert(recorder.ticket.socket);
        pool.cancel(&recorder.ticket);
        QCOMPARE(recorder.ticket.socket, nullptr);
    }
    QCOMPARE(ids.size(), count);
    QCOMPARE(sockets.size(), 1);
    // Used up, it closed with the last query it carried.
    QCOMPARE(pool.socketCount(), 0);
}

void tst_UdpSocketPool::lateReplyIsNotTakenForANewerQuery()
{
    UdpSocketPool pool(QHostAddress::LocalHost, upstream->port(), 1);
    Recorder expired, newer;
    QVERIFY(send(pool, expired));
    QTRY_COMPARE(upstream->received.size(), 1);
    // Cancelled before the same question goes out again on the same socket, which must then get
    // another ID.
    pool.cancel(&expired.ticket);
    // The same question again, on the same socket.
    QVERIFY(send(pool, newer));
    QTRY_COMPARE(upstream->received.size(), 2);
    QCOMPARE(upstream->received.at(1).senderPort, upstream->received.at(0).senderPort);
    QVERIFY(newer.request.id() != expired.request.id());

    // A late reply to the cancelled ID comes first; the newer query must be offered only its own
    // answer, and the cancelled waiter nothing.
    upstream->reply(upstream->received.at(0), FakeUpstream::answerTo(upstream->received.at(0).message, 0x06060606));
    upstream->answer(1);
    QTRY_COMPARE(newer.offered.size(), 1);
    QCOMPARE(newer.offered.at(0).id(), newer.request.id());
    QCOMPARE(newer.offered.at(0).toByteArray().right(4), hex("0a000001"));
    QCOMPARE(expired.offered.size(), 0);
}

void tst_UdpSocketPool::refusalOfAnEarlierDatagramDoesNotFailTheNext()
{
    quint16 closedPort = 0;
    {
        QUdpSocket gone;
        QVERIFY(gone.bind(QHostAddress::LocalHost, 0));
        closedPort = gone.localPort();
    }
    UdpSocketPool pool(QHostAddress::LocalHost, closedPort, 1);
    Recorder first, second;
    QVERIFY(send(pool, first));
    // Without the event loop in between, the refusal of the first datagram waits on the socket for the next send.
    QVERIFY(send(pool, second));
    QCOMPARE(pool.waitingCount(), 2);
    // After events run, both queries still wait and neither was offered anything: the refusal
    // failed neither send.
    QCoreApplication::processEvents();
    QCOMPARE(pool.waitingCount(), 2);
    QCOMPARE(first.offered.size() + second.offered.size(), 0);
}

void tst_UdpSocketPool::invalidServer()
{
    // A null QHostAddress: send fails with code 1 and opens no socket.
    UdpSocketPool pool(QHostAddress(), 53);
    Recorder recorder;
    recorder.request = Packet::makeQuery("a.test", 1);
    Error error;
    QVERIFY(!pool.send(recorder.request, &recorder, &recorder.ticket, &error));
    QCOMPARE(error.code(), 1u);
    QCOMPARE(error.message(), QStringLiteral("The server address is not valid"));
    QCOMPARE(pool.socketCount(), 0);
}

void tst_UdpSocketPool::silentServerBoundsWaitingQueries()
{
    // The server never answers: the queries pile up until the bound, and the next one fails at once.
    UdpSocketPool pool(QHostAddress::LocalHost, upstream->port());
    // One more recorder than MaxWaiting; the extra one is the query that gets refused.
    std::vector<Recorder> recorders(size_t(UdpSocketPool::MaxWaiting) + 1);
    for (int i = 0; i < UdpSocketPool::MaxWaiting; ++i)
        QVERIFY2(send(pool, recorders[size_t(i)]), qPrintable(QString::number(i)));
    QCOMPARE(pool.waitingCount(), UdpSocketPool::MaxWaiting);
    QVERIFY(pool.socketCount() <= UdpSocketPool::MaxSockets);
    Recorder &last = recorders.back();
    last.request = Packet::makeQuery("a.test", 1);
    Error error;
    QVERIFY(!pool.send(last.request, &last, &last.ticket, &error));
    QVERIFY(!error.message().isEmpty());
    QCOMPARE(last.ticket.socket, nullptr);
    // One that gives up makes room for the next.
    pool.cancel(&recorders.front().ticket);
    QCOMPARE(pool.waitingCount(), UdpSocketPool::MaxWaiting - 1);
    QVERIFY(send(pool, last));
    QCOMPARE(pool.waitingCount(), UdpSocketPool::MaxWaiting);
    // The front ticket was cancelled already, yet the count still ends at 0, so a second cancel of
    // the same ticket takes nothing more away.
    for (Recorder &recorder : recorders)
        pool.cancel(&recorder.ticket);
    QCOMPARE(pool.waitingCount(), 0);
}

void tst_UdpSocketPool::silentServerBoundsOpenSockets()
{
    // One query per socket: each retires at once and stays open while its query waits.
    UdpSocketPool pool(QHostAddress::LocalHost, upstream->port(), UdpSocketPool::DefaultSize, 1);
    std::vector<Recorder> recorders(size_t(UdpSocketPool::MaxSockets) + 1);
    for (int i = 0; i < UdpSocketPool::MaxSockets; ++i)
        QVERIFY2(send(pool, recorders[size_t(i)]), qPrintable(QString::number(i)));
    QCOMPARE(pool.socketCount(), UdpSocketPool::MaxSockets);
    QVERIFY(!send(pool, recorders.back()));
    QCOMPARE(pool.socketCount(), UdpSocketPool::MaxSockets);
    // Once a query ends, its socket closes and a new one may open.
    pool.cancel(&recorders.front().ticket);
    QTRY_COMPARE(pool.socketCount(), UdpSocketPool::MaxSockets - 1);
    QVERIFY(send(pool, recorders.back()));
    for (Recorder &recorder : recorders)
        pool.cancel(&recorder.ticket);
    QTRY_COMPARE(pool.socketCount(), 0);
}

QTEST_GUILESS_MAIN(tst_UdpSocketPool)
void tst_UdpSocketPool::heldQueriesGoTogetherOnFlush()
{
    // One socket taking new queries, retired after two of them.
    UdpSocketPool pool(QHostAddress::LocalHost, upstream->port(), 1, 2);
    Recorder recorders[3];
    for (int i = 0; i < 3; ++i) {
        recorders[i].request = Packet::makeQuery("h" + QByteArray::number(i) + ".test", 1);
        Error error;
        QVERIFY(pool.hold(recorders[i].request, &recorders[i], &recorders[i].ticket, &error));
    }
    // The retired socket stays open for the datagrams it holds.
    QCOMPARE(pool.socketCount(), 2);
    QCOMPARE(pool.waitingCount(), 3);
    QCoreApplication::processEvents();
    QCOMPARE(upstream->received.size(), 0);

    // Flush sends every held datagram, from both sockets.
    pool.flush();
    QTRY_COMPARE(upstream->received.size(), 3);
    QCOMPARE(sourcePorts().size(), 2);
    for (int i = 0; i < 3; ++i)
        upstream->answer(i);
    for (Recorder &recorder : recorders)
        QTRY_COMPARE(recorder.offered.size(), 1);
    QCOMPARE(pool.waitingCount(), 0);
    // The retired socket closes after its two answers, which leaves one socket.
    QTRY_COMPARE(pool.socketCount(), 1);
}

void tst_UdpSocketPool::heldQueryThatCannotGoFails()
{
    UdpSocketPool pool(QHostAddress::LocalHost, upstream->port());
    // Larger than a UDP datagram can be.
    Recorder tooLarge;
    QByteArray bytes = Packet::makeQuery("big.test", 1).toByteArray();
    // The datagram grows to 65510 bytes, above the 65507-byte limit of a UDP payload over IPv4.
    bytes += QByteArray(65510 - bytes.size(), 'x');
    tooLarge.request = Packet(bytes);
    Recorder plain;
    plain.request = Packet::makeQuery("a.test", 1);
    Error error;
    // Holding it succeeds; the failure comes only at flush, through sendFailed. The plain query
    // still goes out, and the failed one stops waiting.
    QVERIFY(pool.hold(tooLarge.request, &tooLarge, &tooLarge.ticket, &error));
    QVERIFY(pool.hold(plain.request, &plain, &plain.ticket, &error));
    pool.flush();
    QCOMPARE(tooLarge.failures.size(), 1);
    QVERIFY(plain.failures.isEmpty());
    QCOMPARE(pool.waitingCount(), 1);
    QTRY_COMPARE(upstream->received.size(), 1);
    QCOMPARE(upstream->received.at(0).message.id(), plain.request.id());
}

#include "tst_udpsocketpool.moc"
