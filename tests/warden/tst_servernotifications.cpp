/*
 * Tests what the IPC server sends to connected IpcProbe clients. Each test builds a ServerFixture
 * and starts its server, then opens probes on f.ipcPort and waits until every probe holds the
 * initial push. It then drives the fixture's cabinet, or the server's private data through f.d,
 * and compares the methods and params each probe received. The identification notification goes
 * out from a queue drained by f.d->identificationTimer on a later turn than the push. So tests
 * settle a probe before counting, and clear it so that later checks index from zero.
 */
#include "ipcprobe.h"
#include "servertest.h"

#include "core/ipcserver.h"

#include "velmorwire/ipcconnection.h"

#include <QtTest>

using namespace Velmor;
using WardenTest::IpcProbe;
using WardenTest::ServerFixture;

namespace {

// Expected methods of a new connection's push, in order. Tests index into it by position, e.g.
// n.at(3) is setSettingsLocked and n.at(8) is setProfiles; its size (11) marks where the push
// ends.
const QStringList initialPush { "setSettings", "setNetworks", "setCredentials", "setSettingsLocked",
    "setGlobalFiltering", "setSystemInfo", "setCategories", "setUserInfo", "setProfiles", "setProfileScheduleActivity",
    "setPendingChanges" };

// Waits until each probe has its initial push.
bool waitForPush(const QList<IpcProbe *> &probes)
{
    // Spins the event loop until the lambda holds or QTest's default timeout passes, returning
    // false on timeout. Only counts are checked, so names and order are left to the callers.
    return QTest::qWaitFor([&] {
        for (const IpcProbe *probe : probes) {
            if (probe->notifications.size() < initialPush.size())
                return false;
        }
        return true;
    });
}

// The held profiles as the link must show them: every token 0, the rest as held. Fails the test when no held
// token could have leaked.
QVariant profilesWithoutTokens(const CabinetProfiles &held)
{
    QVariantList shown;
    const QVariantList profiles = held.toVariant().toList();
    for (const QVariant &profile : profiles) {
        QVariantMap map = profile.toMap();
        // Returning a string instead of a list makes the caller's QCOMPARE against the sent
        // profile list fail, naming the cause.
        if (map.value(QStringLiteral("token")).toUInt() == 0)
            return QStringLiteral("a held profile without a token");
        // Tokens are stored as uint, so the zero is a uint too for the comparison with the
        // received params to match.
        map.insert(QStringLiteral("token"), QVariant::fromValue<uint>(0));
        shown.append(map);
    }
    return shown;
}

} // namespace

// What the desktop connections are told: the initial push, the broadcasts, and the identification notification
// that always comes on a later turn.
class tst_ServerNotifications : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void initialPush_data();
    void initialPush();
    void identificationFollowsThePush_data();
    void identificationFollowsThePush();
    void heldActivityIsPushed_data();
    void heldActivityIsPushed();
    void queueSendsOncePerConnection();
    void deletedConnectionGetsNothing();
    void selectionThenIdentification();
    void lostLinkSendsNoIdentification();
    void emptyPlanIsNotBroadcast();
    void domainsBroadcast();
    void pendingChangesReachEveryConnection();
    void settingsLockedReachesTheOthersOnly();
    void profileChangesCarryNoToken();
};

void tst_ServerNotifications::initialPush_data()
{
    // Runs the push check with settings protection both on and off.
    QTest::addColumn<bool>("isProtected");
    QTest::newRow("protected") << true;
    QTest::newRow("unprotected") << false;
}

void tst_ServerNotifications::initialPush()
{
    QFETCH(bool, isProtected);

    ServerFixture f;
    f.makeReady();
    f.setSetting(QStringLiteral("settings-protected"), isProtected);
    QVERIFY(f.server->start());
    // Right after the push, in the same turn, the identification notification is only queued.
    bool queuedOnly = false;
    // With f.d as context, this runs in the turn that accepts the connection, before any later
    // turn could drain the identification queue. It records whether the timer is pending and the
    // connection is covered, either by a send to all or by the per-connection queue.
    connect(f.d->ipcServer, &IpcServer::newConnection, f.d, [&](IpcConnection *connection) {
        queuedOnly
            = f.d->identificationTimer.isActive() && (f.d->sendToAll || f.d->identificationQueue.contains(connection));
    });
    IpcProbe probe(f.ipcPort);
    QVERIFY(waitForPush({ &probe }));
    QVERIFY(queuedOnly);
    // The full method list below includes setIdentification, so it is compared only after the
    // probe has settled.
    QVERIFY(probe.settle());
    QCOMPARE(probe.methods(), ::initialPush + QStringList { "setIdentification" });

    const QList<IpcProbe::Notification> &n = probe.notifications;
    // The settings map carries only the local proxy address, built from the fixture's proxy port.
    const QVariantMap settings { { "localproxy-addr", QStringLiteral("127.0.0.1:%1").arg(f.proxyPort) } };
    QCOMPARE(n.at(0).params, QVariantList { settings });
    // The password and the tokens stay in the service, protected or not: any local process may connect.
    QCOMPARE(n.at(2).params, (QVariantList { "user@example.com", "" }));
    QCOMPARE(n.at(3).params, QVariantList { isProtected });
    QCOMPARE(n.at(4).params, QVariantList { true });
    // setProfiles carries the held profiles with tokens zeroed, followed by 1.
    QCOMPARE(n.at(8).params, (QVariantList { profilesWithoutTokens(f.cabinet->cachedProfiles()), 1 }));
    QCOMPARE(n.at(9).params, (QVariantList { 1, true }));
    // setNetworks carries a map whose networks list holds the fixture's single network.
    const QVariantMap networks = n.at(1).params.value(0).toMap();
    QCOMPARE(networks.value(QStringLiteral("networks")).toList().size(), 1);
    // Stopping the server explicitly ends each test, before the fixture and probes go out of
    // scope.
    f.server->stop();
}

void tst_ServerNotifications::identificationFollowsThePush_data()
{
    QTest::addColumn<int>("setup"); // 0 identified, 1 identification failed, 2 nothing known
    QTest::addColumn<QString>("method");
    QTest::addColumn<QVariantList>("params");

    // Setup 0 only calls makeReady, and identification then sends (1, 1).
    QTest::newRow("identified") << 0 << "setIdentification" << QVariantList { 1, 1 };
    // A refusal of the held credentials says what happened and what to do.
    QTest::newRow("failed") << 1 << "setIdentificationError"
                            << QVariantList { 1,
                                   QVariantMap { { "code", 30 },
                                       { "message",
                                           "The account did not accept the saved password. Sign in again in "
                                           "Authentication settings." } } };
    // An empty method means nothing may follow the push.
    QTest::newRow("nothing known") << 2 << "" << QVariantList();
}

void tst_ServerNotifications::identificationFollowsThePush()
{
    QFETCH(int, setup);
    QFETCH(QString, method);
    QFETCH(QVariantList, params);

    ServerFixture f;
    if (setup == 0)
        f.makeReady();
    QVERIFY(f.server->start());
    // The failure is raised after start, and processEvents lets it be handled before the probe
    // connects, so it reaches the push's follow-up.
    if (setup == 1)
        f.cabinet->fail(30, QStringLiteral("refused"));
    QCoreApplication::processEvents();
    IpcProbe probe(f.ipcPort);
    QVERIFY(waitForPush({ &probe }));
    QVERIFY(probe.settle());
    const qsizetype pushed = ::initialPush.size();
    QCOMPARE(probe.methods().mid(0, pushed), ::initialPush);
    if (!method.isEmpty()) {
        // Exactly one notification after the push: a second identification would show up here.
        QCOMPARE(probe.notifications.size(), pushed + 1);
        QCOMPARE(probe.notifications.at(pushed).method, method);
        QCOMPARE(probe.notifications.at(pushed).params, params);
    } else {
        QCOMPARE(probe.notifications.size(), pushed);
    }
    f.server->stop();
}

void tst_ServerNotifications::heldActivityIsPushed_data()
{
    QTest::addColumn<int>("held");
    QTest::addColumn<bool>("pushed");
    // -1: no activity held for the selected profile.
    QTest::newRow("held inactive") << 0 << false;
    QTest::newRow("held active") << 1 << true;
    QTest::newRow("none held") << -1 << true;
}

void tst_ServerNotifications::heldActivityIsPushed()
{
    QFETCH(int, held);
    QFETCH(bool, pushed);

    ServerFixture f;
    // Two profiles are held and profile 1 is selected; activity data is held only for rows with
    // held >= 0.
    f.cabinet->holdProfiles(2);
    if (held >= 0)
        f.cabinet->holdProfileData(1, held == 1);
    f.cabinet->selectProfile(1);
    QVERIFY(f.server->start());
    IpcProbe probe(f.ipcPort);
    QVERIFY(waitForPush({ &probe }));
    QCOMPARE(probe.named(QStringLiteral("setProfileScheduleActivity")).at(0).params, (QVariantList { 1, pushed }));
    f.server->stop();
}

void tst_ServerNotifications::queueSendsOncePerConnection()
{
    ServerFixture f;
    f.makeReady();
    QVERIFY(f.server->start());
    // Both accepted in one turn, while a send to every connection is pending.
    f.d->queueIdentification();
    IpcProbe first(f.ipcPort);
    IpcProbe second(f.ipcPort);
    QVERIFY(waitForPush({ &first, &second }));
    QTRY_COMPARE(first.named(QStringLiteral("setIdentification")).size(), 1);
    QTRY_COMPARE(second.named(QStringLiteral("setIdentification")).size(), 1);
    QVERIFY(first.settle());
    QVERIFY(second.settle());
    // The counts are rechecked after settling, so a duplicate arriving late still fails the test.
    QCOMPARE(first.named(QStringLiteral("setIdentification")).size(), 1);
    QCOMPARE(second.named(QStringLiteral("setIdentification")).size(), 1);

    // Several requests in one turn, for one connection and for all: one notification each.
    first.clear();
    second.clear();
    const QList<IpcConnection *> connections = f.d->ipcServer->connections();
    // Two requests for connection 0, one for all, and one for connection 1, all in one turn, must
    // still yield one notification per connection.
    f.d->queueIdentification(connections.at(0));
    f.d->queueIdentification(connections.at(0));
    f.d->queueIdentification();
    f.d->queueIdentification(connections.at(1));
    QTRY_COMPARE(first.notifications.size(), 1);
    QTRY_COMPARE(second.notifications.size(), 1);
    QVERIFY(first.settle());
    QVERIFY(second.settle());
    QCOMPARE(first.notifications.size(), 1);
    QCOMPARE(second.notifications.size(), 1);
    f.server->stop();
}

void tst_ServerNotifications::deletedConnectionGetsNothing()
{
    ServerFixture f;
    f.makeReady();
    QVERIFY(f.server->start());
    IpcProbe first(f.ipcPort);
    IpcProbe second(f.ipcPort);
    QVERIFY(waitForPush({ &first, &second }));
    QTRY_COMPARE(first.named(QStringLiteral("setIdentification")).size(), 1);
    QTRY_COMPARE(second.named(QStringLiteral("setIdentification")).size(), 1);
    first.clear();

    const QList<IpcConnection *> connections = f.d->ipcServer->connections();
    f.d->queueIdentification(connections.at(0));
    f.d->queueIdentification(connections.at(1));
    // The connection is deleted after being queued. Delivery then skips it, and its probe sees the
    // link close, keeping only the identification from before the clear.
    delete connections.at(1);
    QCOMPARE(f.d->ipcServer->connections().size(), 1);
    QTRY_COMPARE(first.notifications.size(), 1);
    QVERIFY(first.settle());
    QCOMPARE(first.notifications.size(), 1);
    QTRY_VERIFY(second.isClosed());
    QCOMPARE(second.named(QStringLiteral("setIdentification")).size(), 1);
    f.server->stop();
}

void tst_ServerNotifications::selectionThenIdentification()
{
    ServerFixture f;
    f.makeReady();
    QVERIFY(f.server->start());
    IpcProbe probe(f.ipcPort);
    QVERIFY(waitForPush({ &probe }));
    QTRY_COMPARE(probe.named(QStringLiteral("setIdentification")).size(), 1);
    probe.clear();

    // Selecting profile 2 sends setSelectedProfile first, then setIdentification with (1, 2).
    // After that the server's profile token reads 102.
    QVERIFY(f.cabinet->selectProfile(2));
    QTRY_COMPARE(probe.notifications.size(), 2);
    QVERIFY(probe.settle());
    QCOMPARE(probe.notifications.size(), 2);
    QCOMPARE(probe.notifications.at(0).method, QStringLiteral("setSelectedProfile"));
    QCOMPARE(probe.notifications.at(0).params, QVariantList { 2 });
    QCOMPARE(probe.notifications.at(1).method, QStringLiteral("setIdentification"));
    QCOMPARE(probe.notifications.at(1).params, (QVariantList { 1, 2 }));
    QCOMPARE(f.server->profileToken(), 102u);
    f.server->stop();
}

void tst_ServerNotifications::lostLinkSendsNoIdentification()
{
    ServerFixture f(false);
    f.makeReady();
    QVERIFY(f.server->start());
    f.cabinet->moveToState(Cabinet::Connected);
    IpcProbe probe(f.ipcPort);
    QVERIFY(waitForPush({ &probe }));
    QTRY_COMPARE(probe.named(QStringLiteral("setIdentification")).size(), 1);
    // In this fixture setup the identification params are 0 and the cabinet's IP address as a
    // string.
    QCOMPARE(probe.named(QStringLiteral("setIdentification")).at(0).params, (QVariantList { 0, "203.0.113.7" }));
    probe.clear();

    // The IP is cleared and the link disconnected, which puts identification in NotReady. A
    // settled probe must then have received nothing, not even an empty identification.
    f.cabinet->setIp(QHostAddress());
    f.cabinet->moveToState(Cabinet::Disconnected);
    QCOMPARE(f.identification->state(), int(Identification::NotReady));
    QVERIFY(probe.settle());
    QVERIFY(probe.notifications.isEmpty());
    f.server->stop();
}

void tst_ServerNotifications::emptyPlanIsNotBroadcast()
{
    ServerFixture f;
    QVERIFY(f.server->start());
    IpcProbe probe(f.ipcPort);
    QVERIFY(waitForPush({ &probe }));
    probe.clear();
    // The userInfoChanged emitted with an empty plan must send nothing. Only the one emitted after
    // the plan is set to PRO reaches the probe, so exactly one setUserInfo arrives, carrying the
    // cached user info.
    f.cabinet->setUserPlan(QString());
    Q_EMIT f.cabinet->userInfoChanged();
    f.cabinet->setUserPlan(QStringLiteral("PRO"));
    Q_EMIT f.cabinet->userInfoChanged();
    QTRY_COMPARE(probe.notifications.size(), 1);
    QCOMPARE(probe.notifications.at(0).method, QStringLiteral("setUserInfo"));
    QCOMPARE(probe.notifications.at(0).params, QVariantList { f.cabinet->cachedUserInfo().toVariant() });
    f.server->stop();
}

void tst_ServerNotifications::domainsBroadcast()
{
    ServerFixture f;
    f.makeReady();
    // Three Black domains are held for profile 1 before start, so the broadcast list below has
    // three entries.
    f.cabinet->holdDomains(1, CabinetDomain::Black, 3);
    QVERIFY(f.server->start());
    IpcProbe first(f.ipcPort);
    IpcProbe second(f.ipcPort);
    QVERIFY(waitForPush({ &first, &second }));
    first.clear();
    second.clear();
    Q_EMIT f.cabinet->domainsChanged(1, CabinetDomain::Black);
    // The params are 1, 1 and the cached domain list; every connected probe must get the same.
    const QVariantList expected { 1, 1, f.cabinet->cachedDomains(1, CabinetDomain::Black).toVariant() };
    QCOMPARE(expected.at(2).toList().size(), 3);
    for (IpcProbe *probe : { &first, &second }) {
        QTRY_COMPARE(probe->named(QStringLiteral("setDomains")).size(), 1);
        QCOMPARE(probe->named(QStringLiteral("setDomains")).at(0).params, expected);
    }
    f.server->stop();
}

// The count of changes waiting for the account service goes to every connection when it changes, and a new
// connection finds it in its initial push.
void tst_ServerNotifications::pendingChangesReachEveryConnection()
{
    ServerFixture f;
    f.makeReady();
    QVERIFY(f.server->start());
    IpcProbe first(f.ipcPort);
    IpcProbe second(f.ipcPort);
    QVERIFY(waitForPush({ &first, &second }));
    QCOMPARE(first.named(QStringLiteral("setPendingChanges")).at(0).params, QVariantList { 0 });
    first.clear();
    second.clear();
    f.cabinet->setPendingChanges(3);
    // The same count again tells nobody anything.
    f.cabinet->setPendingChanges(3);
    for (IpcProbe *probe : { &first, &second }) {
        QTRY_COMPARE(probe->named(QStringLiteral("setPendingChanges")).size(), 1);
        QVERIFY(probe->settle());
        QCOMPARE(probe->named(QStringLiteral("setPendingChanges")).size(), 1);
        QCOMPARE(probe->named(QStringLiteral("setPendingChanges")).at(0).params, QVariantList { 3 });
    }
    // A probe connecting after the change finds 3 in its push instead of the initial 0.
    IpcProbe later(f.ipcPort);
    QVERIFY(waitForPush({ &later }));
    QCOMPARE(later.named(QStringLiteral("setPendingChanges")).at(0).params, QVariantList { 3 });
    // The drop back to 0 reaches all three connections, the late one included, as each one's last
    // setPendingChanges.
    f.cabinet->setPendingChanges(0);
    for (IpcProbe *probe : { &first, &second, &later })
        QTRY_COMPARE(probe->named(QStringLiteral("setPendingChanges")).constLast().params, QVariantList { 0 });
    f.server->stop();
}

void tst_ServerNotifications::settingsLockedReachesTheOthersOnly()
{
    ServerFixture f;
    QVERIFY(f.server->start());
    IpcProbe caller(f.ipcPort);
    IpcProbe other(f.ipcPort);
    QVERIFY(waitForPush({ &caller, &other }));
    caller.clear();
    other.clear();
    // The caller that turns protection on is not told setSettingsLocked. Only the other connection
    // is, and the setting is stored as true.
    const int id = caller.call(QStringLiteral("setSettingsProtection"), { true });
    QVERIFY(caller.waitForAnswer(id));
    QTRY_COMPARE(other.named(QStringLiteral("setSettingsLocked")).size(), 1);
    QCOMPARE(other.named(QStringLiteral("setSettingsLocked")).at(0).params, QVariantList { true });
    QVERIFY(caller.named(QStringLiteral("setSettingsLocked")).isEmpty());
    QCOMPARE(f.setting(QStringLiteral("settings-protected")).toBool(), true);
    f.server->stop();
}

void tst_ServerNotifications::profileChangesCarryNoToken()
{
    ServerFixture f;
    f.makeReady();
    QVERIFY(f.server->start());
    IpcProbe probe(f.ipcPort);
    QVERIFY(waitForPush({ &probe }));
    QVERIFY(probe.settle());
    // Notifications are counted after settling, so the first one past this index is the reaction
    // to the change below.
    const int before = int(probe.notifications.size());
    // Three profiles are held this time; the broadcast must again carry every token as 0, followed
    // by 1.
    f.cabinet->holdProfiles(3, { 1 });
    Q_EMIT f.cabinet->profilesChanged();
    QTRY_VERIFY(probe.notifications.size() > before);
    QCOMPARE(probe.notifications.at(before).method, QStringLiteral("setProfiles"));
    QCOMPARE(probe.notifications.at(before).params,
        (QVariantList { profilesWithoutTokens(f.cabinet->cachedProfiles()), 1 }));
    f.server->stop();
}

// QTEST_MAIN creates the application object and runs each private slot, with its _data rows where
// present. The moc include is needed because the Q_OBJECT class is declared in this .cpp file.
QTEST_MAIN(tst_ServerNotifications)
#include "tst_servernotifications.moc"
