/*
 * Runs the server in process on a machine simulated by ServerFixture, whose members reach into
 * ServerPrivate through f.d so each test can drive and check its state directly. The tests cover
 * start failures, the stop order, the global filtering pause and its resume timer, and moving the
 * local DNS proxy. ApplyRuns catches the network configuration's "apply" debug lines while it
 * lives, so appliesOncePerChange can count how often the adapters are brought in line. Most tests
 * start the server and end with stop(), so the fixture is left with nothing listening.
 */
#include "ipcprobe.h"
#include "servertest.h"

#include "core/ipcserver.h"
#include "dns/dnsproxy.h"
#include "dns/httpserver.h"
#include "network/backend.h"

#include <QLoggingCategory>
#include <QSignalSpy>
#include <QTcpServer>
#include <QUdpSocket>
#include <QtTest>

#include <climits>

using namespace Velmor;
using WardenTest::IpcProbe;
using WardenTest::ServerFixture;

namespace {

// The runs that bring the adapters in line with the active address, as the network configuration logs them
// ("apply (what changed) address"), while an object of this class lives.
class ApplyRuns
{
public:
    // The static pointer is set before the handler is installed, so capture() always has a list to
    // append to. The filter rule lets the category's debug lines reach the handler.
    ApplyRuns()
    {
        s_runs = &runs;
        s_previous = qInstallMessageHandler(capture);
        QLoggingCategory::setFilterRules(QStringLiteral("velmor.network.apply.debug=true"));
    }
    // Undoes the constructor in reverse order. The pointer and the saved handler are static, so
    // only one object may live at a time: a second one would save capture() itself as the previous
    // handler.
    ~ApplyRuns()
    {
        QLoggingCategory::setFilterRules(QString());
        qInstallMessageHandler(s_previous);
        s_runs = nullptr;
    }
    Q_DISABLE_COPY(ApplyRuns)

    QStringList runs;

private:
    // Only lines of exactly the category "velmor.network.apply" are kept. Every other message goes
    // on to the handler that was installed before, so the rest of the test output still shows.
    static void capture(QtMsgType type, const QMessageLogContext &context, const QString &message)
    {
        if (context.category && qstrcmp(context.category, "velmor.network.apply") == 0)
            s_runs->append(message);
        else
            s_previous(type, context, message);
    }

    // Shared by the static capture(): the list of the living object, and the handler to restore
    // and forward to.
    static QStringList *s_runs;
    static QtMessageHandler s_previous;
};

QStringList *ApplyRuns::s_runs = nullptr;
QtMessageHandler ApplyRuns::s_previous = nullptr;

// Which step appliesOncePerChange takes after the server has started; Start is that start itself.
enum Change { Start, FilteringOff, ToIpIdentification, ProxyToAnotherPort, AdapterAdded, ProtectionOn, ProtectionOff };

} // namespace

// The server's start, stop, filtering pause and proxy addresses, in process on a simulated machine.
class tst_Server : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void startFailures_data();
    void startFailures();
    void startsWithDistinctPorts();
    void stopGivesAdaptersBackBeforeTheBackendStops();
    void appliesOncePerChange_data();
    void appliesOncePerChange();
    void pause_data();
    void pause();
    void pauseKeepsItsFirstTimer();
    void resumeTimerSwitchesFilteringOn();
    void filteringSwitchMovesAdapters();
    void stopAndStartKeepTheSwitch();
    void localAddressIgnored_data();
    void localAddressIgnored();
    void localAddressMovesTheRunningProxy();
    void localAddressOnlyStoredElsewhere_data();
    void localAddressOnlyStoredElsewhere();
    void localAddressRetriesAFailedProxy();
    void anyAddressIsReachedOnLoopback();
};

// Each row gives both proxy settings and the failures the simulated machine reports. takePort has
// a listener hold the IPC port, and message is the expected error text, or its start when the port
// is taken.
void tst_Server::startFailures_data()
{
    QTest::addColumn<QString>("upstream");
    QTest::addColumn<QString>("local");
    QTest::addColumn<QVariantMap>("machineFailures");
    QTest::addColumn<bool>("takePort");
    QTest::addColumn<QString>("message");

    QTest::newRow("equal addresses") << "127.0.0.1:53"
                                     << "127.0.0.1" << QVariantMap() << false << "wrong proxy addresses in config";
    QTest::newRow("both unreadable") << "resolver"
                                     << "127.1" << QVariantMap() << false << "wrong proxy addresses in config";
    QTest::newRow("backend") << "127.0.0.2"
                             << "127.0.0.1" << QVariantMap { { QStringLiteral("GetAdaptersAddresses"), 8 } } << false
                             << "";
}

void tst_Server::startFailures()
{
    QFETCH(QString, upstream);
    QFETCH(QString, local);
    QFETCH(QVariantMap, machineFailures);
    QFETCH(bool, takePort);
    QFETCH(QString, message);

    ServerFixture f;
    f.setSetting(QStringLiteral("vyrproxy-addr"), upstream);
    f.setSetting(QStringLiteral("localproxy-addr"), local);
    if (!machineFailures.isEmpty())
        f.machine.writeMachine(
            { NetworkTest::Adapter { f.adapter, QStringLiteral("Ethernet"), 6, {} } }, {}, machineFailures);
    QTcpServer squatter;
    if (takePort)
        QVERIFY(squatter.listen(QHostAddress(QHostAddress::LocalHost), f.ipcPort));

    // A failed start leaves the state at Starting, not Stopped, so stop() at the end is still
    // needed to clean up.
    QVERIFY(!f.server->start());
    const Error failure = f.server->lastError();
    // When the backend fails, the server passes its code and message on unchanged. When the port
    // is taken, identification is already running; when the config is wrong, it never started.
    if (!machineFailures.isEmpty()) {
        // The adapter list cannot be read.
        QCOMPARE(failure.code(), 6u);
        QCOMPARE(failure.message(), f.d->backend->lastError().message());
        QVERIFY(!failure.message().isEmpty());
        QCOMPARE(f.identification->state(), int(Identification::Stopped));
    } else if (takePort) {
        QCOMPARE(failure.code(), 1u);
        // A second listener on the held port gets the same system error text, so the expected
        // message does not hardcode any platform wording.
        QTcpServer second;
        QVERIFY(!second.listen(QHostAddress(QHostAddress::LocalHost), f.ipcPort));
        QCOMPARE(failure.message(), message + second.errorString());
        // Identification runs, only the listener failed.
        QVERIFY(f.identification->state() != Identification::Stopped);
    } else {
        QCOMPARE(failure.code(), 1u);
        QCOMPARE(failure.message(), message);
        QCOMPARE(f.identification->state(), int(Identification::Stopped));
    }
    QCOMPARE(f.d->state, int(ServerPrivate::Starting));
    f.server->stop();
}

void tst_Server::startsWithDistinctPorts()
{
    ServerFixture f;
    f.setSetting(QStringLiteral("vyrproxy-addr"), QStringLiteral("127.0.0.1:53"));
    f.setSetting(QStringLiteral("localproxy-addr"), QStringLiteral("127.0.0.1:%1").arg(f.proxyPort));
    QVERIFY(f.server->start());
    QCOMPARE(f.d->state, int(ServerPrivate::Running));
    QCOMPARE(f.server->upstreamProxyPort(), quint16(53));
    QCOMPARE(f.server->localDnsProxyPort(), f.proxyPort);
    f.server->stop();
    QCOMPARE(f.d->state, int(ServerPrivate::Stopped));
}

void tst_Server::stopGivesAdaptersBackBeforeTheBackendStops()
{
    ServerFixture f;
    f.makeReady();
    // Records the active address at each change, so the test can see the last value the backend
    // got before it stopped following the server.
    QList<QHostAddress> seen;
    connect(f.server.get(), &ServerState::activeProxyChanged, f.server.get(),
        [&] { seen.append(f.server->activeProxyAddress()); });
    QVERIFY(f.server->start());
    QCOMPARE(f.identification->state(), int(Identification::Running));
    QCOMPARE(f.nameServer(), QStringLiteral("127.0.0.1"));
    QVERIFY(f.identification->dnsProxy()->isListening());

    seen.clear();
    QVERIFY(f.server->stop());
    // The backend still followed the server when the active address went: the adapter has its own server back.
    QVERIFY(!seen.isEmpty());
    QVERIFY(seen.constLast().isNull());
    QCOMPARE(f.nameServer(), QStringLiteral("10.0.0.1"));
    QVERIFY(!f.identification->dnsProxy()->isListening());
    QVERIFY(!f.d->ipcServer->isListening());
    // Now stopped, the backend no longer follows the server.
    f.d->globalFiltering = true;
    Q_EMIT f.server->activeProxyChanged();
    QCOMPARE(f.nameServer(), QStringLiteral("10.0.0.1"));
}

void tst_Server::appliesOncePerChange_data()
{
    QTest::addColumn<bool>("ready");
    QTest::addColumn<bool>("filtering");
    QTest::addColumn<bool>("isProtected");
    QTest::addColumn<int>("change");
    QTest::addColumn<QStringList>("runs");
    QTest::addColumn<QString>("nameServer");

    const QString id = NetworkTest::adapterId(1);
    QTest::newRow("start, identification not ready")
        << false << true << true << int(Start) << QStringList { "apply (adapters) none" } << "10.0.0.1";
    QTest::newRow("start, identification ready")
        << true << true << true << int(Start) << QStringList { "apply (adapters) none", "apply (proxy) 127.0.0.1" }
        << "127.0.0.1";
    QTest::newRow("filtering off") << true << true << true << int(FilteringOff) << QStringList { "apply (proxy) none" }
                                   << "10.0.0.1";
    QTest::newRow("identification by IP")
        << true << true << true << int(ToIpIdentification) << QStringList { "apply (proxy) 127.0.0.2" } << "127.0.0.2";
    QTest::newRow("the proxy moves to another port, same address")
        << true << true << true << int(ProxyToAnotherPort) << QStringList() << "127.0.0.1";
    QTest::newRow("an adapter is added") << true << true << true << int(AdapterAdded)
                                         << QStringList { "apply (adapters) 127.0.0.1" } << "127.0.0.1";
    QTest::newRow("protection on") << true << true << false << int(ProtectionOn)
                                   << QStringList { "apply (protection " + id + " on) 127.0.0.1" } << "127.0.0.1";
    QTest::newRow("protection off") << true << true << true << int(ProtectionOff)
                                    << QStringList { "apply (protection " + id + " off) 127.0.0.1" } << "10.0.0.1";
    QTest::newRow("protection on while filtering is off")
        << true << false << false << int(ProtectionOn) << QStringList() << "10.0.0.1";
}

// Each change runs over the adapters once, reading the active address as it is after the change; a signal that
// leaves the address as it was runs nothing.
void tst_Server::appliesOncePerChange()
{
    QFETCH(bool, ready);
    QFETCH(bool, filtering);
    QFETCH(bool, isProtected);
    QFETCH(int, change);
    QFETCH(QStringList, runs);
    QFETCH(QString, nameServer);

    ServerFixture f;
    if (ready)
        f.makeReady();
    if (!isProtected)
        f.setSetting(QStringLiteral("protected-networks"), QStringList());
    ApplyRuns applied;
    // For every change but Start, the server is started first and the runs caught so far are
    // dropped, so only the change's own runs are compared.
    if (change != Start) {
        QVERIFY(f.server->start());
        if (!filtering)
            QVERIFY(f.d->setGlobalFiltering(false, 0));
        applied.runs.clear();
    }

    // AdapterAdded waits on this spy until the backend has read the rewritten machine.
    QSignalSpy configuration(f.d->backend, &Backend::configurationChanged);
    switch (change) {
    case Start:
        QVERIFY(f.server->start());
        break;
    case FilteringOff:
        QVERIFY(f.d->setGlobalFiltering(false, 0));
        break;
    case ToIpIdentification:
        f.identification->setType(Identification::IpType);
        // Identification by IP makes the upstream resolver the active address, which the row
        // expects as 127.0.0.2.
        QCOMPARE(f.server->activeProxyAddress(), f.server->upstreamProxyAddress());
        break;
    case ProxyToAnotherPort:
        QVERIFY(f.d->setLocalDnsProxyAddress(QHostAddress(QHostAddress::LocalHost), WardenTest::freePort()));
        QVERIFY(f.identification->dnsProxy()->isListening());
        break;
    case AdapterAdded:
        f.machine.writeMachine(
            { NetworkTest::Adapter { f.adapter, QStringLiteral("Ethernet"), 6, { QStringLiteral("192.168.1.20") } },
                NetworkTest::Adapter { NetworkTest::adapterId(2), QStringLiteral("Wi-Fi"), 71, {} } });
        QTRY_COMPARE(configuration.size(), 1);
        QCOMPARE(f.d->backend->networks().size(), 2);
        break;
    case ProtectionOn:
    case ProtectionOff:
        QVERIFY(f.d->backend->setNetworkProtection(f.adapter, change == ProtectionOn));
        break;
    }
    QCOMPARE(applied.runs, runs);
    QCOMPARE(f.nameServer(), nameServer);
    f.server->stop();
}

// The interval is minutes times 60000 ms: 30 gives 1800000. 35791 gives 2147460000, the most whole
// minutes that fit in an int, because 35792 × 60000 = 2147520000 is over INT_MAX. Longer requests
// are capped to that value. A negative delay or switching on while on changes nothing, and 0
// pauses with no timer.
void tst_Server::pause_data()
{
    QTest::addColumn<bool>("on");
    QTest::addColumn<int>("minutes");
    QTest::addColumn<bool>("changed");
    QTest::addColumn<bool>("filtering");
    QTest::addColumn<int>("interval"); // -1: the resume timer does not run

    QTest::newRow("off for 30 minutes") << false << 30 << true << false << 1800000;
    QTest::newRow("off until restart") << false << 0 << true << false << -1;
    QTest::newRow("negative delay") << false << -5 << false << true << -1;
    QTest::newRow("longest the timer holds") << false << 35791 << true << false << 2147460000;
    QTest::newRow("one minute too long") << false << 35792 << true << false << 2147460000;
    QTest::newRow("far too long") << false << INT_MAX << true << false << 2147460000;
    QTest::newRow("on while on") << true << 10 << false << true << -1;
}

// setGlobalFiltering returns whether the switch changed, and activeProxyChanged fires exactly once
// when it did and never when it did not.
void tst_Server::pause()
{
    QFETCH(bool, on);
    QFETCH(int, minutes);
    QFETCH(bool, changed);
    QFETCH(bool, filtering);
    QFETCH(int, interval);

    ServerFixture f;
    QSignalSpy active(f.server.get(), &ServerState::activeProxyChanged);
    QCOMPARE(f.d->setGlobalFiltering(on, minutes), changed);
    QCOMPARE(f.server->isGlobalFilteringEnabled(), filtering);
    QCOMPARE(f.d->resumeTimer.isActive(), interval != -1);
    if (interval != -1)
        QCOMPARE(f.d->resumeTimer.interval(), interval);
    QCOMPARE(active.size(), changed ? 1 : 0);
}

// A second pause while paused is refused, and the first 30-minute timer keeps running rather than
// being shortened to 5 minutes.
void tst_Server::pauseKeepsItsFirstTimer()
{
    ServerFixture f;
    QVERIFY(f.d->setGlobalFiltering(false, 30));
    QVERIFY(!f.d->setGlobalFiltering(false, 5));
    QCOMPARE(f.d->resumeTimer.interval(), 1800000);
    QVERIFY(f.d->resumeTimer.isActive());
    // Switched on early: the pause is over.
    QVERIFY(f.d->setGlobalFiltering(true, 0));
    QVERIFY(!f.d->resumeTimer.isActive());
}

// The desktop probe must see setGlobalFiltering false on the pause and then true on the resume, in
// that order.
void tst_Server::resumeTimerSwitchesFilteringOn()
{
    ServerFixture f;
    QVERIFY(f.server->start());
    IpcProbe probe(f.ipcPort);
    QTRY_VERIFY(probe.methods().contains(QStringLiteral("setProfileScheduleActivity")));
    probe.clear();
    QVERIFY(f.d->setGlobalFiltering(false, 5));
    QTRY_COMPARE(probe.named(QStringLiteral("setGlobalFiltering")).size(), 1);
    QCOMPARE(probe.named(QStringLiteral("setGlobalFiltering")).at(0).params, QVariantList { false });
    // What the timer's expiry runs.
    QVERIFY(!connect(
        &f.d->resumeTimer, &QTimer::timeout, f.d, &ServerPrivate::globalFilteringTimeout, Qt::UniqueConnection));
    f.d->globalFilteringTimeout();
    QVERIFY(f.server->isGlobalFilteringEnabled());
    QTRY_COMPARE(probe.named(QStringLiteral("setGlobalFiltering")).size(), 2);
    QCOMPARE(probe.named(QStringLiteral("setGlobalFiltering")).at(1).params, QVariantList { true });
    f.server->stop();
}

void tst_Server::filteringSwitchMovesAdapters()
{
    ServerFixture f;
    f.makeReady();
    QVERIFY(f.server->start());
    QCOMPARE(f.nameServer(), QStringLiteral("127.0.0.1"));
    QVERIFY(f.d->setGlobalFiltering(false, 0));
    QVERIFY(f.server->activeProxyAddress().isNull());
    QVERIFY(!f.server->useLocalDnsProxy());
    QCOMPARE(f.nameServer(), QStringLiteral("10.0.0.1"));
    QVERIFY(f.d->setGlobalFiltering(true, 0));
    QCOMPARE(f.nameServer(), QStringLiteral("127.0.0.1"));
    f.server->stop();
}

// A pause with a timer survives stop and start: filtering stays off and the timer is still active.
void tst_Server::stopAndStartKeepTheSwitch()
{
    ServerFixture f;
    QVERIFY(f.server->start());
    QVERIFY(f.d->setGlobalFiltering(false, 60));
    f.server->stop();
    QVERIFY(f.server->start());
    QVERIFY(!f.server->isGlobalFilteringEnabled());
    QVERIFY(f.d->resumeTimer.isActive());
    f.server->stop();
}

// Each row is refused: a null address, port 0, or the upstream resolver's own address.
void tst_Server::localAddressIgnored_data()
{
    QTest::addColumn<QString>("address");
    QTest::addColumn<int>("port");

    QTest::newRow("null address") << QString() << 5300;
    QTest::newRow("port 0") << "127.0.0.1" << 0;
    QTest::newRow("the resolver itself") << "127.0.0.2" << 5353;
}

// A refused address leaves the stored setting and the port as they were, and emits no change
// signal.
void tst_Server::localAddressIgnored()
{
    QFETCH(QString, address);
    QFETCH(int, port);

    ServerFixture f;
    QVERIFY(f.server->start());
    const QVariant stored = f.setting(QStringLiteral("localproxy-addr"));
    QSignalSpy changes(f.server.get(), &Server::localDnsProxyAddressChanged);
    QVERIFY(!f.d->setLocalDnsProxyAddress(address.isEmpty() ? QHostAddress() : QHostAddress(address), quint16(port)));
    QCOMPARE(f.setting(QStringLiteral("localproxy-addr")), stored);
    QCOMPARE(f.server->localDnsProxyPort(), f.proxyPort);
    QCOMPARE(changes.size(), 0);
    f.server->stop();
}

// Moving the running proxy rebinds it: the setting is written as address:port, the old UDP port
// can be bound again, and the new one is taken.
void tst_Server::localAddressMovesTheRunningProxy()
{
    ServerFixture f;
    f.makeReady();
    QVERIFY(f.server->start());
    QCOMPARE(f.identification->state(), int(Identification::Running));
    const quint16 newPort = WardenTest::freePort();
    QSignalSpy active(f.server.get(), &ServerState::activeProxyChanged);

    QVERIFY(f.d->setLocalDnsProxyAddress(QHostAddress(QHostAddress::LocalHost), newPort));
    QCOMPARE(f.setting(QStringLiteral("localproxy-addr")).toString(), QStringLiteral("127.0.0.1:%1").arg(newPort));
    QVERIFY(f.identification->dnsProxy()->isListening());
    QCOMPARE(f.identification->state(), int(Identification::Running));
    QVERIFY(active.size() >= 1);
    // The old port is free again, the new one is the proxy's.
    QUdpSocket oldPort;
    QVERIFY(oldPort.bind(QHostAddress(QHostAddress::LocalHost), f.proxyPort));
    QUdpSocket newOne;
    QVERIFY(!newOne.bind(QHostAddress(QHostAddress::LocalHost), newPort));

    // Port 53 is written as the address alone.
    QVERIFY(f.d->setLocalDnsProxyAddress(QHostAddress(QStringLiteral("127.0.0.3")), 53));
    QCOMPARE(f.setting(QStringLiteral("localproxy-addr")).toString(), QStringLiteral("127.0.0.3"));
    f.server->stop();
}

void tst_Server::localAddressOnlyStoredElsewhere_data()
{
    QTest::addColumn<bool>("tokens");
    QTest::addColumn<bool>("ready");
    QTest::addColumn<bool>("stopped");

    QTest::newRow("IP mode running") << false << true << false;
    QTest::newRow("token mode waiting") << true << false << false;
    QTest::newRow("server stopped") << true << true << true;
}

// In each row the proxy is not listening, because of IP mode, token mode not ready, or a stopped
// server. The new address is only stored: the port changes, the proxy stays down and
// identification keeps its state.
void tst_Server::localAddressOnlyStoredElsewhere()
{
    QFETCH(bool, tokens);
    QFETCH(bool, ready);
    QFETCH(bool, stopped);

    ServerFixture f(tokens);
    if (ready)
        f.makeReady();
    QVERIFY(f.server->start());
    if (stopped)
        f.server->stop();
    const int state = f.identification->state();
    const quint16 newPort = WardenTest::freePort();
    QVERIFY(f.d->setLocalDnsProxyAddress(QHostAddress(QHostAddress::LocalHost), newPort));
    QCOMPARE(f.setting(QStringLiteral("localproxy-addr")).toString(), QStringLiteral("127.0.0.1:%1").arg(newPort));
    QCOMPARE(f.server->localDnsProxyPort(), newPort);
    QVERIFY(!f.identification->dnsProxy()->isListening());
    QCOMPARE(f.identification->state(), state);
    f.server->stop();
}

// The squatter holds the proxy's UDP port, so identification stops with error code 1 while the
// server itself starts. Moving to a free port then restarts identification, clears the error to
// code 0 and brings back the HTTP server and 127.0.0.1.
void tst_Server::localAddressRetriesAFailedProxy()
{
    ServerFixture f;
    f.makeReady();
    QUdpSocket squatter;
    QVERIFY(squatter.bind(QHostAddress(QHostAddress::LocalHost), f.proxyPort));
    QVERIFY(f.server->start());
    QCOMPARE(f.identification->state(), int(Identification::Stopped));
    QCOMPARE(f.identification->lastError().code(), 1u);
    QVERIFY2(f.identification->lastError().message().startsWith(QStringLiteral("Failed to start DNS proxy on udp://")),
        qPrintable(f.identification->lastError().message()));
    // Filtered meanwhile by the resolver itself, never by the servers the network had before.
    QCOMPARE(f.server->activeProxyAddress(), f.server->upstreamProxyAddress());
    QTRY_COMPARE(f.nameServer(), f.server->upstreamProxyAddress().toString());
    QVERIFY(!f.identification->httpServer()->isListening());

    QVERIFY(f.d->setLocalDnsProxyAddress(QHostAddress(QHostAddress::LocalHost), WardenTest::freePort()));
    QCOMPARE(f.identification->state(), int(Identification::Running));
    QCOMPARE(f.identification->lastError().code(), 0u);
    QVERIFY(f.identification->httpServer()->isListening());
    QCOMPARE(f.nameServer(), QStringLiteral("127.0.0.1"));
    f.server->stop();
}

void tst_Server::anyAddressIsReachedOnLoopback()
{
    ServerFixture f;
    f.setSetting(QStringLiteral("localproxy-addr"), QStringLiteral("0.0.0.0:%1").arg(f.proxyPort));
    f.makeReady();
    QVERIFY(f.server->start());
    QCOMPARE(f.server->localDnsProxyAddress(true), QHostAddress(QHostAddress::AnyIPv4));
    QCOMPARE(f.server->activeProxyAddress(), QHostAddress(QHostAddress::LocalHost));
    QCOMPARE(f.nameServer(), QStringLiteral("127.0.0.1"));
    f.server->stop();
}

QTEST_MAIN(tst_Server)
#include "tst_server.moc"
