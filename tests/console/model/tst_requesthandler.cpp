/*
 * Tests how notifications from the service reach the model. A fake service pushes calls by method
 * name, and the request handler passes each to a slot that updates Cabinet or ServiceStatus and
 * emits their signals. Each test starts from a model already connected on the "protected" script.
 * pushAndSettle follows each push with a setSettings marker and waits for the marker's signal, so
 * every effect of the first push has happened by then. A signal that did not fire can then be
 * asserted without an arbitrary wait.
 */
#include "consoletest.h"
#include "fakeservice.h"

#include "model/cabinet.h"
#include "model/requesthandler.h"
#include "model/servicestatus.h"

#include "velmorwire/json.h"

#include <QSignalSpy>

class tst_RequestHandler : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void init();
    void cleanup();

    void slotsInServiceOrder();
    void notifications_data();
    void notifications();
    void identificationCompletesOnce();
    void unreadableIdentificationErrorLeavesConnecting();

private:
    // Pushes one notification, then a marker, and returns once the marker has arrived: everything the first
    // one caused has happened by then.
    void pushAndSettle(const QString &method, const QVariantList &params);

    // Rebuilt by init for each test function and data row, so no state carries over between them.
    std::unique_ptr<ConsoleTest::Model> m_model;
};

void tst_RequestHandler::init()
{
    m_model = std::make_unique<ConsoleTest::Model>(ConsoleTest::script(QStringLiteral("protected")));
    // Each test begins once the connection has reached Protected, so the startup pushes are done
    // and later spies see only what the test itself pushes.
    QTRY_COMPARE(m_model->status.state(), int(ServiceStatus::Protected));
}

void tst_RequestHandler::cleanup()
{
    // The model is dropped after each test, before init builds the next one.
    m_model.reset();
}

void tst_RequestHandler::pushAndSettle(const QString &method, const QVariantList &params)
{
    // The spy is attached before either push, so the marker's signal cannot be missed; a pushed
    // method that itself emits serviceSettingsChanged would end the wait early.
    QSignalSpy marker(&m_model->status, &ServiceStatus::serviceSettingsChanged);
    m_model->service->push(method, params);
    // A setSettings call with a map of its own; its signal arriving means the earlier notification
    // has been handled.
    m_model->service->push(QStringLiteral("setSettings"), { QVariantMap { { QStringLiteral("marker"), true } } });
    QTRY_VERIFY(!marker.isEmpty());
}

// The link finds a slot by name and parameter count, in the order the meta-object declares them.
void tst_RequestHandler::slotsInServiceOrder()
{
    const QStringList expected = { "setSettings(QVariantMap)", "setSystemInfo(QVariant)", "setCategories(QVariant)",
        "setIdentification(quint32,QVariant)", "setIdentificationError(quint32,QVariant)",
        "setCredentials(QString,QString)", "setUserInfo(QVariantMap)", "setProfiles(QVariantList,quint32)",
        "setSelectedProfile(quint32)", "setProfileScheduleActivity(quint32,bool)", "setNetworks(QVariantMap)",
        "setSettingsLocked(bool)", "setGlobalFiltering(bool)", "setNetworkProtection(QString,bool)",
        "setUserFilter(quint32,QVariantList)", "setDomains(quint32,int,QVariantList)", "setPendingChanges(quint32)" };
    // methodOffset skips QObject's methods, so every method RequestHandler declares, signals and
    // invokables included, must appear here and in this order.
    const QMetaObject &meta = RequestHandler::staticMetaObject;
    QStringList found;
    for (int i = meta.methodOffset(); i < meta.methodCount(); ++i)
        found.append(QString::fromLatin1(meta.method(i).methodSignature())
                         .replace(QLatin1String("uint"), QLatin1String("quint32")));
    QCOMPARE(found, expected);
}

void tst_RequestHandler::notifications_data()
{
    // params holds the JSON text of the parameter list, and receiver picks ServiceStatus for
    // "status" and Cabinet otherwise. count is how often signal must fire once the push settles,
    // and check names an extra assertion in notifications, empty for none.
    QTest::addColumn<QString>("method");
    QTest::addColumn<QString>("params");
    QTest::addColumn<QString>("receiver");
    QTest::addColumn<QByteArray>("signal");
    QTest::addColumn<int>("count");
    QTest::addColumn<QString>("check");

    const QByteArray none;
    // services maps names to addresses; the systemInfo check reads back the "main" entry.
    QTest::newRow("setSystemInfo") << "setSystemInfo"
                                   << "[{\"features\":[],\"services\":{\"main\":\"192.0.2.9\"}}]"
                                   << "cabinet" << QByteArray(SIGNAL(systemInfoChanged())) << 1 << "systemInfo";
    // Malformed payloads are dropped without a signal, while rows named "passes on" still emit
    // once although their data is incomplete.
    QTest::newRow("setSystemInfo malformed") << "setSystemInfo"
                                             << "[{\"features\":5}]"
                                             << "cabinet" << QByteArray(SIGNAL(systemInfoChanged())) << 0 << QString();
    QTest::newRow("setCategories") << "setCategories"
                                   << "[[{\"items\":[{\"id\":9,\"title\":\"Games\"}],\"title\":\"Fun\"}]]"
                                   << "cabinet" << QByteArray(SIGNAL(categoriesUpdated())) << 1 << "categories";
    QTest::newRow("setCategories malformed") << "setCategories"
                                             << "[7]"
                                             << "cabinet" << QByteArray(SIGNAL(categoriesUpdated())) << 0 << QString();
    // The first parameter selects the mode: 0 identifies by the IP address given second, while 1
    // is token mode, after which the byToken check expects profile 1 selected.
    QTest::newRow("setIdentification by ip")
        << "setIdentification"
        << "[0,\"192.0.2.7\"]"
        << "cabinet" << QByteArray(SIGNAL(identificationStateChanged())) << 1 << "byIp";
    QTest::newRow("setIdentification by token")
        << "setIdentification"
        << "[1,1]"
        << "cabinet" << QByteArray(SIGNAL(identificationStateChanged())) << 1 << "byToken";
    // A code and message map sets the cabinet's last error and moves the status to
    // IdentificationFailed.
    QTest::newRow("setIdentificationError") << "setIdentificationError"
                                            << "[1,{\"code\":31,\"message\":\"down\"}]"
                                            << "cabinet" << QByteArray(SIGNAL(error())) << 1 << "identificationError";
    QTest::newRow("setCredentials") << "setCredentials"
                                    << "[\"someone\",\"pw\"]"
                                    << "cabinet" << QByteArray(SIGNAL(credentialsUpdated(QString, QString))) << 1
                                    << "credentials";
    QTest::newRow("setUserInfo") << "setUserInfo"
                                 << "[{\"features\":{},\"plan\":{\"code\":\"PRO\",\"name\":\"Pro\"},\"tz\":3}]"
                                 << "cabinet" << QByteArray(SIGNAL(userInfoChanged())) << 1 << "userInfo";
    QTest::newRow("setUserInfo malformed passes on")
        << "setUserInfo"
        << "[{\"tz\":3}]"
        << "cabinet" << QByteArray(SIGNAL(userInfoChanged())) << 1 << QString();
    // A full profile list with selected id 5 replaces the profiles, so the profiles check expects
    // 5 as the only key and as the selection.
    QTest::newRow("setProfiles")
        << "setProfiles"
        << "[[{\"default\":true,\"id\":5,\"is_schedule_enabled\":false,\"name\":\"Only\",\"token\":55}],5]"
        << "cabinet" << QByteArray(SIGNAL(profilesChanged())) << 1 << "profiles";
    QTest::newRow("setProfiles malformed passes on")
        << "setProfiles"
        << "[[{\"id\":5}],5]"
        << "cabinet" << QByteArray(SIGNAL(profilesChanged())) << 1 << QString();
    QTest::newRow("setSelectedProfile") << "setSelectedProfile"
                                        << "[1]"
                                        << "cabinet" << QByteArray(SIGNAL(profilesChanged())) << 1 << "selected";
    // A schedule change is reported as an identification change; afterwards the current profile
    // name is "Home".
    QTest::newRow("setProfileScheduleActivity")
        << "setProfileScheduleActivity"
        << "[2,false]"
        << "cabinet" << QByteArray(SIGNAL(identificationStateChanged())) << 1 << "activity";
    QTest::newRow("setNetworks") << "setNetworks"
                                 << "[{\"defaultRouteId\":\"\",\"networks\":[]}]"
                                 << "status" << QByteArray(SIGNAL(networksUpdated())) << 1 << "noNetworks";
    QTest::newRow("setSettingsLocked") << "setSettingsLocked"
                                       << "[true]"
                                       << "status" << QByteArray(SIGNAL(settingsLockUpdated(bool))) << 1 << QString();
    // Filtering is already on after init, so repeating true still emits once but must leave the
    // state unchanged.
    QTest::newRow("setGlobalFiltering repeated")
        << "setGlobalFiltering"
        << "[true]"
        << "status" << QByteArray(SIGNAL(globalFilteringChanged())) << 1 << "noStateChange";
    QTest::newRow("setGlobalFiltering off")
        << "setGlobalFiltering"
        << "[false]"
        << "status" << QByteArray(SIGNAL(globalFilteringChanged())) << 1 << "filteringOff";
    QTest::newRow("setNetworkProtection")
        << "setNetworkProtection"
        << "[\"wlan0\",true]"
        << "status" << QByteArray(SIGNAL(protectionUpdated(QString, bool))) << 1 << "wlanProtected";
    // An interface name the status does not know yields no signal.
    QTest::newRow("setNetworkProtection unknown")
        << "setNetworkProtection"
        << "[\"nope\",true]"
        << "status" << QByteArray(SIGNAL(protectionUpdated(QString, bool))) << 0 << QString();
    QTest::newRow("setUserFilter") << "setUserFilter"
                                   << "[2,[3,4]]"
                                   << "cabinet" << QByteArray(SIGNAL(userFilterUpdated(quint32))) << 1 << "userFilter";
    // A filter holding 0 is refused without a signal.
    QTest::newRow("setUserFilter malformed")
        << "setUserFilter"
        << "[2,[0]]"
        << "cabinet" << QByteArray(SIGNAL(userFilterUpdated(quint32))) << 0 << QString();
    // The second parameter picks the list: type 1 updates the blacklist, type 3 with an empty list
    // emits no whitelist signal, and type 2's entry "x" is refused.
    QTest::newRow("setDomains") << "setDomains"
                                << "[2,1,[{\"domain\":\"x.example\",\"id\":4}]]"
                                << "cabinet" << QByteArray(SIGNAL(blackListUpdated(quint32))) << 1 << "blackList";
    QTest::newRow("setDomains type 3") << "setDomains"
                                       << "[2,3,[]]"
                                       << "cabinet" << QByteArray(SIGNAL(whiteListUpdated(quint32))) << 0 << QString();
    QTest::newRow("setDomains malformed")
        << "setDomains"
        << "[2,2,[{\"domain\":\"x\",\"id\":4}]]"
        << "cabinet" << QByteArray(SIGNAL(aliasListUpdated(quint32))) << 0 << QString();
    QTest::newRow("setPendingChanges") << "setPendingChanges"
                                       << "[3]"
                                       << "cabinet" << QByteArray(SIGNAL(pendingChangesChanged())) << 1 << "pending";
    // Pending changes stay at 0 through init, so pushing 0 emits nothing; a negative count is
    // refused.
    QTest::newRow("setPendingChanges unchanged")
        << "setPendingChanges"
        << "[0]"
        << "cabinet" << QByteArray(SIGNAL(pendingChangesChanged())) << 0 << QString();
    QTest::newRow("setPendingChanges negative refused")
        << "setPendingChanges"
        << "[-1]"
        << "cabinet" << QByteArray(SIGNAL(pendingChangesChanged())) << 0 << QString();
    // Parameters are matched by type too: a string where setSelectedProfile takes a number leads
    // to no call.
    QTest::newRow("wrong parameter type refused")
        << "setSelectedProfile"
        << "[\"1\"]"
        << "cabinet" << QByteArray(SIGNAL(profilesChanged())) << 0 << QString();
    Q_UNUSED(none);
}

void tst_RequestHandler::notifications()
{
    QFETCH(QString, method);
    QFETCH(QString, params);
    QFETCH(QString, receiver);
    QFETCH(QByteArray, signal);
    QFETCH(int, count);
    QFETCH(QString, check);

    Cabinet *cabinet = &m_model->cabinet;
    // Any receiver other than "status" means the cabinet.
    QObject *target = receiver == QLatin1String("status") ? static_cast<QObject *>(&m_model->status) : cabinet;
    QSignalSpy spy(target, signal.constData());
    // State changes are spied on for the noStateChange check.
    QSignalSpy states(&m_model->status, &ServiceStatus::stateChanged);
    pushAndSettle(method, Velmor::Json::parse(params).toList());
    // Counted after settling, so a count of 0 means the push was handled and emitted nothing, not
    // that it was still pending.
    QCOMPARE(int(spy.size()), count);

    if (check == QLatin1String("systemInfo")) {
        QCOMPARE(cabinet->systemInfo().services.value(QStringLiteral("main")).toString(), QStringLiteral("192.0.2.9"));
    } else if (check == QLatin1String("categories")) {
        QCOMPARE(cabinet->cachedCategories().first().title, QStringLiteral("Fun"));
    } else if (check == QLatin1String("byIp")) {
        QVERIFY(cabinet->isIdentified());
        QVERIFY(!cabinet->isTokenMode());
        QCOMPARE(cabinet->ipAddress(), QStringLiteral("192.0.2.7"));
    } else if (check == QLatin1String("byToken")) {
        QVERIFY(cabinet->isTokenMode());
        QCOMPARE(cabinet->selectedProfileId(), 1u);
    } else if (check == QLatin1String("identificationError")) {
        QVERIFY(!cabinet->isIdentified());
        QCOMPARE(cabinet->lastError().code(), 31u);
        QCOMPARE(m_model->status.state(), int(ServiceStatus::IdentificationFailed));
    } else if (check == QLatin1String("credentials")) {
        QCOMPARE(spy.first().at(0).toString(), QStringLiteral("someone"));
        QCOMPARE(spy.first().at(1).toString(), QStringLiteral("pw"));
    } else if (check == QLatin1String("userInfo")) {
        QCOMPARE(cabinet->userInfo().planCode, QStringLiteral("PRO"));
    } else if (check == QLatin1String("profiles")) {
        QCOMPARE(cabinet->profiles().keys(), QList<quint32> { 5 });
        QCOMPARE(cabinet->selectedProfileId(), 5u);
    } else if (check == QLatin1String("selected")) {
        QCOMPARE(cabinet->selectedProfileId(), 1u);
    } else if (check == QLatin1String("activity")) {
        QCOMPARE(cabinet->currentProfileName(), QStringLiteral("Home"));
    } else if (check == QLatin1String("noNetworks")) {
        QCOMPARE(m_model->status.state(), int(ServiceStatus::NoNetworks));
    } else if (check == QLatin1String("noStateChange")) {
        QCOMPARE(states.size(), 0);
    } else if (check == QLatin1String("filteringOff")) {
        QCOMPARE(m_model->status.state(), int(ServiceStatus::FilteringOff));
        QVERIFY(!m_model->status.isGlobalFilteringEnabled());
    } else if (check == QLatin1String("wlanProtected")) {
        // The script's second network must now be marked protected, and the signal must name
        // wlan0.
        QVERIFY(m_model->status.networks().networks.at(1).isProtected);
        QCOMPARE(spy.first().at(0).toString(), QStringLiteral("wlan0"));
    } else if (check == QLatin1String("userFilter")) {
        QVERIFY(cabinet->cachedUserFilter(2).contains(4));
    } else if (check == QLatin1String("pending")) {
        QCOMPARE(cabinet->pendingChanges(), 3u);
    } else if (check == QLatin1String("blackList")) {
        // Profile 2's type 1 list must now start with the pushed domain.
        QCOMPARE(cabinet->cachedDomains(2, 1).first().domain, QStringLiteral("x.example"));
    }
}

void tst_RequestHandler::identificationCompletesOnce()
{
    // init has already seen the connection complete. A later identification updates the cabinet
    // once but must not complete the connection a second time.
    QSignalSpy completed(&m_model->status, &ServiceStatus::connectionComplete);
    QSignalSpy identification(&m_model->cabinet, &Cabinet::identificationStateChanged);
    pushAndSettle(QStringLiteral("setIdentification"), { 0, QStringLiteral("192.0.2.1") });
    QCOMPARE(identification.size(), 1);
    QCOMPARE(completed.size(), 0);
}

// A connection whose identification error carries a map that does not parse still completes: the status
// leaves "Connecting to service..".
void tst_RequestHandler::unreadableIdentificationErrorLeavesConnecting()
{
    // The init model is dropped so the new script's startup is observed from its beginning.
    m_model.reset();
    QVariantMap script = ConsoleTest::withPush(
        ConsoleTest::script(QStringLiteral("protected")), QStringLiteral("setIdentification"), QVariant());
    QVariantList push = script.value(QStringLiteral("push")).toList();
    // An identification error is added whose payload is a string where a map belongs.
    push.append(QVariant(
        QVariantList { QStringLiteral("setIdentificationError"), QVariantList { 1, QStringLiteral("garbage") } }));
    script.insert(QStringLiteral("push"), push);
    m_model = std::make_unique<ConsoleTest::Model>(script);
    // The spy is attached after construction, so the wait relies on the pushes arriving later
    // through the event loop.
    QSignalSpy completed(&m_model->status, &ServiceStatus::connectionComplete);
    QTRY_COMPARE(completed.size(), 1);
    QCOMPARE(m_model->status.state(), int(ServiceStatus::IdentificationFailed));
    // The status text must be the failure one, so the status has left the connecting text.
    QCOMPARE(m_model->status.stateText(), QStringLiteral("Identification failed!"));
}

CONSOLE_TEST_MAIN(tst_RequestHandler)
#include "tst_requesthandler.moc"
