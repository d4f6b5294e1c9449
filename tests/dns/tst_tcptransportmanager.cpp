/*
 * Tests how TcpTransportManager tracks client TCP transports to a fake upstream and removes those
 * left unused. acquire and release raise and lower a use count per transport.
 * killInactiveTransport, called here directly or by the manager's timer, deletes a transport only
 * when its count is zero and its last activity is older than the idle limit. Time moves only when
 * a test moves the fake clock.
 */
#include "dns/dnsclock.h"
#include "dns/tcpclienttransport.h"
#include "dns/tcptransportmanager.h"
#include "fakeupstream.h"

#include <QRegularExpression>
#include <QSignalSpy>
#include <QTest>

using namespace Velmor::DNS;
using namespace std::chrono_literals;

// The reaper on its own timer, with an idle limit of one second, on the injected clock.
class tst_TcpTransportManager : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void initTestCase();
    void init();
    void cleanup();

    void unusedIdleConnectionIsClosed();
    void usedConnectionStays();
    void recentDataKeepsItOpen();
    void destroyedTransportLeavesTheManager();

private:
    TcpClientTransport *connectedTransport();

    FakeUpstream *upstream = nullptr;
    TcpTransportManager *manager = nullptr;
};

void tst_TcpTransportManager::initTestCase()
{
    // The fake clock is set once for all tests, and each test moves it by hand.
    setClock(&FakeClock::read);
}

void tst_TcpTransportManager::init()
{
    QTest::failOnWarning(QRegularExpression(QStringLiteral(".*")));
    upstream = new FakeUpstream;
    QVERIFY(upstream->open());
    manager = new TcpTransportManager(1s);
}

void tst_TcpTransportManager::cleanup()
{
    delete manager;
    delete upstream;
    // Runs pending deferred deletions, so objects queued with deleteLater are gone before the next
    // test.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
}

TcpClientTransport *tst_TcpTransportManager::connectedTransport()
{
    auto *transport = new TcpClientTransport(QHostAddress::LocalHost, upstream->port());
    Packet message = Packet::makeQuery("a.test", 1);
    // Writing one query gives the upstream a connection and a message the tests can wait for.
    transport->write(message);
    return transport;
}

void tst_TcpTransportManager::unusedIdleConnectionIsClosed()
{
    QPointer<TcpClientTransport> transport = connectedTransport();
    manager->acquire(transport);
    manager->release(transport);
    QTRY_COMPARE(upstream->received.size(), 1);
    // 1001 puts the transport one past the one-second idle limit.
    FakeClock::time() += 1001;
    // The timer fires within a second and finds it idle past the limit.
    QTRY_VERIFY(!transport);
    QCOMPARE(manager->transportCount(), 0);
    QTRY_VERIFY(upstream->connections.first()->state() != QAbstractSocket::ConnectedState);
}

void tst_TcpTransportManager::usedConnectionStays()
{
    QPointer<TcpClientTransport> transport = connectedTransport();
    manager->acquire(transport);
    manager->acquire(transport);
    manager->release(transport);
    // Two acquires and one release leave a use count of 1, so it is kept however long it idles.
    QCOMPARE(manager->useCount(transport), 1);
    FakeClock::time() += 5000;
    manager->killInactiveTransport();
    QVERIFY(transport);
    manager->release(transport);
    // With the count at zero and 5000 already passed, it is deleted at once.
    manager->killInactiveTransport();
    QVERIFY(!transport);
}

void tst_TcpTransportManager::recentDataKeepsItOpen()
{
    QPointer<TcpClientTransport> transport = connectedTransport();
    manager->acquire(transport);
    manager->release(transport);
    QTRY_COMPARE(upstream->received.size(), 1);
    FakeClock::time() += 900;
    QSignalSpy arrived(transport.data(), &Transport::readyRead);
    // The answer arriving at 900 counts as activity and restarts the idle time.
    upstream->answer(0);
    QTRY_COMPARE(arrived.size(), 1);
    FakeClock::time() += 900;
    // At 1800 it has idled 900 since the answer, so it is kept.
    manager->killInactiveTransport();
    QVERIFY(transport);
    FakeClock::time() += 101;
    // At 1901 it has idled 1001, one past the limit, so it is deleted.
    manager->killInactiveTransport();
    QVERIFY(!transport);
}

void tst_TcpTransportManager::destroyedTransportLeavesTheManager()
{
    auto *transport = connectedTransport();
    manager->acquire(transport);
    // Deleting an acquired transport removes it from the manager at once.
    delete transport;
    QCOMPARE(manager->transportCount(), 0);
    FakeClock::time() += 5000;
    // Reaping afterwards must run without touching the deleted transport.
    manager->killInactiveTransport();
}

QTEST_GUILESS_MAIN(tst_TcpTransportManager)
#include "tst_tcptransportmanager.moc"
