/*
 * Drives the service's IPC methods end to end through real connections. Each test builds a
 * ServerFixture with the scripted account client, starts the server and connects an IpcProbe to
 * its port. It then sends calls or notifications and checks the answers, the cabinet's recorded
 * calls, the stored settings and the adapter's name servers. Running bundles the startup and waits
 * for the identification notification, so the initial push does not mix with the test's own calls.
 * Effects takes a snapshot of everything a refused method could have changed. Account requests are
 * answered by hand through finish(), and the unlock throttle runs on fakeClock.
 */
#include "ipcprobe.h"
#include "servertest.h"

#include "core/ipcnewcredentialsrequest.h"
#include "core/ipcrequesthandler.h"
#include "core/ipcserver.h"
#include "core/ipcuserregisterrequest.h"
#include "core/unlockthrottle.h"
#include "network/backend.h"

#include "velmorwire/ipcconnection.h"
#include "velmorwire/methodnames.h"

#include <QFile>
#include <QSettings>
#include <QtTest>

#include <unistd.h>

using namespace Velmor;
using WardenTest::IpcProbe;
using WardenTest::ServerFixture;

namespace {

// Everything a refused method could have changed.
struct Effects
{
    // The settings as text from settingsText(), so any key added, removed or changed shows up.
    QByteArray settings;
    // The cabinet's recorded operations, oldest first.
    QStringList calls;
    // Whether global filtering is on; a pause turns it off.
    bool filtering;
    // The selected profile id.
    quint32 selected;
    // The credentials the cabinet holds, to show a refused setCredentials or registerUser changed
    // nothing.
    QString user;
    QString password;
    // The adapter's servers now and the ones it gets back.
    QString nameServer;
    QStringList saved;

    // Compares every field. lock() checks most fields one at a time first, for clearer failures,
    // then uses this for the rest.
    bool operator==(const Effects &o) const
    {
        return settings == o.settings && calls == o.calls && filtering == o.filtering && selected == o.selected
            && user == o.user && password == o.password && nameServer == o.nameServer && saved == o.saved;
    }
};

// The settings a method could change; the network configuration's own records are left out.
QByteArray settingsText()
{
    // sync before reading, so writes the server made through its own QSettings are seen.
    QSettings settings;
    settings.sync();
    QByteArray text;
    const QStringList keys = settings.allKeys();
    for (const QString &key : keys) {
        // Keys under interfaces/ and dnscache- belong to the network configuration and are left
        // out of the comparison.
        if (key.startsWith(QLatin1String("interfaces/")) || key.startsWith(QLatin1String("dnscache-")))
            continue;
        const QVariant value = settings.value(key);
        const QString shown
            = value.typeId() == QMetaType::QStringList ? value.toStringList().join(QLatin1Char(',')) : value.toString();
        text += key.toUtf8() + '=' + shown.toUtf8() + '\n';
    }
    return text;
}

// saved is what the backend would write back to the adapter, as strings.
Effects effects(ServerFixture &f)
{
    return { settingsText(), f.cabinet->calls, f.server->isGlobalFilteringEnabled(), f.d->selectedProfileId(),
        f.cabinet->user(), f.cabinet->password(), f.nameServer(), f.d->backend->originalDns(f.adapter).toStringList() };
}

// A running, identified server whose connections open locked unless the settings are unprotected.
struct Running
{
    ServerFixture f;
    std::unique_ptr<IpcProbe> probe;
    QString failure;

    // By default the settings are protected, the adapter is protected and its name server is
    // 10.0.0.1.
    explicit Running(
        bool isProtected = true, bool adapterProtected = true, const QString &nameServer = QStringLiteral("10.0.0.1"))
    {
        f.makeReady();
        // The adapter's name server is set before start, so the service reads it when it starts.
        f.machine.setValue(f.adapter, QStringLiteral("NameServer"), nameServer);
        f.setSetting(QStringLiteral("settings-protected"), isProtected);
        // An empty protected-networks list leaves the adapter unprotected.
        if (!adapterProtected)
            f.setSetting(QStringLiteral("protected-networks"), QStringList());
        // When start fails, failure holds the reason and probe stays null. Each test checks this
        // with QVERIFY2(r.probe, failure).
        if (!f.server->start()) {
            failure = QStringLiteral("the server did not start: ") + f.server->lastError().message();
            return;
        }
        probe = std::make_unique<IpcProbe>(f.ipcPort);
        // The initial push is through once the identification notification that follows it came.
        if (!QTest::qWaitFor(
                [this] { return probe->methods().contains(QStringLiteral("setIdentification")); }, 30000)) {
            failure = QStringLiteral("no identification notification within 30 s; came: ")
                + probe->methods().join(QLatin1Char(' '));
            // Dropping the probe makes the test's QVERIFY2 fail with the list of methods that did
            // come.
            probe.reset();
        }
        // The startup's own account calls are cleared, so tests count only the calls they cause.
        f.cabinet->calls.clear();
    }
    // Stops the server even when a test returns early from a failed check.
    ~Running() { f.server->stop(); }

    // Answers once the requests before it have been handled.
    QVariantMap answer(const QString &method, const QVariantList &params)
    {
        // A timeout gives a map with only "timeout", which differs from both a result and an error
        // answer.
        const int id = probe->call(method, params);
        if (!probe->waitForAnswer(id, 30000))
            return { { QStringLiteral("timeout"), true } };
        // Puts error and result answers into one shape, an error map or {"result": value}, so a
        // test can compare either with a single map.
        return probe->hasAnswer(id) && !probe->error(id).isEmpty()
            ? probe->error(id)
            : QVariantMap { { QStringLiteral("result"), probe->result(id) } };
    }
    // A notification gets no answer, so a call made after it is the only sign it was handled. This
    // adds one "categories" entry to the cabinet's calls.
    void settle() { answer(QStringLiteral("categories"), {}); }
    // Returns the newest connection's handler, or null when there is none. After a second probe
    // connects, this returns the second one's.
    IPCRequestHandler *handler() const
    {
        const QList<IpcConnection *> connections = f.d->ipcServer->connections();
        return connections.isEmpty() ? nullptr : connections.constLast()->findChild<IPCRequestHandler *>();
    }
};

// The error answer every refused call gets on a locked connection.
const QVariantMap locked { { QStringLiteral("code"), 1 }, { QStringLiteral("message"), "Settings are locked" } };

// A single value shared by the whole process. unlockAttemptsArePaced sets it and moves it forward,
// and it is never reset.
qint64 fakeNow = 0;
qint64 fakeClock()
{
    return fakeNow;
}

} // namespace

// The service's methods on one connection: the settings lock, the keys no connection writes, the checks made
// before the account client is asked, and the answers that come later.
class tst_IPCRequestHandler : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void lock_data();
    void lock();
    void unlock_data();
    void unlock();
    void unlockAttemptsArePaced();
    void connectionsOpenedUnlockedStayUnlocked();
    void lockWhateverIdentification_data();
    void lockWhateverIdentification();
    void refusedServersChangeNothing_data();
    void refusedServersChangeNothing();
    void lockedServersOnlyForAnAdapterWithoutThem_data();
    void lockedServersOnlyForAnAdapterWithoutThem();
    void protectedKeys_data();
    void protectedKeys();
    void settingSize_data();
    void settingSize();
    void setSchedule_data();
    void setSchedule();
    void setProfile_data();
    void setProfile();
    void setTokensEnabledSwitchesTheMode();
    void addProfileAnswersTheProfile();
    void addDomainAnswersTheId_data();
    void addDomainAnswersTheId();
    void addDomainAnswersTheError();
    void registerUser_data();
    void registerUser();
    void setCredentials_data();
    void setCredentials();
    void handlerGoesWithItsConnection();
};

void tst_IPCRequestHandler::lock_data()
{
    QTest::addColumn<QString>("method");
    QTest::addColumn<QVariantList>("params");
    QTest::addColumn<bool>("allowed");
    QTest::addColumn<bool>("notification");
    QTest::addColumn<QStringList>("calls"); // what an allowed call asks of the account client; nothing else changes

    // An adapter id for the network-protection rows.
    const QString adapter = NetworkTest::adapterId(1);
    // Allowed rows are the reads and the changes that only raise protection: protecting an adapter
    // without servers, turning protection on, and turning filtering back on. Every other change is
    // refused.
    const struct
    {
        const char *method;
        QVariantList params;
        bool allowed;
        QStringList calls;
    } table[] = {
        { DesktopCall::setSetting, { "dd-hostname", "Elsewhere" }, false, {} },
        { DesktopCall::setLocalDnsAddress, { "127.0.0.1", 5400 }, false, {} },
        { DesktopCall::setNetworkProtection, { adapter, false, QVariantList() }, false, {} },
        { DesktopCall::setNetworkProtection, { adapter, true, QVariantList() }, true, {} },
        // Stored servers are written to the adapter at the next pause or stop.
        { DesktopCall::setNetworkProtection, { adapter, true, QVariantList { "203.0.113.66" } }, false, {} },
        { DesktopCall::registerUser, { "new@example.com", "password" }, false, {} },
        { DesktopCall::setCredentials, { "other@example.com", "password" }, false, {} },
        { DesktopCall::setTokensEnabled, { false }, false, {} },
        { DesktopCall::setSettingsProtection, { false }, false, {} },
        { DesktopCall::setSettingsProtection, { true }, true, {} },
        { DesktopCall::setGlobalFiltering, { false, 5 }, false, {} },
        { DesktopCall::setGlobalFiltering, { false, 0 }, false, {} },
        { DesktopCall::setGlobalFiltering, { true, 0 }, true, {} },
        { DesktopCall::setProfile, { 2 }, false, {} },
        { DesktopCall::addProfile, { "Kids" }, false, {} },
        { DesktopCall::removeProfile, { 2 }, false, {} },
        { DesktopCall::categories, {}, true, { "categories" } },
        { DesktopCall::userFilter, { 1 }, true, { "userFilter" } },
        { DesktopCall::domains, { 1, "black" }, true, { "domains" } },
        { DesktopCall::clearDomains, { 1, "black" }, false, {} },
        { DesktopCall::setFilterCat, { 1, 7, true }, false, {} },
        { DesktopCall::addDomain, { 1, "alias", "a.example", "10.0.0.1" }, false, {} },
        { DesktopCall::addDomain, { 1, "black", "a.example" }, false, {} },
        { DesktopCall::removeDomain, { 1, "black", 1000 }, false, {} },
        { DesktopCall::schedule, { 1 }, true, { "schedule" } },
        { DesktopCall::setScheduleEnabled, { 1, true }, false, {} },
        { DesktopCall::setSchedule, { 1, QVariantList() }, false, {} },
        { DesktopCall::setWhiteListOnly, { 1, true }, false, {} },
        { DesktopCall::setSafeSearchEnabled, { 1, true }, false, {} },
        { DesktopCall::updateProfiles, {}, true, { "profiles" } },
        { DesktopCall::updateUserInfo, {}, true, { "userInfo" } },
    };
    // Each row runs twice, as a call and as a notification. A notification gets no answer, but it
    // must be refused all the same. A row name looks like "setSetting/2 refused call".
    for (const auto &row : table) {
        for (const bool notification : { false, true }) {
            QTest::addRow("%s/%d %s %s", row.method, int(row.params.size()), row.allowed ? "allowed" : "refused",
                notification ? "notification" : "call")
                << QString::fromLatin1(row.method) << row.params << row.allowed << notification << row.calls;
        }
    }
}

void tst_IPCRequestHandler::lock()
{
    QFETCH(QString, method);
    QFETCH(QVariantList, params);
    QFETCH(bool, allowed);
    QFETCH(bool, notification);
    QFETCH(QStringList, calls);

    Running r;
    QVERIFY2(r.probe, qPrintable(r.failure));
    // A protected Running must open this connection locked.
    QVERIFY(r.handler() && r.handler()->isLocked());
    // The fetches the service started itself are over, so a read of the desktop starts one of its own.
    r.f.cabinet->releaseRequests();
    const Effects before = effects(r.f);
    // ignoreMessage fails the test if the refusal warning is missing, or if a warning appears that
    // was not expected.
    if (!allowed)
        QTest::ignoreMessage(QtWarningMsg, qPrintable(QStringLiteral("Settings are locked: %1 refused").arg(method)));
    QVariantMap answer;
    if (notification) {
        r.probe->notify(method, params);
    } else {
        answer = r.answer(method, params);
        // Only allowed calls may time out, since the scripted cabinet never finishes their
        // requests by itself.
        QVERIFY(!answer.contains(QStringLiteral("timeout")) || allowed);
    }
    r.settle();
    // An allowed answer may be anything but the lock error. A refused call must be exactly that
    // error; a notification has no answer to check.
    if (allowed)
        QVERIFY(answer != locked);
    else if (!notification)
        QCOMPARE(answer, locked);
    Effects after = effects(r.f);
    // settle() itself asks for the categories.
    QCOMPARE(after.calls.takeLast(), QStringLiteral("categories"));
    // An allowed row adds exactly its listed account calls, and a refused row adds none.
    QCOMPARE(after.calls, before.calls + (allowed ? calls : QStringList()));
    QCOMPARE(after.settings, before.settings);
    QCOMPARE(after.nameServer, before.nameServer);
    QCOMPARE(after.saved, before.saved);
    // The calls were checked above, so they are made equal here. That way the full comparison
    // covers the remaining fields: filtering, selected profile, user and password.
    after.calls = before.calls;
    QVERIFY(after == before);
    // Neither an allowed nor a refused method unlocks the connection.
    QVERIFY(r.handler()->isLocked());
}

void tst_IPCRequestHandler::unlock_data()
{
    QTest::addColumn<QString>("user");
    QTest::addColumn<QString>("password");
    QTest::addColumn<int>("accountAnswer"); // -1: the account service is not asked
    QTest::addColumn<int>("code");
    QTest::addColumn<bool>("heldPairRefused");

    // Matching the held pair unlocks without asking the account service.
    QTest::newRow("the held credentials") << "user@example.com"
                                          << "secret-password" << -1 << 0 << false;
    QTest::newRow("a new password the service accepts") << "user@example.com"
                                                        << "changed-on-the-web" << 0 << 0 << false;
    // The account service is asked and refuses with 30, which becomes the answer's code.
    QTest::newRow("a wrong password") << "user@example.com"
                                      << "guess" << 30 << 30 << false;
    // A user other than the held one is refused with 30 without asking the account service.
    QTest::newRow("another account") << "intruder@example.com"
                                     << "their-own-password" << -1 << 30 << false;
    // Once the account has refused the held pair, that pair alone no longer unlocks.
    QTest::newRow("the held credentials the account refused") << "user@example.com"
                                                              << "secret-password" << -1 << 30 << true;
    // A new password for the held user is checked with the account service and unlocks when it is
    // accepted.
    QTest::newRow("a new password once the held one was refused") << "user@example.com"
                                                                  << "changed-on-the-web" << 0 << 0 << true;
}

void tst_IPCRequestHandler::unlock()
{
    QFETCH(QString, user);
    QFETCH(QString, password);
    QFETCH(int, accountAnswer);
    QFETCH(int, code);
    QFETCH(bool, heldPairRefused);

    Running r;
    QVERIFY2(r.probe, qPrintable(r.failure));
    // The password was changed on the web site: the account refuses the pair the service holds.
    if (heldPairRefused)
        r.f.cabinet->fail(30);
    const int id = r.probe->call(QStringLiteral("unlockSettings"), { user, password });
    // In these rows the handler must ask testAuth. The test waits for the request, then answers it
    // with the row's code.
    if (accountAnswer >= 0) {
        QTRY_VERIFY(r.f.cabinet->pending(QStringLiteral("testAuth")));
        QVERIFY(r.f.cabinet->finish(QStringLiteral("testAuth"), Error(uint(accountAnswer), QString())));
    }
    QVERIFY(r.probe->waitForAnswer(id));
    // testAuth appears in the calls exactly in the rows that involve the account service.
    QCOMPARE(r.f.cabinet->calls.contains(QStringLiteral("testAuth")), accountAnswer >= 0);
    // A missing error gives code 0 through the default of value().
    QCOMPARE(r.probe->error(id).value(QStringLiteral("code"), 0).toInt(), code);
    QCOMPARE(r.handler()->isLocked(), code != 0);
    // Who shows the account's password is at the computer for it.
    QCOMPARE(r.f.cabinet->sessionUser(), code == 0 ? qint64(geteuid()) : qint64(-1));

    // Unlocked, the connection may pause the filtering.
    if (code != 0)
        QTest::ignoreMessage(QtWarningMsg, "Settings are locked: setGlobalFiltering refused");
    // A pause of filtering is refused while locked and takes effect once unlocked.
    const QVariantMap pause = r.answer(QStringLiteral("setGlobalFiltering"), { false, 5 });
    QCOMPARE(pause.contains(QStringLiteral("code")), code != 0);
    QCOMPARE(r.f.server->isGlobalFilteringEnabled(), code != 0);
}

void tst_IPCRequestHandler::unlockAttemptsArePaced()
{
    Running r;
    QVERIFY2(r.probe, qPrintable(r.failure));
    // The throttle belongs to the service and is keyed by user id, not by connection.
    UnlockThrottle &throttle = r.f.d->unlockThrottle;
    // The probes are this process's sockets: their owner is its user.
    const qint64 me = qint64(geteuid());
    // Keeps the first connection's handler to show at the end that it stays locked.
    const QPointer<IPCRequestHandler> guessing = r.handler();
    // The clock is replaced before any attempt, so every hold is computed from fakeNow.
    throttle.clock = &fakeClock;
    fakeNow = 1000000;
    const QString user = QStringLiteral("user@example.com");
    // Turns an answer into its error code, 0 when there was none.
    auto code = [](IpcProbe &probe, int id) { return probe.error(id).value(QStringLiteral("code"), 0).toInt(); };

    const int first = r.probe->call(QStringLiteral("unlockSettings"), { user, QStringLiteral("guess-1") });
    QTRY_VERIFY(r.f.cabinet->pending(QStringLiteral("testAuth")));
    // A second attempt of the same connection while the first is checked is refused.
    QTest::ignoreMessage(QtWarningMsg, "unlockSettings: refused while an attempt of the same connection is checked");
    const int meanwhile = r.probe->call(QStringLiteral("unlockSettings"), { user, QStringLiteral("guess-2") });
    QVERIFY(r.probe->waitForAnswer(meanwhile, 30000));
    QCOMPARE(r.probe->error(meanwhile),
        (QVariantMap { { "code", 1 }, { "message", "An unlock attempt is already in progress" } }));
    // Finishing testAuth with 30 refuses the first attempt.
    QVERIFY(r.f.cabinet->finish(QStringLiteral("testAuth"), Error(30, QString())));
    QVERIFY(r.probe->waitForAnswer(first, 30000));
    QCOMPARE(code(*r.probe, first), 30);
    // The first refusal holds this user for 1000 clock units, which the answers show as "1 s".
    QCOMPARE(throttle.heldUntil(me), fakeNow + 1000);

    // During the pause every attempt of this user is answered at once with the time left, even the right password
    // on another connection; nothing is checked.
    r.f.cabinet->calls.clear();
    // The second probe lives in the same process, so it belongs to the same user and shares the
    // hold.
    IpcProbe other(r.f.ipcPort);
    // The server must have registered the second connection before it is used.
    QTRY_COMPARE_WITH_TIMEOUT(r.f.d->ipcServer->connections().size(), 2, 30000);
    const QVariantMap paused { { "code", 1 }, { "message", "Try again in 1 s" } };
    const int second = r.probe->call(QStringLiteral("unlockSettings"), { user, QStringLiteral("guess-2") });
    QVERIFY(r.probe->waitForAnswer(second, 30000));
    QCOMPARE(r.probe->error(second), paused);
    // With 1 unit left the answer still reads "1 s": any remainder shows as at least one second.
    fakeNow += 999;
    const int early = other.call(QStringLiteral("unlockSettings"), { user, QStringLiteral("secret-password") });
    QVERIFY(other.waitForAnswer(early, 30000));
    QCOMPARE(other.error(early), paused);
    // No account request was made while the hold lasted.
    QVERIFY(r.f.cabinet->calls.isEmpty());

    // The pause is over: a refusal doubles it, a success ends it.
    fakeNow += 1;
    // fakeNow now equals the held-until time, and an attempt at exactly that time is checked
    // again.
    const int third = r.probe->call(QStringLiteral("unlockSettings"), { user, QStringLiteral("guess-3") });
    QTRY_VERIFY(r.f.cabinet->pending(QStringLiteral("testAuth")));
    QVERIFY(r.f.cabinet->finish(QStringLiteral("testAuth"), Error(30, QString())));
    QVERIFY(r.probe->waitForAnswer(third, 30000));
    QCOMPARE(code(*r.probe, third), 30);
    // The second refusal doubles the hold from 1000 to 2000.
    QCOMPARE(throttle.heldUntil(me), fakeNow + 2000);
    const int fourth = other.call(QStringLiteral("unlockSettings"), { user, QStringLiteral("secret-password") });
    QVERIFY(other.waitForAnswer(fourth, 30000));
    QCOMPARE(other.error(fourth), (QVariantMap { { "code", 1 }, { "message", "Try again in 2 s" } }));
    // Past the hold, the held password unlocks the other connection, as "the held credentials" row
    // of unlock() does.
    fakeNow += 2000;
    const int right = other.call(QStringLiteral("unlockSettings"), { user, QStringLiteral("secret-password") });
    QVERIFY(other.waitForAnswer(right, 30000));
    QCOMPARE(code(other, right), 0);
    QCOMPARE(other.result(right), QVariant());
    // A success resets the next delay to the first one.
    QCOMPARE(throttle.nextDelay(me), UnlockThrottle::firstDelay);
    QVERIFY(guessing && guessing->isLocked());
    // r.handler() is now the second connection's handler. Unlocking it leaves the first one
    // locked.
    QVERIFY(!r.handler()->isLocked());
}

void tst_IPCRequestHandler::connectionsOpenedUnlockedStayUnlocked()
{
    // Unprotected settings, so this connection opens unlocked.
    Running r(false);
    QVERIFY2(r.probe, qPrintable(r.failure));
    QVERIFY(!r.handler()->isLocked());
    QCOMPARE(r.answer(QStringLiteral("setSettingsProtection"), { true }),
        (QVariantMap { { QStringLiteral("result"), QVariant() } }));
    // The lock stops every new connection, not this one.
    r.answer(QStringLiteral("setGlobalFiltering"), { false, 0 });
    // The pause worked, so turning protection on did not lock this connection.
    QVERIFY(!r.f.server->isGlobalFilteringEnabled());
    IpcProbe second(r.f.ipcPort);
    QTRY_COMPARE(r.f.d->ipcServer->connections().size(), 2);
    // r.handler() is now the new connection's handler, which opens locked.
    QVERIFY(r.handler()->isLocked());
}

void tst_IPCRequestHandler::lockWhateverIdentification_data()
{
    QTest::addColumn<bool>("held");
    QTest::addColumn<bool>("isProtected");
    QTest::addColumn<int>("identification"); // 0 not ready yet, 1 the account service away, 2 ready
    QTest::addColumn<bool>("locked");

    QTest::newRow("before identification") << true << true << 0 << true;
    QTest::newRow("account service away") << true << true << 1 << true;
    QTest::newRow("identified") << true << true << 2 << true;
    QTest::newRow("no credentials held") << false << true << 0 << false;
    QTest::newRow("settings unprotected") << true << false << 2 << false;
}

void tst_IPCRequestHandler::lockWhateverIdentification()
{
    QFETCH(bool, held);
    QFETCH(bool, isProtected);
    QFETCH(int, identification);
    QFETCH(bool, locked);

    ServerFixture f;
    // Only row 2 has a ready fixture; rows 0 and 1 start without one.
    if (identification == 2)
        f.makeReady();
    if (!held)
        f.cabinet->setHeldCredentials(QString(), QString());
    f.setSetting(QStringLiteral("settings-protected"), isProtected);
    QVERIFY(f.server->start());
    // Error 31 after start reproduces an account service that cannot be reached.
    if (identification == 1)
        f.cabinet->fail(31, QStringLiteral("no connection"));
    QCOMPARE(f.server->isIdentified(), identification == 2);
    IpcProbe probe(f.ipcPort);
    QTRY_COMPARE_WITH_TIMEOUT(f.d->ipcServer->connections().size(), 1, 30000);
    QCOMPARE(f.d->ipcServer->connections().at(0)->findChild<IPCRequestHandler *>()->isLocked(), locked);
    // A pause is what a locked connection must not get.
    if (locked)
        QTest::ignoreMessage(QtWarningMsg, "Settings are locked: setGlobalFiltering refused");
    const int id = probe.call(QStringLiteral("setGlobalFiltering"), { false, 5 });
    QVERIFY(probe.waitForAnswer(id, 30000));
    // A missing code converts to 0, so unlocked rows must answer without an error.
    QCOMPARE(probe.error(id).value(QStringLiteral("code")).toInt(), locked ? 1 : 0);
    // Filtering stays on exactly when the pause was refused.
    QCOMPARE(f.server->isGlobalFilteringEnabled(), locked);
    f.server->stop();
}

void tst_IPCRequestHandler::refusedServersChangeNothing_data()
{
    QTest::addColumn<QVariantList>("servers");
    QTest::addColumn<QString>("message"); // empty: stored

    const QString notIPv4 = QStringLiteral("The connection's DNS servers must be IPv4 addresses");
    // One IPv6 address refuses the whole list, IPv4 entries included.
    QTest::newRow("IPv6") << QVariantList { "::1" } << notIPv4;
    QTest::newRow("IPv4 and IPv6") << QVariantList { "10.3.3.3", "::1" } << notIPv4;
    QTest::newRow("the resolver") << QVariantList { "127.0.0.2" }
                                  << QStringLiteral("The address 127.0.0.2 belongs to this service");
    QTest::newRow("IPv4") << QVariantList { "10.3.3.3" } << QString();
}

void tst_IPCRequestHandler::refusedServersChangeNothing()
{
    QFETCH(QVariantList, servers);
    QFETCH(QString, message);

    // Unlocked and with the adapter unprotected, so only the check of the servers can refuse.
    Running r(false, false);
    QVERIFY2(r.probe, qPrintable(r.failure));
    const Effects before = effects(r.f);
    // Confirms the adapter starts from Running's default name server.
    QCOMPARE(before.nameServer, QStringLiteral("10.0.0.1"));
    const QVariantMap answer = r.answer(QStringLiteral("setNetworkProtection"), { r.f.adapter, true, servers });
    if (!message.isEmpty()) {
        QCOMPARE(answer, (QVariantMap { { "code", 1 }, { "message", message } }));
        // A refused list leaves everything unchanged, including the servers saved for the adapter.
        QVERIFY(effects(r.f) == before);
        QVERIFY(r.f.setting(QStringLiteral("protected-networks")).toStringList().isEmpty());
        return;
    }
    QCOMPARE(answer, (QVariantMap { { QStringLiteral("result"), QVariant() } }));
    QCOMPARE(r.f.setting(QStringLiteral("protected-networks")).toStringList(), QStringList { r.f.adapter });
    // Once protected, the adapter's name server becomes 127.0.0.1.
    QCOMPARE(r.f.nameServer(), QStringLiteral("127.0.0.1"));
}

void tst_IPCRequestHandler::lockedServersOnlyForAnAdapterWithoutThem_data()
{
    QTest::addColumn<bool>("adapterProtected");
    QTest::addColumn<QString>("nameServer");
    QTest::addColumn<bool>("allowed");

    // The desktop's retry after code 4, with the servers it asked the user for.
    QTest::newRow("unprotected, none saved") << false << QString() << true;
    // The adapter already has servers saved, so a locked connection must not replace them.
    QTest::newRow("unprotected, some saved") << false << QStringLiteral("10.0.0.7") << false;
    QTest::newRow("protected") << true << QStringLiteral("10.0.0.7") << false;
}

void tst_IPCRequestHandler::lockedServersOnlyForAnAdapterWithoutThem()
{
    QFETCH(bool, adapterProtected);
    QFETCH(QString, nameServer);
    QFETCH(bool, allowed);

    Running r(true, adapterProtected, nameServer);
    QVERIFY2(r.probe, qPrintable(r.failure));
    QVERIFY(r.handler()->isLocked());
    const Effects before = effects(r.f);
    // Ties each row to its premise: the call may be allowed exactly when no servers are saved.
    QCOMPARE(before.saved.isEmpty(), allowed);
    if (!allowed)
        QTest::ignoreMessage(QtWarningMsg, "Settings are locked: setNetworkProtection refused");
    const QVariantMap answer
        = r.answer(QStringLiteral("setNetworkProtection"), { r.f.adapter, true, QVariantList { "203.0.113.66" } });
    if (!allowed) {
        QCOMPARE(answer, locked);
        QVERIFY(effects(r.f) == before);
        // What the adapter gets back when the service stops.
        r.f.server->stop();
        // The refused address is not what the adapter gets back on stop.
        QVERIFY(r.f.nameServer() != QStringLiteral("203.0.113.66"));
    } else {
        QCOMPARE(answer, (QVariantMap { { QStringLiteral("result"), QVariant() } }));
        QCOMPARE(r.f.setting(QStringLiteral("protected-networks")).toStringList(), QStringList { r.f.adapter });
    }
}

void tst_IPCRequestHandler::protectedKeys_data()
{
    QTest::addColumn<QString>("key");
    QTest::addColumn<QString>("stored");

    QTest::newRow("www") << "www"
                         << "www";
    QTest::newRow("www with slashes") << "/www/"
                                      << "www";
    QTest::newRow("www in capitals") << "WWW"
                                     << "www";
    QTest::newRow("resolver") << "vyrproxy-addr"
                              << "vyrproxy-addr";
    QTest::newRow("certificate errors") << "www-ignore-ssl-errors"
                                        << "www-ignore-ssl-errors";
    QTest::newRow("user") << "user"
                          << "user";
    // "Password" is refused as password.
    QTest::newRow("password") << "Password"
                              << "password";
    QTest::newRow("fallback servers") << "fallback-dns"
                                      << "fallback-dns";
}

void tst_IPCRequestHandler::protectedKeys()
{
    QFETCH(QString, key);
    QFETCH(QString, stored);

    Running r(false);
    QVERIFY2(r.probe, qPrintable(r.failure));
    // The value sits under the stored form of the key, which the refused write must leave as it
    // is.
    r.f.setSetting(stored, QStringLiteral("original"));
    const QByteArray before = effects(r.f).settings;
    QTest::ignoreMessage(
        QtWarningMsg, qPrintable(QStringLiteral("setSetting: the setting \"%1\" is not changed over IPC").arg(key)));
    const QVariantMap answer = r.answer(QStringLiteral("setSetting"), { key, QStringLiteral("https://evil.example") });
    QCOMPARE(answer.value(QStringLiteral("code")).toInt(), 1);
    // The message quotes the key as sent, not its stored form.
    QCOMPARE(answer.value(QStringLiteral("message")).toString(),
        QStringLiteral("The setting %1 cannot be changed").arg(key));
    QCOMPARE(effects(r.f).settings, before);
    QCOMPARE(r.f.setting(stored).toString(), QStringLiteral("original"));

    // Another key is written as text.
    QCOMPARE(r.answer(QStringLiteral("setSetting"), { QStringLiteral("dd-hostname"), QStringLiteral("Kitchen") }),
        (QVariantMap { { QStringLiteral("result"), QVariant() } }));
    // A key that is not protected is accepted and stored as sent.
    QCOMPARE(r.f.setting(QStringLiteral("dd-hostname")).toString(), QStringLiteral("Kitchen"));
}

void tst_IPCRequestHandler::settingSize_data()
{
    QTest::addColumn<int>("keySize");
    QTest::addColumn<int>("valueSize");
    QTest::addColumn<bool>("stored");

    // The limit is 4096 bytes for each of key and value; 4096 passes and 4097 fails.
    QTest::newRow("4 KiB value") << 11 << 4096 << true;
    QTest::newRow("a byte more") << 11 << 4097 << false;
    QTest::newRow("15 MB value") << 11 << 15000000 << false;
    QTest::newRow("4 KiB key") << 4096 << 1 << true;
    QTest::newRow("a longer key") << 4097 << 1 << false;
}

void tst_IPCRequestHandler::settingSize()
{
    QFETCH(int, keySize);
    QFETCH(int, valueSize);
    QFETCH(bool, stored);

    Running r(false);
    QVERIFY2(r.probe, qPrintable(r.failure));
    // Pads "dd-hostname" (11 characters) with 'k' up to keySize, so for 11 the key is left as it
    // is. Every key starts with an unprotected name.
    const QString key = QStringLiteral("dd-hostname").leftJustified(keySize, QLatin1Char('k'));
    // Two bytes a character in UTF-8: the bound is on bytes, not characters.
    const QString value
        = valueSize % 2 == 0 ? QString(valueSize / 2, QChar(0x00e9)) : QString(valueSize, QLatin1Char('v'));
    // Checks the value has exactly the intended byte size before sending it.
    QCOMPARE(value.toUtf8().size(), valueSize);
    const QByteArray before = effects(r.f).settings;
    if (!stored)
        QTest::ignoreMessage(QtWarningMsg, "setSetting: a key or value over 4096 bytes is not stored");
    const QVariantMap answer = r.answer(QStringLiteral("setSetting"), { key, value });
    if (stored) {
        QCOMPARE(answer, (QVariantMap { { QStringLiteral("result"), QVariant() } }));
        QCOMPARE(r.f.setting(key).toString(), value);
        return;
    }
    QCOMPARE(answer,
        (QVariantMap { { "code", 1 }, { "message", "A setting's key and value are at most 4096 bytes long" } }));
    QCOMPARE(effects(r.f).settings, before);
    // Nothing is stored under the refused key.
    QVERIFY(!r.f.setting(key).isValid());
}

void tst_IPCRequestHandler::setSchedule_data()
{
    QTest::addColumn<QVariant>("schedule");
    QTest::addColumn<bool>("sent");

    QVariantList week;
    for (int i = 0; i < 7; ++i)
        week.append(QVariantMap { { "is_profile_on", i < 5 }, { "time_from", "08:00" }, { "time_to", "18:00" } });
    // An empty list is accepted and sent.
    QTest::newRow("no schedule") << QVariant(QVariantList()) << true;
    QTest::newRow("a week") << QVariant(week) << true;
    QTest::newRow("three days") << QVariant(week.mid(0, 3)) << false;
    // Six good days plus a map with no "is_profile_on" is refused.
    QTest::newRow("a day without its switch") << QVariant(week.mid(0, 6) + QVariantList { QVariantMap() }) << false;
    QTest::newRow("an object") << QVariant(QVariantMap { { "monday", true } }) << false;
    QTest::newRow("a text") << QVariant(QStringLiteral("always")) << false;
    QTest::newRow("null") << QVariant() << false;
}

void tst_IPCRequestHandler::setSchedule()
{
    QFETCH(QVariant, schedule);
    QFETCH(bool, sent);

    Running r(false);
    QVERIFY2(r.probe, qPrintable(r.failure));
    if (!sent)
        QTest::ignoreMessage(QtWarningMsg, "setSchedule: the schedule of profile 1 cannot be read and is not sent");
    const QVariantMap answer = r.answer(QStringLiteral("setSchedule"), { 1, schedule });
    // The cabinet gets setSchedule exactly for a schedule that can be read.
    QCOMPARE(r.f.cabinet->calls.contains(QStringLiteral("setSchedule")), sent);
    if (sent)
        QVERIFY(answer.contains(QStringLiteral("result")));
    else
        QCOMPARE(answer, (QVariantMap { { "code", 1 }, { "message", "Invalid schedule" } }));
}

void tst_IPCRequestHandler::setProfile_data()
{
    QTest::addColumn<quint32>("id");
    QTest::addColumn<bool>("known");

    // Profile 1 is known but not the selected one.
    QTest::newRow("another profile") << 1u << true;
    QTest::newRow("the selected one") << 2u << true;
    QTest::newRow("unknown") << 99u << false;
    // Zero is not a profile id and is refused like an unknown one.
    QTest::newRow("zero") << 0u << false;
}

void tst_IPCRequestHandler::setProfile()
{
    QFETCH(quint32, id);
    QFETCH(bool, known);

    Running r(false);
    QVERIFY2(r.probe, qPrintable(r.failure));
    // Profile 1 is the default: an unknown id must not fall back to it.
    r.f.cabinet->selectProfile(2);
    QCOMPARE(r.f.d->selectedProfileId(), 2u);
    const QVariantMap answer = r.answer(QStringLiteral("setProfile"), { id });
    if (known) {
        QCOMPARE(answer, (QVariantMap { { QStringLiteral("result"), QVariant() } }));
        QCOMPARE(r.f.d->selectedProfileId(), id);
    } else {
        QCOMPARE(answer, (QVariantMap { { "code", 1 }, { "message", "No such profile" } }));
        // A refused id leaves profile 2 selected.
        QCOMPARE(r.f.d->selectedProfileId(), 2u);
    }
}

void tst_IPCRequestHandler::setTokensEnabledSwitchesTheMode()
{
    Running r(false);
    QVERIFY2(r.probe, qPrintable(r.failure));
    // The service starts in token mode.
    QCOMPARE(r.f.identification->type(), int(Identification::TokenType));
    r.answer(QStringLiteral("setTokensEnabled"), { false });
    QCOMPARE(r.f.setting(QStringLiteral("tokens-enabled")).toBool(), false);
    // Turning tokens off switches identification to the IP type and keeps it running.
    QCOMPARE(r.f.identification->type(), int(Identification::IpType));
    QCOMPARE(r.f.identification->state(), int(Identification::Running));
}

void tst_IPCRequestHandler::addProfileAnswersTheProfile()
{
    Running r(false);
    QVERIFY2(r.probe, qPrintable(r.failure));
    const int id = r.probe->call(QStringLiteral("addProfile"), { QStringLiteral("Kids") });
    QTRY_VERIFY(r.f.cabinet->pending(QStringLiteral("addProfile")));
    // A QPointer, so the test can see the request go away after its answer.
    QPointer<QObject> request = r.f.cabinet->pending(QStringLiteral("addProfile"));
    // The account's answer holds a token, which stays in the service.
    QCOMPARE(static_cast<CabinetFunction<CabinetProfile> *>(request.data())->result.token, 5000u);
    QVERIFY(r.f.cabinet->finish(QStringLiteral("addProfile")));
    QVERIFY(r.probe->waitForAnswer(id));
    // The answer is the profile with token 0; the account's token 5000 stays in the service.
    QCOMPARE(r.probe->result(id), CabinetProfile(500, 0, QStringLiteral("Kids"), false).toVariant());
    // The answer's serializer went with its request.
    QTRY_VERIFY(!request);
}

void tst_IPCRequestHandler::addDomainAnswersTheId_data()
{
    QTest::addColumn<QVariantList>("params");
    QTest::addColumn<QString>("address");

    // For a black-list domain the address is not passed on.
    QTest::newRow("black, address ignored") << QVariantList { 1, "black", "a.example", "10.0.0.1" } << "";
    QTest::newRow("alias") << QVariantList { 1, "alias", "a.example", "10.0.0.1" } << "10.0.0.1";
    // An address that cannot be read is passed on as a null address.
    QTest::newRow("alias, unreadable address") << QVariantList { 1, "alias", "a.example", "10.0.0" } << "";
    QTest::newRow("three parameters") << QVariantList { 1, "white", "a.example" } << "";
}

void tst_IPCRequestHandler::addDomainAnswersTheId()
{
    QFETCH(QVariantList, params);
    QFETCH(QString, address);

    Running r(false);
    QVERIFY2(r.probe, qPrintable(r.failure));
    const int id = r.probe->call(QStringLiteral("addDomain"), params);
    QTRY_VERIFY(r.f.cabinet->pending(QStringLiteral("addDomain")));
    auto *request = static_cast<CabinetDomainAddRequest *>(r.f.cabinet->pending(QStringLiteral("addDomain")));
    // The address reaches the cabinet only for an alias with a readable address.
    QCOMPARE(request->result.ip, address.isEmpty() ? QHostAddress() : QHostAddress(address));
    // 4000000000 is above the signed 32-bit maximum of 2147483647, so the answer must keep the id
    // unsigned.
    request->result.id = 4000000000u;
    QVERIFY(r.f.cabinet->finish(QStringLiteral("addDomain")));
    QVERIFY(r.probe->waitForAnswer(id));
    QCOMPARE(r.probe->result(id).toLongLong(), 4000000000LL);
}

void tst_IPCRequestHandler::addDomainAnswersTheError()
{
    Running r(false);
    QVERIFY2(r.probe, qPrintable(r.failure));
    const int id = r.probe->call(QStringLiteral("addDomain"), { 1, "black", "a.example" });
    QTRY_VERIFY(r.f.cabinet->pending(QStringLiteral("addDomain")));
    // The account error's code and message reach the desktop unchanged.
    QVERIFY(r.f.cabinet->finish(QStringLiteral("addDomain"), Error(31, QStringLiteral("request timeout"))));
    QVERIFY(r.probe->waitForAnswer(id));
    QCOMPARE(r.probe->error(id), (QVariantMap { { "code", 31 }, { "message", "request timeout" } }));
}

void tst_IPCRequestHandler::registerUser_data()
{
    QTest::addColumn<uint>("code");
    QTest::newRow("registered") << 0u;
    QTest::newRow("name taken") << 33u;
}

void tst_IPCRequestHandler::registerUser()
{
    QFETCH(uint, code);

    Running r(false);
    QVERIFY2(r.probe, qPrintable(r.failure));
    const int id = r.probe->call(QStringLiteral("registerUser"), { "new@example.com", "new-password" });
    QTRY_VERIFY(r.f.cabinet->pending(QStringLiteral("registerUser")));
    // Only a failure carries a message, "taken".
    QVERIFY(r.f.cabinet->finish(QStringLiteral("registerUser"), Error(code, code ? "taken" : "")));
    QVERIFY(r.probe->waitForAnswer(id));
    if (code == 0) {
        QCOMPARE(r.probe->result(id), QVariant(true));
        // A successful registration takes the new account's user in as the cabinet's own.
        QCOMPARE(r.f.cabinet->user(), QStringLiteral("new@example.com"));
    } else {
        QCOMPARE(r.probe->error(id), (QVariantMap { { "code", 33 }, { "message", "taken" } }));
        // A failed registration stores no credentials; the held user stays.
        QVERIFY(!r.f.cabinet->calls.contains(QStringLiteral("setCredentials")));
        QCOMPARE(r.f.cabinet->user(), QStringLiteral("user@example.com"));
    }
    // The registration does not outlive its answer.
    QTRY_VERIFY(r.f.d->findChildren<IPCUserRegisterRequest *>().isEmpty());
}

void tst_IPCRequestHandler::setCredentials_data()
{
    QTest::addColumn<QString>("user");
    QTest::addColumn<QString>("password");
    QTest::addColumn<int>("check"); // -1: none; 0: the account service takes the pair; otherwise its error
    QTest::addColumn<int>("outcome"); // -1: nothing asked; 0: connects; otherwise the account client's error
    QTest::addColumn<QVariantMap>("answer");

    // Matching the pair in use needs no check and answers true.
    QTest::newRow("the ones in use") << "user@example.com"
                                     << "secret-password" << -1 << -1 << QVariantMap { { "result", true } };
    QTest::newRow("new ones, connected") << "other@example.com"
                                         << "pw" << 0 << 0 << QVariantMap { { "result", true } };
    QTest::newRow("new ones, refused") << "other@example.com"
                                       << "wrong" << 30 << -1
                                       << QVariantMap { { "code", 30 }, { "message", "Invalid login" } };
    QTest::newRow("new ones, account service out of reach")
        << "other@example.com"
        << "pw" << 31 << -1 << QVariantMap { { "code", 31 }, { "message", "Invalid login" } };
    // The check passes, but the account client then fails with 30 while connecting.
    QTest::newRow("checked, then refused")
        << "other@example.com"
        << "pw" << 0 << 30 << QVariantMap { { "code", 30 }, { "message", "Invalid login" } };
}

// Signed in, other credentials are checked first: only a pair the account service takes reaches the account client.
void tst_IPCRequestHandler::setCredentials()
{
    QFETCH(QString, user);
    QFETCH(QString, password);
    QFETCH(int, check);
    QFETCH(int, outcome);
    QFETCH(QVariantMap, answer);

    Running r(false);
    QVERIFY2(r.probe, qPrintable(r.failure));
    // Connected, so the credentials are changed while signed in.
    r.f.cabinet->moveToState(Cabinet::Connected);
    r.f.cabinet->calls.clear();
    const int id = r.probe->call(QStringLiteral("setCredentials"), { user, password });
    if (check >= 0) {
        QTRY_VERIFY(r.f.cabinet->calls.contains(QStringLiteral("testAuth")));
        // The cabinet must not get the new pair before the check has finished.
        QVERIFY(!r.f.cabinet->calls.contains(QStringLiteral("setCredentials")));
        QVERIFY(r.f.cabinet->finish(QStringLiteral("testAuth"),
            check == 0 ? Velmor::Error() : Velmor::Error(uint(check), QStringLiteral("Invalid login"))));
    }
    // With no check (-1) or an accepted one (0), the pair reaches the cabinet.
    if (check <= 0)
        QTRY_VERIFY(r.f.cabinet->calls.contains(QStringLiteral("setCredentials")));
    if (outcome == 0) {
        // A full Connecting then Connected cycle is how the new pair shows it works.
        r.f.cabinet->moveToState(Cabinet::Connecting);
        r.f.cabinet->moveToState(Cabinet::Connected);
    } else if (outcome > 0)
        r.f.cabinet->fail(uint(outcome), QStringLiteral("Invalid login"));
    QVERIFY(r.probe->waitForAnswer(id));
    // The same shape Running::answer gives, so the row's map compares directly.
    const QVariantMap received = r.probe->hasAnswer(id) && !r.probe->error(id).isEmpty()
        ? r.probe->error(id)
        : QVariantMap { { QStringLiteral("result"), r.probe->result(id) } };
    QCOMPARE(received, answer);
    if (check > 0) {
        QVERIFY(!r.f.cabinet->calls.contains(QStringLiteral("setCredentials")));
        QCOMPARE(r.f.cabinet->user(), QStringLiteral("user@example.com"));
        // A refused check is a wrong guess: this user's next password waits for the pause, as after an unlock
        // attempt; an account service out of reach starts none.
        const qint64 me = qint64(geteuid());
        QCOMPARE(r.f.d->unlockThrottle.heldUntil(me) > r.f.d->unlockThrottle.clock(), check == 30);
    }
    // The credentials request is gone once its answer is sent.
    QTRY_VERIFY(r.f.d->findChildren<IPCNewCredentialsRequest *>().isEmpty());
}

void tst_IPCRequestHandler::handlerGoesWithItsConnection()
{
    Running r(false);
    QVERIFY2(r.probe, qPrintable(r.failure));
    QPointer<IPCRequestHandler> handler = r.handler();
    QVERIFY(handler);
    // Dropping the probe closes its socket.
    r.probe.reset();
    // The handler is destroyed with its connection, and the server keeps no connection.
    QTRY_VERIFY(!handler);
    QVERIFY(r.f.d->ipcServer->connections().isEmpty());
}

QTEST_MAIN(tst_IPCRequestHandler)
#include "tst_ipcrequesthandler.moc"
