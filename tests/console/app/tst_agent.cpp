/*
 * Qt Test cases for Agent. Each starts a ConsoleTest::Desktop on a FakeService driven by a script,
 * then checks the messages the agent sends, the states its ServiceStatus reaches, the balloons it
 * emits and what it stores. m_desktop holds one desktop per test, and cleanup drops it so every
 * row starts fresh. Agent and service talk through the event loop, so most checks wait with QTRY_
 * macros. Cases that swap a global hook, such as the request manager's clock or the Qt message
 * handler, put it back before they return.
 */
#include "consoletest.h"
#include "fakeservice.h"
#include "mainwindowtest.h"

#include "app/agent.h"
#include "app/systemtrayicon.h"
#include "mainwindow/mainwidget.h"
#include "model/autostart.h"
#include "model/cabinet.h"
#include "model/serviceconnector.h"

#include "platform/registry.h"
#include "velmorwire/json.h"
#include "velmorwire/jsonrpccall.h"
#include "velmorwire/requestmanager_p.h"

#include <QMenu>
#include <QScopeGuard>
#include <QSettings>
#include <QSignalSpy>
#include <QTimer>

// Each _data slot feeds the rows of the test of the same name.
class tst_Agent : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void cleanup();

    void geometryBand_data();
    void geometryBand();
    void firstStart_data();
    void firstStart();
    void laterStartProtectsNothing();
    void refusedProtectionRevertsRow();
    void missingDnsAsksForAddresses_data();
    void missingDnsAsksForAddresses();
    void everyConnectionCompletesAnew();
    void globalFilteringCalls();
    void activateMainWidgetToggles();
    void balloonTitles_data();
    void balloonTitles();
    void balloonTextIsPlain_data();
    void balloonTextIsPlain();
    void passwordReachesNoOutput_data();
    void passwordReachesNoOutput();
    void quitRequestsQuit_data();
    void quitRequestsQuit();

private:
    // Owned for the length of one test; cleanup resets it before the next one starts.
    std::unique_ptr<ConsoleTest::Desktop> m_desktop;
};

namespace {

// Clock handed to the request manager in the typed-name row; moving fakeNow forward passes a
// call's deadline without waiting in real time.
qint64 fakeNow = 0;
qint64 fakeClock()
{
    return fakeNow;
}

// The "protected" script with an extra setNetworks push carrying the parsed networks JSON.
QVariantMap networksScript(const QString &networksJson)
{
    return ConsoleTest::withPush(ConsoleTest::script(QStringLiteral("protected")), QStringLiteral("setNetworks"),
        QVariantList { Velmor::Json::parse(networksJson) });
}

// Two networks: eth0 is the default route, listed first and unprotected, and wlan0 comes second.
const char twoNetworks[] = "{\"defaultRouteId\":\"eth0\",\"networks\":[{\"id\":\"eth0\",\"name\":\"Wired\"},"
                           "{\"id\":\"wlan0\",\"name\":\"Wireless\"}]}";

} // namespace

void tst_Agent::cleanup()
{
    m_desktop.reset();
}

void tst_Agent::geometryBand_data()
{
    // The used column says whether geometryFits accepts the stored rectangle within the 1000x800
    // area.
    QTest::addColumn<QRect>("stored");
    QTest::addColumn<bool>("used");
    // The available area is 0,0 1000x800: the window must stay within x 5..994 and y 20..779.
    QTest::newRow("inside") << QRect(100, 100, 400, 300) << true;
    // QRect from two points is inclusive, so the corners 5,20 and 994,779 sit exactly on the band
    // limits and still fit.
    QTest::newRow("touching every band") << QRect(QPoint(5, 20), QPoint(994, 779)) << true;
    // Its top at y 19 is one pixel above the lowest allowed y of 20.
    QTest::newRow("into the top band") << QRect(100, 19, 400, 300) << false;
    // Its bottom at 780 is one pixel past 779.
    QTest::newRow("into the bottom band") << QRect(QPoint(100, 500), QPoint(500, 780)) << false;
    QTest::newRow("into the left band") << QRect(4, 100, 400, 300) << false;
    // Its right edge at 995 is one pixel past 994.
    QTest::newRow("into the right band") << QRect(QPoint(600, 100), QPoint(995, 300)) << false;
    // Top-left lies after bottom-right, so the rectangle is invalid and is refused even though
    // both corners lie inside.
    QTest::newRow("invalid") << QRect(QPoint(500, 500), QPoint(100, 100)) << false;
}

void tst_Agent::geometryBand()
{
    QFETCH(QRect, stored);
    QFETCH(bool, used);
    QCOMPARE(Agent::geometryFits(stored, QRect(0, 0, 1000, 800)), used);
}

void tst_Agent::firstStart_data()
{
    QTest::addColumn<QString>("networks");
    QTest::addColumn<QStringList>("protectedIds");
    // Taken together, the rows say: only the default route is protected when it comes first and is
    // unprotected; otherwise every network is; with no networks, none is.
    QTest::newRow("default route first, unprotected: only it")
        << QString::fromLatin1(twoNetworks) << QStringList { "eth0" };
    QTest::newRow("default route first, protected: all")
        << "{\"defaultRouteId\":\"eth0\",\"networks\":[{\"id\":\"eth0\",\"name\":\"W\",\"protected\":true},"
           "{\"id\":\"wlan0\",\"name\":\"X\"}]}"
        << QStringList { "eth0", "wlan0" };
    QTest::newRow("first is not the default route: all")
        << "{\"defaultRouteId\":\"wlan0\",\"networks\":[{\"id\":\"eth0\",\"name\":\"W\"},{\"id\":\"wlan0\",\"name\":"
           "\"X\"}]}"
        << QStringList { "eth0", "wlan0" };
    QTest::newRow("no networks: nothing") << "{\"defaultRouteId\":\"\",\"networks\":[]}" << QStringList();
}

void tst_Agent::firstStart()
{
    QFETCH(QString, networks);
    QFETCH(QStringList, protectedIds);
    // Built without the second argument, unlike laterStartProtectsNothing, so this desktop sets
    // the first-start effects checked below.
    m_desktop = std::make_unique<ConsoleTest::Desktop>(networksScript(networks));
    Agent *agent = m_desktop->agent.get();
    FakeService *service = m_desktop->service.get();
    QSignalSpy updated(agent->status(), &ServiceStatus::networksUpdated);
    // Waits for the networks push to land before counting protection requests.
    QTRY_COMPARE(updated.size(), 1);
    QTRY_COMPARE(service->messages(QStringLiteral("setNetworkProtection")).size(), protectedIds.size());
    QStringList sent;
    for (const FakeService::Message &message : service->messages(QStringLiteral("setNetworkProtection"))) {
        // Each request must be a call with an id, not a notification, with params of the network
        // id, true and an empty address list.
        QVERIFY(!message.isNotification());
        sent.append(message.params.value(0).toString());
        QCOMPARE(message.paramsText, QStringLiteral("[\"%1\",true,[]]").arg(sent.last()));
    }
    QCOMPARE(sent, protectedIds);

    // Only the very first networks are protected: a network that shows up later is left alone.
    service->clearMessages();
    service->push(QStringLiteral("setNetworks"), { Velmor::Json::parse(QString::fromLatin1(twoNetworks)) });
    QTRY_COMPARE(updated.size(), 2);
    // Protection for the second push would be sent before this later setSettingsProtection
    // message. Its arrival therefore shows that no further setNetworkProtection went out.
    agent->status()->setSettingsProtection(false);
    QTRY_COMPARE(service->messages(QStringLiteral("setSettingsProtection")).size(), 1);
    QCOMPARE(service->messages(QStringLiteral("setNetworkProtection")).size(), 0);

    const QSettings settings;
    // After the first start, firststart is stored as false.
    QCOMPARE(settings.value(QStringLiteral("firststart")).toBool(), false);
    Velmor::Platform::Registry::Value value;
    // queryValue returns 0 when the per-user Run registry entry exists. The entry holds the quoted
    // program path followed by -h.
    QCOMPARE(Velmor::Platform::Registry::queryValue(
                 QStringLiteral("HKEY_CURRENT_USER\\Software\\Microsoft\\Windows\\CurrentVersion\\Run"),
                 QStringLiteral("Velmor Agent"), &value),
        0u);
    QCOMPARE(value.text, QLatin1Char('"') + QCoreApplication::applicationFilePath() + QLatin1String("\" -h"));
    QVERIFY(isAutostartEnabled());
    // Switching autostart off here also matters for laterStartProtectsNothing, which runs next and
    // expects it off.
    setAutostartEnabled(false);
    QVERIFY(!isAutostartEnabled());
}

void tst_Agent::laterStartProtectsNothing()
{
    // Passing true gives a later start: the state settles at NothingProtected, with no protection
    // request and autostart off.
    m_desktop = std::make_unique<ConsoleTest::Desktop>(networksScript(QString::fromLatin1(twoNetworks)), true);
    QTRY_COMPARE(m_desktop->agent->status()->state(), int(ServiceStatus::NothingProtected));
    QVERIFY(!isAutostartEnabled());
    QCOMPARE(m_desktop->service->messages(QStringLiteral("setNetworkProtection")).size(), 0);
}

void tst_Agent::refusedProtectionRevertsRow()
{
    m_desktop = std::make_unique<ConsoleTest::Desktop>(ConsoleTest::script(QStringLiteral("protected")), true);
    Agent *agent = m_desktop->agent.get();
    QTRY_COMPARE(agent->status()->state(), int(ServiceStatus::Protected));
    // From here on, the service answers setNetworkProtection with an error.
    m_desktop->service->setAnswer(QStringLiteral("setNetworkProtection"),
        QVariantMap { { QStringLiteral("error"),
            QVariantMap {
                { QStringLiteral("code"), 5 }, { QStringLiteral("message"), QStringLiteral("Access denied") } } } });
    QSignalSpy rows(agent->status(), &ServiceStatus::protectionUpdated);
    agent->status()->setNetworkProtection(QStringLiteral("wlan0"), true, Velmor::HostList());
    QTRY_COMPARE(rows.size(), 1);
    // The refused row is reported back as unprotected, and the agent's copy of the second network
    // keeps isProtected false.
    QCOMPARE(rows.first().at(0).toString(), QStringLiteral("wlan0"));
    QCOMPARE(rows.first().at(1).toBool(), false);
    QVERIFY(!agent->status()->networks().networks.at(1).isProtected);

    // Success sets the flag in the Agent's copy at once.
    m_desktop->service->setAnswer(QStringLiteral("setNetworkProtection"), QVariantMap());
    agent->status()->setNetworkProtection(QStringLiteral("eth0"), false, Velmor::HostList());
    QTRY_COMPARE(rows.size(), 2);
    QCOMPARE(rows.last().at(1).toBool(), false);
    QTRY_COMPARE(agent->status()->state(), int(ServiceStatus::NothingProtected));
}

void tst_Agent::missingDnsAsksForAddresses_data()
{
    QTest::addColumn<QStringList>("typed");
    QTest::addColumn<QString>("retry");
    QTest::newRow("one address") << QStringList { "10.0.0.1" } << "[\"eth0\",true,[\"10.0.0.1\"]]";
    QTest::newRow("two addresses") << QStringList { "10.0.0.1", "10.0.0.2" }
                                   << "[\"eth0\",true,[\"10.0.0.1\",\"10.0.0.2\"]]";
    QTest::newRow("cancel") << QStringList() << QString();
}

void tst_Agent::missingDnsAsksForAddresses()
{
    QFETCH(QStringList, typed);
    QFETCH(QString, retry);
    QVariantMap script = networksScript(QString::fromLatin1(twoNetworks));
    QVariantMap answers = script.value(QStringLiteral("answers")).toMap();
    // A list of answers: the first call gets the error, the retry gets the empty success map.
    answers.insert(QStringLiteral("setNetworkProtection"),
        QVariantList { QVariantMap { { QStringLiteral("error"),
                           QVariantMap { { QStringLiteral("code"), 4 },
                               { QStringLiteral("message"), QStringLiteral("DHCP Unavailable") } } } },
            QVariantMap() });
    script.insert(QStringLiteral("answers"), answers);
    m_desktop = std::make_unique<ConsoleTest::Desktop>(script);
    Agent *agent = m_desktop->agent.get();
    FakeService *service = m_desktop->service.get();
    QSignalSpy rows(agent->status(), &ServiceStatus::protectionUpdated);

    MainWindowTest::AddressDialogAnswer answer;
    // Types the row's addresses into the dialog the error brings up, or cancels it when the list
    // is empty, and records whether OK started disabled and became enabled once filled.
    MainWindowTest::answerNextAddressDialog(typed, &answer, agent);
    QTRY_VERIFY(answer.seen);
    QVERIFY(answer.okDisabledAtFirst);
    QCOMPARE(answer.okEnabledWhenFilled, !typed.isEmpty());
    // On cancel there is no retry: the row is reported unprotected after the single call.
    if (retry.isEmpty()) {
        QTRY_COMPARE(rows.size(), 1);
        QCOMPARE(rows.first().at(1).toBool(), false);
        QCOMPARE(service->messages(QStringLiteral("setNetworkProtection")).size(), 1);
        QCOMPARE(agent->status()->state(), int(ServiceStatus::NothingProtected));
        return;
    }
    // The retry carries the typed addresses as its third parameter.
    QTRY_COMPARE(service->messages(QStringLiteral("setNetworkProtection")).size(), 2);
    QCOMPARE(service->messages(QStringLiteral("setNetworkProtection")).last().paramsText, retry);
    QTRY_COMPARE(rows.size(), 1);
    QCOMPARE(rows.first().at(1).toBool(), true);
    QTRY_COMPARE(agent->status()->state(), int(ServiceStatus::Protected));
}

// The second connection's push lacks the identification: the Agent must wait for it again, not keep the
// first connection's completeness.
void tst_Agent::everyConnectionCompletesAnew()
{
    m_desktop = std::make_unique<ConsoleTest::Desktop>(ConsoleTest::script(QStringLiteral("protected")));
    Agent *agent = m_desktop->agent.get();
    FakeService *service = m_desktop->service.get();
    QTRY_COMPARE(agent->status()->state(), int(ServiceStatus::Protected));
    service->stop();
    QTRY_COMPARE(agent->status()->state(), int(ServiceStatus::ServiceUnreachable));
    // The new script pushes a null setIdentification, so the new connection lacks the
    // identification.
    service->setScript(ConsoleTest::withPush(
        ConsoleTest::script(QStringLiteral("protected")), QStringLiteral("setIdentification"), QVariant()));
    QVERIFY(service->listen());
    // Calls the reconnect timer's slot directly rather than waiting for the timer.
    agent->connector()->timer_reconnectToService();
    QTRY_COMPARE(agent->connector()->state(), ServiceConnector::Connected);
    // A profilesChanged signal shows that the new connection's data arrived, yet the state must
    // stay Connecting until the identification comes.
    QSignalSpy profiles(agent->cabinet(), &Cabinet::profilesChanged);
    QTRY_COMPARE(profiles.size(), 1);
    QCOMPARE(agent->status()->state(), int(ServiceStatus::Connecting));
    QVERIFY(!agent->status()->isConnectionComplete());
    service->push(QStringLiteral("setIdentification"), { 1, 2 });
    QTRY_COMPARE(agent->status()->state(), int(ServiceStatus::Protected));
}

void tst_Agent::globalFilteringCalls()
{
    m_desktop = std::make_unique<ConsoleTest::Desktop>(ConsoleTest::script(QStringLiteral("protected")));
    Agent *agent = m_desktop->agent.get();
    FakeService *service = m_desktop->service.get();
    QTRY_COMPARE(agent->status()->state(), int(ServiceStatus::Protected));
    // Sent as a notification with params [false,30]; turnOnGlobalFiltering then sends [true,0].
    agent->status()->setGlobalFiltering(false, 30);
    QTRY_COMPARE(agent->status()->state(), int(ServiceStatus::FilteringOff));
    agent->status()->turnOnGlobalFiltering();
    QTRY_COMPARE(agent->status()->state(), int(ServiceStatus::Protected));
    // Its arrival marks that both earlier filtering messages have reached the service before they
    // are counted.
    agent->status()->setSettingsProtection(true);
    QTRY_COMPARE(service->messages(QStringLiteral("setSettingsProtection")).size(), 1);
    const QList<FakeService::Message> filtering = service->messages(QStringLiteral("setGlobalFiltering"));
    QCOMPARE(filtering.size(), 2);
    QCOMPARE(filtering.at(0).paramsText, QStringLiteral("[false,30]"));
    QVERIFY(filtering.at(0).isNotification());
    QCOMPARE(filtering.at(1).paramsText, QStringLiteral("[true,0]"));
    QCOMPARE(service->messages(QStringLiteral("setSettingsProtection")).first().paramsText, QStringLiteral("[true]"));
}

void tst_Agent::activateMainWidgetToggles()
{
    m_desktop = std::make_unique<ConsoleTest::Desktop>(ConsoleTest::script(QStringLiteral("protected")));
    Agent *agent = m_desktop->agent.get();
    FakeService *service = m_desktop->service.get();
    QTRY_COMPARE(agent->status()->state(), int(ServiceStatus::Protected));
    MainWidget *window = agent->mainWidget();
    // Without true the window is shown at start, so the first activation hides it.
    QVERIFY(window->isVisible());
    agent->activateMainWidget();
    QVERIFY(!window->isVisible());
    agent->activateMainWidget();
    QVERIFY(window->isVisible());
    // Showing the window sends one updateProfiles notification.
    QTRY_COMPARE(service->messages(QStringLiteral("updateProfiles")).size(), 1);
    QVERIFY(service->messages(QStringLiteral("updateProfiles")).first().isNotification());
    // A minimized window still counts as visible to activateMainWidget, so activating hides it.
    window->showMinimized();
    agent->activateMainWidget();
    QVERIFY(!window->isVisible());
}

void tst_Agent::balloonTitles_data()
{
    QTest::addColumn<int>("kind");
    QTest::addColumn<QString>("title");
    QTest::addColumn<QString>("shownTitle");
    QTest::addColumn<int>("icon");
    // An empty title takes the default for its icon; a given title is kept.
    QTest::newRow("information, default") << 0 << QString() << "Velmor Agent" << int(QSystemTrayIcon::Information);
    QTest::newRow("error, default") << 1 << QString() << "Error!" << int(QSystemTrayIcon::Critical);
    QTest::newRow("warning, default") << 2 << QString() << "Warning!" << int(QSystemTrayIcon::Warning);
    QTest::newRow("error, own title") << 1 << "Mine"
                                      << "Mine" << int(QSystemTrayIcon::Critical);
    // What the model and the window report reaches the tray the same way.
    QTest::newRow("account model's error") << 3 << "Mine"
                                           << "Mine" << int(QSystemTrayIcon::Critical);
    QTest::newRow("link's error") << 4 << "Mine"
                                  << "Mine" << int(QSystemTrayIcon::Critical);
    QTest::newRow("window's information") << 5 << QString() << "Velmor Agent" << int(QSystemTrayIcon::Information);
    QTest::newRow("window's warning") << 6 << QString() << "Warning!" << int(QSystemTrayIcon::Warning);
}

void tst_Agent::balloonTitles()
{
    QFETCH(int, kind);
    QFETCH(QString, title);
    QFETCH(QString, shownTitle);
    QFETCH(int, icon);
    m_desktop = std::make_unique<ConsoleTest::Desktop>(ConsoleTest::script(QStringLiteral("protected")));
    Agent *agent = m_desktop->agent.get();
    QSignalSpy shown(agent, &Agent::messageShown);
    const QString text = QStringLiteral("text");
    // kind picks the path. Kinds 0–2 call the agent directly, and kinds 3–6 emit the signals the
    // cabinet, connector and main widget report through. The window's signals carry no title.
    if (kind == 0)
        agent->showInformation(text, title);
    else if (kind == 1)
        agent->showError(text, title);
    else if (kind == 2)
        agent->showWarning(text, title);
    else if (kind == 3)
        Q_EMIT agent->cabinet()->errorOccurred(text, title);
    else if (kind == 4)
        Q_EMIT agent->connector()->errorOccurred(text, title);
    else if (kind == 5)
        Q_EMIT agent->mainWidget()->informationToShow(text);
    else
        Q_EMIT agent->mainWidget()->warningToShow(text);
    // Checked without waiting, so messageShown is emitted during the call or emit above.
    QCOMPARE(shown.size(), 1);
    QCOMPARE(int(shown.first().at(0).value<QSystemTrayIcon::MessageIcon>()), icon);
    QCOMPARE(shown.first().at(1).toString(), shownTitle);
    QCOMPARE(shown.first().at(2).toString(), text);
}

void tst_Agent::balloonTextIsPlain_data()
{
    QTest::addColumn<QString>("source");
    QTest::addColumn<QString>("text"); // as handed to the tray

    // Escaping turns < and > into &lt; and &gt; and & into &amp;; the double quotes stay as they
    // are.
    const QString plain
        = QStringLiteral("&lt;a href=\"https://x.example\"&gt;Update&lt;/a&gt; &amp; &lt;b&gt;now&lt;/b&gt;");
    QTest::newRow("the service's message") << "service" << plain;
    // The account message gets a fixed prefix; a typed name is quoted and followed by the timeout
    // reason.
    QTest::newRow("the account service's message") << "account"
                                                   << "Failed to connect to cabinet: " + plain;
    QTest::newRow("a typed name") << "typed"
                                  << "\"" + plain + "\" was not added: Network timeout";
}

// A desktop notification's body is read as markup: the service's and the account's messages and a name the user
// typed reach the tray escaped, and show as they were written.
void tst_Agent::balloonTextIsPlain()
{
    QFETCH(QString, source);
    QFETCH(QString, text);
    const QString written = QStringLiteral("<a href=\"https://x.example\">Update</a> & <b>now</b>");
    m_desktop = std::make_unique<ConsoleTest::Desktop>(ConsoleTest::script(QStringLiteral("protected")), true);
    Agent *agent = m_desktop->agent.get();
    QTRY_COMPARE(agent->status()->state(), int(ServiceStatus::Protected));
    QSignalSpy shown(agent, &Agent::messageShown);
    // The request manager's private side holds the clock; the scope guard restores monotonicTime
    // even when a check returns early.
    auto *manager = Velmor::RequestManagerPrivate::get(Velmor::RequestManager::instance());
    const auto restore = qScopeGuard([manager] { manager->clock = &Velmor::monotonicTime; });
    if (source == QLatin1String("service")) {
        m_desktop->service->setAnswer(QStringLiteral("probe"),
            QVariantMap { { QStringLiteral("error"),
                QVariantMap { { QStringLiteral("code"), 1 }, { QStringLiteral("message"), written } } } });
        (void)agent->connector()->call("probe");
    } else if (source == QLatin1String("account")) {
        m_desktop->service->push(QStringLiteral("setIdentificationError"),
            { 1, QVariantMap { { QStringLiteral("code"), 31 }, { QStringLiteral("message"), written } } });
    } else {
        // Never answered: the call gives up at its deadline, on the link's clock.
        fakeNow = Velmor::monotonicTime();
        manager->clock = &fakeClock;
        // A one-hour delay keeps the answer from arriving before the deadline.
        m_desktop->service->setAnswer(
            QStringLiteral("addProfile"), QVariantMap { { QStringLiteral("delay"), 3600000 } });
        (void)agent->cabinet()->addProfile(written);
        QTRY_COMPARE(m_desktop->service->messages(QStringLiteral("addProfile")).size(), 1);
        // 31 s later the call is past its deadline; the timeout slot runs directly instead of
        // waiting for the manager's timer.
        fakeNow += 31000;
        QMetaObject::invokeMethod(manager, "timer_timeout", Qt::DirectConnection);
    }
    QTRY_COMPARE(shown.size(), 1);
    QCOMPARE(shown.constFirst().at(2).toString(), text);
}

namespace {

// While set, captureOutput appends every Qt log message to it; it is null outside
// passwordReachesNoOutput.
QStringList *capturedOutput = nullptr;

void captureOutput(QtMsgType, const QMessageLogContext &, const QString &message)
{
    if (capturedOutput)
        capturedOutput->append(message);
}

} // namespace

// The service sends the password only while the settings are unlocked; the desktop never writes it to its
// output or a balloon, and never sends the empty one of a locked service back.
void tst_Agent::passwordReachesNoOutput_data()
{
    QTest::addColumn<QString>("script");
    QTest::addColumn<QString>("password");
    QTest::newRow("unlocked") << "protected"
                              << "secret-password";
    QTest::newRow("locked") << "locked" << QString();
}

void tst_Agent::passwordReachesNoOutput()
{
    QFETCH(QString, script);
    QFETCH(QString, password);
    QStringList output;
    capturedOutput = &output;
    // The previous handler is kept to be reinstalled once the desktop is gone.
    const QtMessageHandler previous = qInstallMessageHandler(captureOutput);
    QStringList balloons;
    {
        // Created and reset within the capture, so output from setup and teardown is scanned too.
        m_desktop = std::make_unique<ConsoleTest::Desktop>(ConsoleTest::script(script));
        Agent *agent = m_desktop->agent.get();
        connect(agent, &Agent::messageShown, agent,
            [&balloons](QSystemTrayIcon::MessageIcon, const QString &title, const QString &text) {
                balloons << title << text;
            });
        QSignalSpy credentials(agent->cabinet(), &Cabinet::credentialsUpdated);
        QTRY_VERIFY(agent->status()->isConnectionComplete());
        QCOMPARE(credentials.size(), 1);
        QCOMPARE(credentials.first().at(0).toString(), QStringLiteral("user@example.com"));
        // The unlocked row receives the password; the locked row receives an empty one.
        QCOMPARE(credentials.first().at(1).toString(), password);
        // Errors of every kind on the way: account service down, a refused call, the service gone.
        m_desktop->service->push(QStringLiteral("setIdentificationError"),
            { 1,
                QVariantMap {
                    { QStringLiteral("code"), 31 }, { QStringLiteral("message"), QStringLiteral("down") } } });
        QTRY_COMPARE(agent->status()->state(), int(ServiceStatus::IdentificationFailed));
        m_desktop->service->stop();
        QTRY_COMPARE(agent->status()->state(), int(ServiceStatus::ServiceUnreachable));
        // Neither row sends credentials back, not even the empty password of the locked service.
        QCOMPARE(m_desktop->service->messages(QStringLiteral("setCredentials")).size(), 0);
        m_desktop.reset();
    }
    qInstallMessageHandler(previous);
    capturedOutput = nullptr;
    // Title and text are two entries per balloon, so at least two balloons must have reached the
    // tray for the scan to mean something.
    QVERIFY(balloons.size() >= 4);
    // Scans both the log lines and the balloon strings for the unlocked row's password.
    for (const QString &line : std::as_const(output) + balloons)
        QVERIFY2(!line.contains(QLatin1String("secret-password")), qPrintable(line));
}

void tst_Agent::quitRequestsQuit_data()
{
    QTest::addColumn<bool>("fromTray");
    QTest::newRow("close message of another copy") << false;
    QTest::newRow("tray's Quit entry") << true;
}

void tst_Agent::quitRequestsQuit()
{
    QFETCH(bool, fromTray);
    m_desktop = std::make_unique<ConsoleTest::Desktop>(ConsoleTest::script(QStringLiteral("protected")));
    Agent *agent = m_desktop->agent.get();
    // The application object is a QtSingleApplication, whose messageReceived carries another
    // copy's requests.
    auto app = qobject_cast<QtSingleApplication *>(qApp);
    QTRY_COMPARE(agent->status()->state(), int(ServiceStatus::Protected));
    // A zero timer fires once exec below is running, so the quit happens inside the event loop.
    QTimer::singleShot(0, app, [app, agent, fromTray] {
        // Quit is the tray menu's last entry.
        if (fromTray)
            agent->trayIcon()->contextMenu()->actions().constLast()->trigger();
        else
            Q_EMIT app->messageReceived(InstanceMessage::close);
    });
    // If nothing quits within 20 s, exit(-1) makes the compare fail rather than hang.
    QTimer::singleShot(20000, app, [] { QCoreApplication::exit(-1); });
    // exec returns 0 only when the agent's own quit ended the loop.
    QCOMPARE(QCoreApplication::exec(), 0);
    // The window's place is kept for the next start.
    QVERIFY(QSettings().contains(QStringLiteral("mainwidget-geometry")));
}

CONSOLE_TEST_MAIN(tst_Agent)
#include "tst_agent.moc"
