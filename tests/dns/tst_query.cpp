/*
 * Exercises Query sending DNS messages over UDP and TCP to a FakeUpstream on localhost. Both the
 * request manager and the DNS code read time from FakeClock, so deadlines and idle limits pass
 * only when a test calls FakeClock::advance. Queries delete themselves once they finish, so watch
 * copies each query's error and response into a shared Outcome that outlives it. TCP queries to
 * one server share a pooled transport kept by ServersManager and its TCP manager, and responses
 * are routed back by ID and question. UDP queries use a socket pool per server. cleanup drops
 * transports, deletes pending requests and flushes deferred deletes, so no state carries over
 * between tests.
 */
#include "dns/dnsclock.h"
#include "dns/query.h"
#include "dns/serversmanager.h"
#include "dns/tcpclienttransport.h"
#include "dns/tcptransportmanager.h"
#include "dns/udpsocketpool.h"
#include "fakeupstream.h"

#include <QRegularExpression>
#include <QSignalSpy>
#include <QTest>

#include <algorithm>
#include <numeric>
#include <random>

using namespace Velmor;
using namespace std::chrono_literals;
using namespace Velmor::DNS;

namespace {

// What a query ended with, kept past its deletion (queries delete themselves after finishing).
struct Outcome
{
    // Counts the emissions of finished. Tests expect 1, or 0 for queries still waiting or deleted
    // by their owner.
    int finished = 0;
    unsigned code = 0;
    QString message;
    Packet response;
};

// The query is the connection's context, so the lambda is dropped along with the query. It copies
// the error and response while the query still exists.
QSharedPointer<Outcome> watch(Query *query)
{
    auto outcome = QSharedPointer<Outcome>::create();
    QObject::connect(query, &Query::finished, query, [query, outcome] {
        ++outcome->finished;
        outcome->code = query->error().code();
        outcome->message = query->error().message();
        outcome->response = query->response();
    });
    return outcome;
}

} // namespace

class tst_Query : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void initTestCase();
    void init();
    void cleanup();

    void udpQueryTakesItsResponse();
    void udpDeadline_data();
    void udpDeadline();
    void strayMessageDoesNotBlock();
    void replyFromAnotherPortIsIgnored();
    void sendMode_data();
    void sendMode();
    void tcpQueriesShareOneConnection();
    void tcpResponsesReachTheirQueriesById();
    void tcpQueuedUntilConnected();
    void tcpQueryGoneBeforeTheConnectionIsNotSent();
    void tcpDeadline();
    void refusedTcpConnectionEndsQueriesAtOnce();
    void closedTcpConnectionLeavesThePool_data();
    void closedTcpConnectionLeavesThePool();
    void answerInOtherLetterCase();
    void idleConnectionIsReaped();
    void dropTcpTransports();
    void udpPoolOfAFormerServerGoes();

private:
    Query *sendQuery(const QByteArray &name, int mode, Packet *sent = nullptr, int type = 1);

    FakeUpstream *upstream = nullptr;
};

void tst_Query::initTestCase()
{
    // Time is read through these hooks in both places, so pointing each at FakeClock lets tests
    // move time by hand.
    RequestManagerPrivate::get(RequestManager::instance())->clock = &FakeClock::read;
    DNS::setClock(&FakeClock::read);
}

void tst_Query::init()
{
    QTest::failOnWarning(QRegularExpression(QStringLiteral(".*")));
    // A fresh upstream for each test keeps its received and connections lists empty at the start.
    upstream = new FakeUpstream;
    QVERIFY(upstream->open());
}

void tst_Query::cleanup()
{
    // Transports and outstanding requests go before the upstream is deleted. Sending the
    // deferred-delete events then destroys the queries that scheduled their own deletion.
    ServersManager::instance()->dropTcpTransports();
    qDeleteAll(RequestManager::instance()->requests());
    delete upstream;
    upstream = nullptr;
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
}

Query *tst_Query::sendQuery(const QByteArray &name, int mode, Packet *sent, int type)
{
    auto *query = new Query;
    Packet message = Packet::makeQuery(name, type);
    // A failed send is only logged, so tests rely on what upstream->received shows.
    const bool ok = query->send(QHostAddress::LocalHost, upstream->port(), message, mode);
    if (!ok)
        qInfo("send failed");
    // The message is copied out after send, so sent carries the ID that send gave it.
    if (sent)
        *sent = message;
    return query;
}

void tst_Query::udpQueryTakesItsResponse()
{
    Packet sent;
    QPointer<Query> query = sendQuery("a.test", Query::Udp, &sent);
    const auto finished = watch(query.data());
    QTRY_COMPARE(upstream->received.size(), 1);
    QCOMPARE(upstream->received.at(0).message.id(), sent.id());
    QCOMPARE(query->request().id(), sent.id());

    // Answers the first received message, which ends the query with that reply.
    upstream->answer(0);
    QTRY_COMPARE(finished->finished, 1);
    QCOMPARE(finished->code, 0u);
    QCOMPARE(finished->response.answers().size(), 1);
    // The query is deleted after it finishes, once the deferred delete runs inside the QTRY loop.
    QTRY_VERIFY(!query);
}

void tst_Query::udpDeadline_data()
{
    QTest::addColumn<QByteArray>("answeredName");
    QTest::newRow("no answer") << QByteArray();
    // The reply has the right ID but answers another name. The query does not take it and still
    // times out.
    QTest::newRow("answer to another name") << QByteArray("a.tesu");
}

void tst_Query::udpDeadline()
{
    QFETCH(QByteArray, answeredName);
    Query *query = sendQuery("a.test", Query::Udp);
    const auto finished = watch(query);
    QTRY_COMPARE(upstream->received.size(), 1);
    if (!answeredName.isEmpty()) {
        Packet other = Packet::makeQuery(answeredName, 1);
        other.setId(upstream->received.at(0).message.id());
        // Waiting for readyRead proves the wrong answer reached the transport before time moves,
        // so the timeout follows its rejection and not a late delivery.
        QSignalSpy arrived(query->transport(), &Transport::readyRead);
        upstream->reply(upstream->received.at(0), FakeUpstream::answerTo(other));
        QTRY_COMPARE(arrived.size(), 1);
    }
    // The query is still waiting at exactly 10000 ms and finished 1 ms later, with code 2.
    FakeClock::advance(10000ms);
    QCOMPARE(finished->finished, 0);
    FakeClock::advance(1ms);
    QCOMPARE(finished->finished, 1);
    QCOMPARE(finished->code, 2u);
}

void tst_Query::strayMessageDoesNotBlock()
{
    Query *query = sendQuery("a.test", Query::Udp);
    const auto finished = watch(query);
    QTRY_COMPARE(upstream->received.size(), 1);
    const FakeUpstream::Received &got = upstream->received.at(0);
    // A well-formed response with another ID arrives first.
    Packet stray = FakeUpstream::answerTo(got.message);
    // The question is the same and the ID is off by one, so only the ID sets this reply apart from
    // the real answer.
    stray.setId(quint16(got.message.id() + 1));
    upstream->reply(got, stray);
    // The stray reply goes out first. The query must skip it and still take the real one that
    // follows.
    upstream->answer(0);
    QTRY_COMPARE(finished->finished, 1);
    QCOMPARE(finished->code, 0u);
    QCOMPARE(finished->response.id(), got.message.id());
}

void tst_Query::replyFromAnotherPortIsIgnored()
{
    Query *query = sendQuery("a.test", Query::Udp);
    const auto finished = watch(query);
    QTRY_COMPARE(upstream->received.size(), 1);
    const FakeUpstream::Received &got = upstream->received.at(0);
    QUdpSocket forger;
    QVERIFY(forger.bind(QHostAddress::LocalHost, 0));
    // Sent first on the same path: a socket that took it would deliver it before the real one.
    forger.writeDatagram(FakeUpstream::answerTo(got.message, 0x06060606).toByteArray(), got.sender, got.senderPort);
    upstream->answer(0);
    QTRY_COMPARE(finished->finished, 1);
    const auto answer = finished->response.answers().first().dynamicCast<IPv4AddressRR>();
    QCOMPARE(answer->address, 0x0a000001u);
}

void tst_Query::sendMode_data()
{
    QTest::addColumn<int>("mode");
    QTest::addColumn<int>("size");
    QTest::addColumn<bool>("tcp");
    QTest::newRow("UDP, large") << int(Query::Udp) << 600 << false;
    QTest::newRow("TCP, small") << int(Query::Tcp) << 30 << true;
    // In UdpUnlessLarge mode, a 512-byte message still goes over UDP and a 513-byte one goes over
    // TCP.
    QTest::newRow("automatic, 512 bytes") << int(Query::UdpUnlessLarge) << 512 << false;
    QTest::newRow("automatic, 513 bytes") << int(Query::UdpUnlessLarge) << 513 << true;
    // A new query holds only its header until its bytes are made; the size that counts is what is sent.
    QTest::newRow("automatic, built long name") << int(Query::UdpUnlessLarge) << -1 << true;
}

void tst_Query::sendMode()
{
    QFETCH(int, mode);
    QFETCH(int, size);
    QFETCH(bool, tcp);

    Packet message;
    if (size < 0) {
        // Nine 60-character labels joined and cut to 250 characters make one long name. Tripling
        // the question pushes the rebuilt message past 512 bytes, even though the unbuilt message
        // holds only its header.
        QList<QByteArray> labels(9, QByteArray(60, 'x'));
        message = Packet::makeQuery(labels.join('.').left(250) + ".test", 1);
        message.setQuestions(message.questions() + message.questions() + message.questions());
    } else {
        QByteArray bytes = hex("0000 0100 0001 0000 0000 0001 01 61 00 0001 0001");
        // Padded with an additional record of the needed length.
        const qsizetype rdlength = size - bytes.size() - 11;
        bytes += hex("00 00ff 0001 00000000") + char(rdlength >> 8) + char(rdlength & 0xff) + QByteArray(rdlength, 'p');
        QCOMPARE(bytes.size(), size);
        message = Packet(bytes);
    }
    auto *query = new Query;
    QVERIFY(query->send(QHostAddress::LocalHost, upstream->port(), message, mode));
    QTRY_COMPARE(upstream->received.size(), 1);
    // A non-null connection on the received entry is how this test tells TCP from UDP.
    QCOMPARE(!upstream->received.at(0).connection.isNull(), tcp);
}

void tst_Query::tcpQueriesShareOneConnection()
{
    Packet first, second;
    Query *a = sendQuery("a.test", Query::Tcp, &first);
    Query *b = sendQuery("b.test", Query::Tcp, &second);
    const auto aFinished = watch(a);
    const auto bFinished = watch(b);
    // Both queries use the same transport, and the pool holds a single TCP transport for the
    // server.
    QCOMPARE(a->transport(), b->transport());
    QCOMPARE(ServersManager::instance()->tcpTransportCount(), 1);
    // IDs on the shared connection are given in sequence: the second is the first plus one, taken
    // as 16 bits.
    QCOMPARE(quint16(first.id() + 1), second.id());
    QTRY_COMPARE(upstream->received.size(), 2);
    QCOMPARE(upstream->connections.size(), 1);

    // Answered in the other order, each query takes its own.
    upstream->answer(1);
    QTRY_COMPARE(bFinished->finished, 1);
    QCOMPARE(aFinished->finished, 0);
    QCOMPARE(bFinished->response.questions().first()->name, QByteArray("b.test"));
    upstream->answer(0);
    QTRY_COMPARE(aFinished->finished, 1);
    QCOMPARE(aFinished->response.questions().first()->name, QByteArray("a.test"));
}

void tst_Query::tcpResponsesReachTheirQueriesById()
{
    // Sends 300 queries down one connection, so routing by ID is checked over many waiting
    // entries.
    const int count = 300;
    QList<QPointer<Query>> queries;
    QList<QSharedPointer<Outcome>> outcomes;
    for (int i = 0; i < count; ++i) {
        queries.append(sendQuery("q" + QByteArray::number(i) + ".test", Query::Tcp));
        outcomes.append(watch(queries.last()));
    }
    auto *transport = qobject_cast<TcpClientTransport *>(queries.first()->transport());
    QVERIFY(transport);
    QCOMPARE(transport->waitingCount(), count);
    QTRY_COMPARE(upstream->received.size(), count);
    // The owners of every tenth query give up before the responses come: those stop waiting at once.
    for (int i = 0; i < count; i += 10)
        delete queries.at(i);
    QCOMPARE(transport->waitingCount(), count - count / 10);

    // All responses in one stream, in random order, among messages that answer nobody: an ID no query has, a known ID
    // with another question, and a second copy of a response already taken.
    const auto message = [&](int index) { return upstream->received.at(index).message; };
    Packet unknown = FakeUpstream::answerTo(message(0));
    // An ID one past the last query's. No query holds it, because IDs here run in sequence.
    unknown.setId(quint16(message(count - 1).id() + 1));
    Packet otherQuestion = FakeUpstream::answerTo(Packet::makeQuery("other.test", 1));
    // The second query's ID on an answer to another question: a matching ID alone must not be
    // enough for the query to take it.
    otherQuestion.setId(message(1).id());
    QList<int> order(count);
    std::iota(order.begin(), order.end(), 0);
    // The fixed seed 7 keeps the shuffled order the same on every run.
    std::shuffle(order.begin(), order.end(), std::mt19937(7));
    QByteArray stream = TcpFramer::frame(unknown.toByteArray()) + TcpFramer::frame(otherQuestion.toByteArray());
    for (const int i : std::as_const(order)) {
        stream += TcpFramer::frame(FakeUpstream::answerTo(message(i)).toByteArray());
        // The first response in shuffled order is framed twice. Its second copy arrives after its
        // query has finished and must be ignored.
        if (i == order.first())
            stream += TcpFramer::frame(FakeUpstream::answerTo(message(i)).toByteArray());
    }
    // All frames go out in a single write, so the transport may receive them together and must
    // separate them by their framing.
    upstream->connections.first()->write(stream);

    const auto allAnswered = [&] {
        // The check starts at 1 and skips multiples of 10, the deleted queries, which never
        // finish.
        for (int i = 1; i < count; ++i) {
            if (i % 10 != 0 && outcomes.at(i)->finished == 0)
                return false;
        }
        return true;
    };
    QTRY_VERIFY(allAnswered());
    for (int i = 0; i < count; ++i) {
        const QSharedPointer<Outcome> &outcome = outcomes.at(i);
        if (i % 10 == 0) {
            QCOMPARE(outcome->finished, 0);
            continue;
        }
        QCOMPARE(outcome->finished, 1);
        QCOMPARE(outcome->code, 0u);
        QCOMPARE(outcome->response.id(), message(i).id());
        QCOMPARE(outcome->response.questions().first()->name, "q" + QByteArray::number(i) + ".test");
    }
    // Every taken response and every deletion removed its entry, so nothing is left waiting.
    QCOMPARE(transport->waitingCount(), 0);
}

void tst_Query::tcpQueuedUntilConnected()
{
    QList<Packet> sent(3);
    for (int i = 0; i < 3; ++i)
        sendQuery(QByteArray("q") + char('0' + i) + ".test", Query::Tcp, &sent[i]);
    // Nothing is connected yet: the messages wait with their IDs given.
    QCOMPARE(upstream->received.size(), 0);
    // Once connected, the queued messages go out in send order, each with the ID that send
    // returned.
    QTRY_COMPARE(upstream->received.size(), 3);
    for (int i = 0; i < 3; ++i) {
        QCOMPARE(upstream->received.at(i).message.id(), sent.at(i).id());
        QCOMPARE(upstream->received.at(i).message.questions().first()->name, QByteArray("q") + char('0' + i) + ".test");
    }
}

void tst_Query::tcpQueryGoneBeforeTheConnectionIsNotSent()
{
    QList<Query *> queries;
    for (const QByteArray name : { "q0.test", "q1.test", "q2.test" })
        queries.append(sendQuery(name, Query::Tcp));
    auto *transport = qobject_cast<TcpClientTransport *>(queries.first()->transport());
    QVERIFY(transport);
    // Deleting q1 before the connection is up takes it out of the queue, so it is never written.
    delete queries.at(1);
    QCOMPARE(transport->waitingCount(), 2);
    // A query sent once the connection is up goes behind whatever was queued before it.
    QTRY_VERIFY(transport->socket() && transport->socket()->state() == QAbstractSocket::ConnectedState);
    sendQuery("q3.test", Query::Tcp);
    // Waits until q3, the last one sent, has arrived, so the list of names below is complete.
    QTRY_VERIFY(!upstream->received.isEmpty()
        && upstream->received.last().message.questions().first()->name == QByteArray("q3.test"));
    QList<QByteArray> names;
    for (const FakeUpstream::Received &got : std::as_const(upstream->received))
        names.append(got.message.questions().first()->name);
    QCOMPARE(names, QList<QByteArray>({ "q0.test", "q2.test", "q3.test" }));
}

void tst_Query::tcpDeadline()
{
    Query *query = sendQuery("a.test", Query::Tcp);
    const auto finished = watch(query);
    QTRY_COMPARE(upstream->received.size(), 1);
    // The query is still waiting at 119000 ms and finished at 120001 ms, with code 2.
    FakeClock::advance(119000ms);
    QCOMPARE(finished->finished, 0);
    FakeClock::advance(1001ms);
    QCOMPARE(finished->finished, 1);
    QCOMPARE(finished->code, 2u);
}

void tst_Query::refusedTcpConnectionEndsQueriesAtOnce()
{
    const quint16 port = upstream->port();
    // With the listener closed, connecting fails, and both queued queries finish with code 1 and a
    // message without any advance of the clock.
    upstream->server.close();
    Query *a = sendQuery("a.test", Query::Tcp);
    Query *b = sendQuery("b.test", Query::Tcp);
    const auto aFinished = watch(a);
    const auto bFinished = watch(b);
    QTRY_COMPARE(aFinished->finished, 1);
    QTRY_COMPARE(bFinished->finished, 1);
    QCOMPARE(aFinished->code, 1u);
    QVERIFY(!aFinished->message.isEmpty());
    // The failed transport is removed from the pool.
    QCOMPARE(ServersManager::instance()->tcpTransportCount(), 0);

    // The next query tries a new connection.
    QVERIFY(upstream->server.listen(QHostAddress::LocalHost, port));
    Query *c = sendQuery("c.test", Query::Tcp);
    const auto cFinished = watch(c);
    QTRY_COMPARE(upstream->received.size(), 1);
    upstream->answer(0);
    QTRY_COMPARE(cFinished->finished, 1);
    QCOMPARE(cFinished->code, 0u);
}

void tst_Query::closedTcpConnectionLeavesThePool_data()
{
    QTest::addColumn<bool>("closedAgain");
    QTest::newRow("answered on the new connection") << false;
    QTest::newRow("new connection closed as well") << true;
}

void tst_Query::closedTcpConnectionLeavesThePool()
{
    QFETCH(bool, closedAgain);
    Query *a = sendQuery("a.test", Query::Tcp);
    const auto aFinished = watch(a);
    QTRY_COMPARE(upstream->received.size(), 1);
    QPointer<Transport> transport = a->transport();
    // A server may close a connection with queries in flight (some do after a number of them): each goes once more,
    // on a new connection.
    upstream->connections.first()->close();
    // The query was sent a second time: two messages over two connections. The closed transport
    // object is then destroyed.
    QTRY_COMPARE(upstream->received.size(), 2);
    QCOMPARE(upstream->connections.size(), 2);
    QCOMPARE(upstream->received.at(1).message.questions().first()->name, QByteArray("a.test"));
    QTRY_VERIFY(!transport);
    QCOMPARE(aFinished->finished, 0);
    // When the new connection closes as well, the query ends with code 1 rather than retrying
    // again, and the upstream still saw only the two sends.
    if (closedAgain) {
        upstream->connections.at(1)->close();
        QTRY_COMPARE(aFinished->finished, 1);
        QCOMPARE(aFinished->code, 1u);
        QTRY_COMPARE(ServersManager::instance()->tcpTransportCount(), 0);
        QCOMPARE(upstream->received.size(), 2);
    } else {
        upstream->answer(1);
        QTRY_COMPARE(aFinished->finished, 1);
        QCOMPARE(aFinished->code, 0u);
        // Answered on the new connection, which then stays in the pool.
        QCOMPARE(ServersManager::instance()->tcpTransportCount(), 1);
    }
}

void tst_Query::answerInOtherLetterCase()
{
    // Some resolvers answer with the letters of the question's name in another case.
    for (const int mode : { int(Query::Udp), int(Query::Tcp) }) {
        const qsizetype index = upstream->received.size();
        Query *query = sendQuery("a.test", mode);
        const auto finished = watch(query);
        QTRY_COMPARE(upstream->received.size(), index + 1);
        Packet other = Packet::makeQuery("A.TeSt", 1);
        other.setId(upstream->received.at(index).message.id());
        // The reply keeps the ID but writes the question as A.TeSt. The query accepts it and keeps
        // the name as the server wrote it.
        upstream->reply(upstream->received.at(index), FakeUpstream::answerTo(other));
        QTRY_COMPARE(finished->finished, 1);
        QCOMPARE(finished->code, 0u);
        QCOMPARE(finished->response.questions().first()->name, QByteArray("A.TeSt"));
    }
}

void tst_Query::idleConnectionIsReaped()
{
    ServersManager *manager = ServersManager::instance();
    Query *query = sendQuery("a.test", Query::Tcp);
    const auto finished = watch(query);
    QTRY_COMPARE(upstream->received.size(), 1);
    QPointer<Transport> transport = query->transport();
    auto *tcp = static_cast<TcpTransport *>(transport.data());
    // useCount is 1 while the a.test query waits on the transport.
    QCOMPARE(manager->tcpManager()->useCount(tcp), 1);

    // While a query uses it, the connection stays, however long it is quiet.
    FakeClock::advance(200000ms);
    // killInactiveTransport is called by hand here. With one user, the transport survives 200 s of
    // silence.
    manager->tcpManager()->killInactiveTransport();
    QVERIFY(transport);
    upstream->answer(0);
    QTRY_COMPARE(finished->finished, 1);
    QTRY_COMPARE(manager->tcpManager()->useCount(tcp), 0);

    // Unused: kept within the limit after its last data, closed after it.
    FakeClock::advance(120000ms);
    manager->tcpManager()->killInactiveTransport();
    QVERIFY(transport);
    FakeClock::advance(1ms);
    manager->tcpManager()->killInactiveTransport();
    QVERIFY(!transport);
    QCOMPARE(manager->tcpTransportCount(), 0);
    QTRY_VERIFY(upstream->connections.first()->state() != QAbstractSocket::ConnectedState);

    // A query after the reaping gets a fresh transport, and the upstream sees a second connection.
    Query *next = sendQuery("b.test", Query::Tcp);
    QVERIFY(next->transport() != nullptr);
    QTRY_COMPARE(upstream->connections.size(), 2);
}

void tst_Query::dropTcpTransports()
{
    Query *query = sendQuery("a.test", Query::Tcp);
    QTRY_COMPARE(upstream->received.size(), 1);
    // dropTcpTransports detaches the query from its transport, so transport() returns null while
    // the query itself lives on.
    ServersManager::instance()->dropTcpTransports();
    QVERIFY(!query->transport());
    QCOMPARE(ServersManager::instance()->tcpTransportCount(), 0);
    QTRY_VERIFY(upstream->connections.first()->state() != QAbstractSocket::ConnectedState);
    // The query ends by its deadline; deleting it touches nothing that is gone.
    delete query;
}

void tst_Query::udpPoolOfAFormerServerGoes()
{
    ServersManager *manager = ServersManager::instance();
    // udpPool returns the same pool again for the same address and port.
    QPointer<UdpSocketPool> former = manager->udpPool(QHostAddress::LocalHost, upstream->port());
    QCOMPARE(manager->udpPool(QHostAddress::LocalHost, upstream->port()), former.data());
    Query *query = sendQuery("a.test", Query::Udp);
    QTRY_COMPARE(upstream->received.size(), 1);

    // Kept while a query of its own waits on it.
    FakeUpstream other;
    QVERIFY(other.open(false));
    // Asking for another server's pool does not remove the former pool while a query still waits
    // on it.
    QVERIFY(manager->udpPool(QHostAddress::LocalHost, other.port()));
    QVERIFY(former);

    // With the query gone and the clock moved by MaxSocketAge, sweep closes the former pool's
    // sockets. Only then does asking for a third server's pool remove the former one.
    delete query;
    FakeClock::advance(UdpSocketPool::MaxSocketAge);
    former->sweep();
    QTRY_COMPARE(former->socketCount(), 0);
    FakeUpstream third;
    QVERIFY(third.open(false));
    QVERIFY(manager->udpPool(QHostAddress::LocalHost, third.port()));
    QVERIFY(!former);
}

// Creates a core application without GUI, which supplies the event loop that sockets, QTRY waits
// and deferred deletes need.
QTEST_GUILESS_MAIN(tst_Query)
#include "tst_query.moc"
#include "velmorwire/requestmanager.h"
