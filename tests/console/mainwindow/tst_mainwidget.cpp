/*
 * Drives the main window against a fake service and checks where each way of moving between its
 * stacked pages leads. Each test first calls reach(), which builds a desktop whose service plays a
 * named script, brings it to the Protected state and shows the window; window() reads m_desktop,
 * so nothing may touch it before reach(). The tests then act through buttons, status-label links,
 * key presses or by stopping the service, and check the page shown, the login mode, focus and the
 * filter dialogs. cleanup() drops the desktop, so every row starts from a fresh agent, window and
 * service.
 */
#include "fakeservice.h"
#include "mainwindowtest.h"

#include "app/agent.h"
#include "mainwindow/mainwidget.h"
#include "mainwindow/slidingstackedwidget.h"
#include "model/cabinet.h"
#include "model/serviceconnector.h"

#include <QAbstractButton>
#include <QApplication>
#include <QDesktopServices>
#include <QDialog>
#include <QLabel>
#include <QLineEdit>
#include <QPointer>
#include <QPushButton>
#include <QRegularExpression>
#include <QSignalSpy>
#include <QUrl>

using MainWindowTest::child;
using MainWindowTest::page;

// The main window's pages and the ways between them: buttons, links, keys, the connection to the service.
class tst_MainWidget : public QObject
{
    Q_OBJECT

public Q_SLOTS:
    // The desktop's browser, for https links.
    void openUrl(const QUrl &url) { m_opened.append(url); }

private Q_SLOTS:
    void init();
    void cleanup();

    void showPageRules_data();
    void showPageRules();
    void escape_data();
    void escape();
    void escapeOnLoginPageCancels();
    void controlAltA_data();
    void controlAltA();
    void returnInLoginFieldsClicksLogin();
    void focus();
    void links_data();
    void links();
    void cabinetErrorLink();
    void oneFilterDialog();
    void reconnectKeepsSettingsLocked();
    void connectionDropReturnsToWelcome();

private:
    MainWidget *window() const { return m_desktop->agent->mainWidget(); }
    void reach(const QString &script, bool connected);
    void setCurrent(const QString &name);
    void trigger(const QString &how);
    static QList<QDialog *> filterDialogs();

    std::unique_ptr<ConsoleTest::Desktop> m_desktop;
    QList<QUrl> m_opened;
};

void tst_MainWidget::init()
{
    // Set for every test before any desktop exists, so the check covers the whole row from its
    // first connection on.
    MainWindowTest::failOnConnectionWarnings();
    // QDesktopServices calls the handler by its method name, so openUrl must stay a slot; https
    // links then land in m_opened instead of a real browser.
    QDesktopServices::setUrlHandler(QStringLiteral("https"), this, "openUrl");
    // Rows of one data-driven test share this object, so URLs opened by an earlier row are dropped
    // here.
    m_opened.clear();
}

void tst_MainWidget::cleanup()
{
    // The handler is registered per test and points at this object, so it is removed when the test
    // ends.
    QDesktopServices::unsetUrlHandler(QStringLiteral("https"));
    // Destroying the desktop here is what gives the next row a new agent, window and service.
    m_desktop.reset();
}

void tst_MainWidget::reach(const QString &script, bool connected)
{
    // A desktop started with the named script and already in the Protected state, so the pages
    // that need the service are open at the start.
    m_desktop = MainWindowTest::desktopIn(ServiceStatus::Protected, ConsoleTest::script(script));
    QCOMPARE(m_desktop->agent->status()->state(), int(ServiceStatus::Protected));
    window()->show();
    if (connected)
        return;
    m_desktop->service->stop();
    // Stopping the service is noticed only through the event loop, so this polls until the agent
    // reports it cannot reach the service.
    QTRY_COMPARE(m_desktop->agent->status()->state(), int(ServiceStatus::ServiceUnreachable));
}

// Jumps straight to a page by its object name, past the window's own rules for which pages may be
// shown, so a row can start anywhere.
void tst_MainWidget::setCurrent(const QString &name)
{
    SlidingStackedWidget *stack = MainWindowTest::stack(window());
    stack->setCurrentWidget(stack->findChild<QWidget *>(name));
    // A wrong page name fails here, before the trigger, instead of looking like a wrong result
    // afterwards.
    QCOMPARE(page(window()), name);
}

// "link:<command>" activates "agent:<command>" on the status text, "keys" presses Ctrl+Alt+A, any other text
// clicks the button of that name.
void tst_MainWidget::trigger(const QString &how)
{
    // For example "link:showhelp": mid(5) drops the five-character prefix and the label is sent
    // "agent:showhelp".
    if (how.startsWith(QLatin1String("link:"))) {
        // Emitting the label's signal stands in for a click on the link, with no need for the
        // text's layout or mouse coordinates.
        Q_EMIT child<QLabel>(window(), "lblAgentStatus")->linkActivated(QLatin1String("agent:") + how.mid(5));
        return;
    }
    if (how == QLatin1String("keys")) {
        QTest::keyClick(window(), Qt::Key_A, Qt::ControlModifier | Qt::AltModifier);
        return;
    }
    // Object names are plain ASCII, and child() takes the name as a C string.
    child<QAbstractButton>(window(), how.toLatin1().constData())->click();
}

// Dialogs are found by class name through inherits(), so no FilterDlg type is needed here; only
// visible top-level windows count.
QList<QDialog *> tst_MainWidget::filterDialogs()
{
    QList<QDialog *> dialogs;
    const QList<QWidget *> windows = QApplication::topLevelWidgets();
    for (QWidget *candidate : windows) {
        if (candidate->inherits("FilterDlg") && candidate->isVisible())
            dialogs.append(qobject_cast<QDialog *>(candidate));
    }
    return dialogs;
}

void tst_MainWidget::showPageRules_data()
{
    // Each row names the script, whether the service stays connected, the page to start on, what
    // to trigger (see trigger()) and the page expected afterwards.
    QTest::addColumn<QString>("script"); // "protected": unlocked (mode 0); "locked": mode 1
    QTest::addColumn<bool>("connected");
    QTest::addColumn<QString>("current");
    QTest::addColumn<QString>("trigger");
    QTest::addColumn<QString>("shown");

    const QString open = QStringLiteral("protected");
    const QString locked = QStringLiteral("locked");
    // Connected and unlocked: links and OK buttons go where they name, and the settings menu's
    // links open their sub-pages.
    QTest::newRow("status link to settings") << open << true << "welcomePage"
                                             << "link:showsettings"
                                             << "settingsPage";
    QTest::newRow("status link to help") << open << true << "welcomePage"
                                         << "link:showhelp"
                                         << "helpPage";
    QTest::newRow("help link on the help page") << open << true << "helpPage"
                                                << "link:showhelp"
                                                << "helpPage";
    QTest::newRow("settings OK") << open << true << "settingsPage"
                                 << "pbHideSettings"
                                 << "welcomePage";
    QTest::newRow("common settings link") << open << true << "settingsPage"
                                          << "clbCommonSettings"
                                          << "commonSettingsPage";
    QTest::newRow("authentication link") << open << true << "settingsPage"
                                         << "clbChangeUser"
                                         << "loginPage";
    QTest::newRow("common settings OK") << open << true << "commonSettingsPage"
                                        << "pbHideCommonSettings"
                                        << "settingsPage";
    QTest::newRow("advanced OK") << open << true << "advancedSettingsPage"
                                 << "pbHideAdvSettings"
                                 << "welcomePage";
    QTest::newRow("help OK") << open << true << "helpPage"
                             << "pbHelpOk"
                             << "welcomePage";

    // Locked: every protected page, the common settings included, leads to the login page, while
    // help stays open.
    QTest::newRow("locked: settings link gives the login page") << locked << true << "welcomePage"
                                                                << "link:showsettings"
                                                                << "loginPage";
    QTest::newRow("locked: leaving settings gives the login page") << locked << true << "settingsPage"
                                                                   << "pbHideSettings"
                                                                   << "loginPage";
    QTest::newRow("locked: leaving advanced gives the login page") << locked << true << "advancedSettingsPage"
                                                                   << "pbHideAdvSettings"
                                                                   << "loginPage";
    QTest::newRow("locked: help is open") << locked << true << "welcomePage"
                                          << "link:showhelp"
                                          << "helpPage";
    QTest::newRow("locked: common settings are lockable") << locked << true << "welcomePage"
                                                          << "clbCommonSettings"
                                                          << "loginPage";
    // Clicks the help page's OK button while the login page is current; it still returns to the
    // welcome page.
    QTest::newRow("locked: login to welcome") << locked << true << "loginPage"
                                              << "pbHelpOk"
                                              << "welcomePage";

    // With the service gone, a link to a page that needs the service leaves the current page as it
    // was or, from the login page, goes back to the welcome page; help is still reachable.
    QTest::newRow("unconnected: settings refused") << open << false << "welcomePage"
                                                   << "link:showsettings"
                                                   << "welcomePage";
    QTest::newRow("unconnected: help from the login page") << open << false << "loginPage"
                                                           << "link:showhelp"
                                                           << "helpPage";
    QTest::newRow("unconnected: a service page from a service page") << open << false << "loginPage"
                                                                     << "link:showsettings"
                                                                     << "welcomePage";
    QTest::newRow("unconnected: settings from help") << open << false << "helpPage"
                                                     << "link:showsettings"
                                                     << "helpPage";
    QTest::newRow("unconnected: common settings OK stays") << open << false << "commonSettingsPage"
                                                           << "pbHideCommonSettings"
                                                           << "commonSettingsPage";
    QTest::newRow("unconnected and locked: help") << locked << false << "welcomePage"
                                                  << "link:showhelp"
                                                  << "helpPage";
    QTest::newRow("unconnected and locked: settings refused") << locked << false << "helpPage"
                                                              << "link:showsettings"
                                                              << "helpPage";
}

void tst_MainWidget::showPageRules()
{
    QFETCH(QString, script);
    QFETCH(bool, connected);
    QFETCH(QString, current);
    QFETCH(QString, trigger);
    QFETCH(QString, shown);
    reach(script, connected);
    // Checks that the script really set the mode the row counts on before anything is triggered.
    QCOMPARE(window()->loginMode(), script == QLatin1String("locked") ? 1 : 0);
    setCurrent(current);
    this->trigger(trigger);
    QCOMPARE(page(window()), shown);
    // The page check above only means something if no slide animation is still running between two
    // pages.
    QVERIFY(!MainWindowTest::stack(window())->isSliding());
}

void tst_MainWidget::escape_data()
{
    // The page Escape is pressed on, the page expected after it and whether the window is still
    // visible.
    QTest::addColumn<QString>("on");
    QTest::addColumn<QString>("shown");
    QTest::addColumn<bool>("visible");
    // Escape on the welcome page hides the window; on settings or help it returns to welcome; the
    // common and advanced settings pages ignore it.
    QTest::newRow("welcome page hides the window") << "welcomePage"
                                                   << "welcomePage" << false;
    QTest::newRow("settings page") << "settingsPage"
                                   << "welcomePage" << true;
    QTest::newRow("help page") << "helpPage"
                               << "welcomePage" << true;
    QTest::newRow("common settings tabs do nothing") << "commonSettingsPage"
                                                     << "commonSettingsPage" << true;
    QTest::newRow("advanced page does nothing") << "advancedSettingsPage"
                                                << "advancedSettingsPage" << true;
}

void tst_MainWidget::escape()
{
    QFETCH(QString, on);
    QFETCH(QString, shown);
    QFETCH(bool, visible);
    reach(QStringLiteral("protected"), true);
    setCurrent(on);
    // The key goes to the page widget, not to the window, so it starts where a focused field on
    // that page would send it.
    QTest::keyClick(child<QWidget>(window(), on.toLatin1().constData()), Qt::Key_Escape);
    QCOMPARE(page(window()), shown);
    QCOMPARE(window()->isVisible(), visible);
}

// Escape on the login page presses Cancel for a moment, then clicks it: with the fields unchanged, the window
// returns to the settings menu.
void tst_MainWidget::escapeOnLoginPageCancels()
{
    reach(QStringLiteral("protected"), true);
    setCurrent(QStringLiteral("settingsPage"));
    trigger(QStringLiteral("clbChangeUser"));
    QCOMPARE(page(window()), QStringLiteral("loginPage"));
    auto cancel = child<QPushButton>(window(), "pbCancelLogin");
    QSignalSpy clicked(cancel, &QPushButton::clicked);
    QTest::keyClick(child<QWidget>(window(), "loginPage"), Qt::Key_Escape);
    // Right after the key, Cancel is shown pressed but has not emitted clicked and the page has
    // not changed: the click comes later through the event loop.
    QVERIFY(cancel->isDown());
    QCOMPARE(clicked.size(), 0);
    QCOMPARE(page(window()), QStringLiteral("loginPage"));
    // Polling lets the delayed click arrive; it is counted exactly once.
    QTRY_COMPARE(clicked.size(), 1);
    QCOMPARE(page(window()), QStringLiteral("settingsPage"));
    QVERIFY(window()->isVisible());
}

void tst_MainWidget::controlAltA_data()
{
    // Only exact Ctrl+Alt+A opens the advanced page: an extra Shift or a missing Alt does nothing,
    // and neither does the right combination with the service unreachable.
    QTest::addColumn<int>("modifiers");
    QTest::addColumn<bool>("connected");
    QTest::addColumn<QString>("shown");
    const int controlAlt = int(Qt::ControlModifier | Qt::AltModifier);
    QTest::newRow("Ctrl+Alt+A") << controlAlt << true << "advancedSettingsPage";
    QTest::newRow("Ctrl+Shift+Alt+A") << int(controlAlt | Qt::ShiftModifier) << true << "welcomePage";
    QTest::newRow("Ctrl+A") << int(Qt::ControlModifier) << true << "welcomePage";
    QTest::newRow("Ctrl+Alt+A unconnected") << controlAlt << false << "welcomePage";
}

void tst_MainWidget::controlAltA()
{
    QFETCH(int, modifiers);
    QFETCH(bool, connected);
    QFETCH(QString, shown);
    reach(QStringLiteral("protected"), connected);
    // Sent to the window itself, so the shortcut works from the welcome page without focusing any
    // page.
    QTest::keyClick(window(), Qt::Key_A, Qt::KeyboardModifiers(modifiers));
    QCOMPARE(page(window()), shown);
}

// Return in each field of the login page clicks Login, which signs in with what the fields hold.
void tst_MainWidget::returnInLoginFieldsClicksLogin()
{
    reach(QStringLiteral("protected"), true);
    auto login = child<QPushButton>(window(), "pbLogin");
    QSignalSpy clicks(login, &QPushButton::clicked);
    // The repeat field belongs to sign-up and is hidden in sign-in mode, yet Return in it is still
    // expected to click Login.
    for (const char *name : { "leUser", "lePassword", "leRepeatPassword" }) {
        // Counted before each key, so every Return must add exactly one click.
        const qsizetype before = clicks.size();
        QTest::keyClick(child<QLineEdit>(window(), name), Qt::Key_Return);
        QTRY_COMPARE(clicks.size(), before + 1);
        // Login stays disabled while an attempt runs, so the next Return is sent only once the
        // last attempt is over.
        QTRY_VERIFY(login->isEnabled());
    }
    // One setCredentials per Return: all three fields sign in, the repeat field too.
    QTRY_COMPARE(m_desktop->service->messages(QStringLiteral("setCredentials")).size(), 3);
}

void tst_MainWidget::focus()
{
    // A locked script opens the window in mode 1, where the password field holds the focus.
    reach(QStringLiteral("locked"), true);
    QCOMPARE(window()->loginMode(), 1);
    QCOMPARE(window()->focusWidget(), child<QWidget>(window(), "lePassword"));
    // The hide button takes focus only when clicked, and the filtering button never, so Tab moves
    // between the login fields.
    QCOMPARE(child<QWidget>(window(), "pbHideAgent")->focusPolicy(), Qt::ClickFocus);
    QCOMPARE(child<QWidget>(window(), "btnGlobalFiltering")->focusPolicy(), Qt::NoFocus);
}

void tst_MainWidget::links_data()
{
    // The link text, the page expected afterwards, the login mode expected afterwards and the URL
    // the browser should get; an empty URL means none.
    QTest::addColumn<QString>("link");
    QTest::addColumn<QString>("shown");
    QTest::addColumn<int>("mode");
    QTest::addColumn<QString>("opened");
    QTest::newRow("help") << "agent:showhelp"
                          << "helpPage" << 0 << QString();
    // Commands are matched by exact case; unknown commands are ignored.
    QTest::newRow("help in capitals does nothing") << "agent:SHOWHELP"
                                                   << "welcomePage" << 0 << QString();
    QTest::newRow("unknown command does nothing") << "agent:showeverything"
                                                  << "welcomePage" << 0 << QString();
    // The register link switches the login mode to 2 without leaving the welcome page.
    QTest::newRow("register form") << "agent:showregisterform"
                                   << "welcomePage" << 2 << QString();
    QTest::newRow("https goes to the browser")
        << "https://www.velmor.example/billing/order?plan=PREMIUM"
        << "welcomePage" << 0 << "https://www.velmor.example/billing/order?plan=PREMIUM";
    // The expected URL is compared as a QUrl, the form the https handler receives.
    QTest::newRow("percent escapes are decoded") << "https://www.velmor.example/a%20b"
                                                 << "welcomePage" << 0 << "https://www.velmor.example/a b";
}

void tst_MainWidget::links()
{
    QFETCH(QString, link);
    QFETCH(QString, shown);
    QFETCH(int, mode);
    QFETCH(QString, opened);
    reach(QStringLiteral("protected"), true);
    Q_EMIT child<QLabel>(window(), "lblAgentStatus")->linkActivated(link);
    QCOMPARE(page(window()), shown);
    QCOMPARE(window()->loginMode(), mode);
    // Exactly one URL for https rows, none for agent commands.
    QCOMPARE(m_opened.size(), opened.isEmpty() ? 0 : 1);
    if (!opened.isEmpty())
        QCOMPARE(m_opened.first(), QUrl(opened));

    // The same handler serves the help hint and "Don't have an account yet?".
    Q_EMIT child<QLabel>(window(), "lblRegisterNew")->linkActivated(QStringLiteral("agent:showhelp"));
    // Shows the help page even after rows that left the mode at 2.
    QCOMPARE(page(window()), QStringLiteral("helpPage"));
}

void tst_MainWidget::cabinetErrorLink()
{
    reach(QStringLiteral("protected"), true);
    // The fake service is pushed towards the state in which the account service reports a failure;
    // the status label then carries a link to the error details.
    ConsoleTest::pushTowards(m_desktop->service.get(), ServiceStatus::IdentificationFailed);
    QTRY_COMPARE(m_desktop->agent->status()->state(), int(ServiceStatus::IdentificationFailed));
    const QString status = child<QLabel>(window(), "lblAgentStatus")->text();
    QVERIFY(status.contains(QLatin1String("<a href=\"agent:showcabineterror\">Error details</a>")));
    QString shown;
    // Registered before the link is activated, since the message box is modal and would block
    // inside the slot; OK is answered and the shown text kept.
    MainWindowTest::answerNextModal(QStringLiteral("OK"), &shown);
    Q_EMIT child<QLabel>(window(), "lblAgentStatus")->linkActivated(QStringLiteral("agent:showcabineterror"));
    // What happened and what to do, then the error's own words.
    QCOMPARE(shown,
        QStringLiteral(
            "The account service could not be reached. The service tries again by itself; check the internet "
            "connection if this lasts.\n\nDetails: Failed to connect to cabinet: down"));
}

// One filter dialog at a time: a second click raises it; once closed a new one comes; a new connection closes it.
void tst_MainWidget::oneFilterDialog()
{
    reach(QStringLiteral("protected"), true);
    auto link = child<QAbstractButton>(window(), "clbFilter");
    // The filter link is enabled only while connected, which the row has just made sure of.
    QVERIFY(link->isEnabled());
    link->click();
    QCOMPARE(filterDialogs().size(), 1);
    QPointer<QDialog> first = filterDialogs().first();
    // Owned by the main window and not modal, so the main window stays usable while the dialog is
    // open.
    QCOMPARE(first->parentWidget(), window());
    QVERIFY(!first->isModal());
    link->click();
    QCOMPARE(filterDialogs().size(), 1);
    // A second click brings the same dialog forward instead of opening another one.
    QCOMPARE(filterDialogs().first(), first.data());

    first->close();
    // The dialog is deleted after it closes, later through the event loop; the QPointer becomes
    // null once that happens.
    QTRY_VERIFY(first.isNull());
    link->click();
    QCOMPARE(filterDialogs().size(), 1);
    QPointer<QDialog> second = filterDialogs().first();

    // A dropped connection deletes the open dialog as well, with no user action.
    m_desktop->service->stop();
    QTRY_VERIFY(second.isNull());
    QCOMPARE(filterDialogs().size(), 0);
}

// The lock survives a reconnect: locked, the service drops the link and takes it again without an identification.
// The new connection is not complete, so the protected pages stay closed; once the identification arrives the
// window is locked again.
void tst_MainWidget::reconnectKeepsSettingsLocked()
{
    reach(QStringLiteral("locked"), true);
    QCOMPARE(window()->loginMode(), 1);
    FakeService *service = m_desktop->service.get();
    Agent *agent = m_desktop->agent.get();
    // The next connection will push a null identification, so the reconnect leaves the agent
    // connected but not identified.
    service->setScript(ConsoleTest::withPush(
        ConsoleTest::script(QStringLiteral("locked")), QStringLiteral("setIdentification"), QVariant()));
    service->stop();
    QTRY_COMPARE(agent->status()->state(), int(ServiceStatus::ServiceUnreachable));
    // The fake service listens again, so that the reconnect below has something to reach.
    QVERIFY(service->listen());
    // The last push of the new connection; the identification that would complete it is held back.
    QSignalSpy lastPush(agent->cabinet(), &Cabinet::identificationStateChanged);
    // Calls the connector's reconnect slot at once instead of waiting for its timer.
    agent->connector()->timer_reconnectToService();
    QTRY_COMPARE(agent->status()->state(), int(ServiceStatus::Connecting));
    QTRY_COMPARE(lastPush.size(), 1);

    // Without an identification the mode reads 0, yet every protected page is disabled, so none of
    // them may be reached as if unlocked.
    QCOMPARE(window()->loginMode(), 0);
    auto settings = child<QWidget>(window(), "settingsPage");
    QVERIFY(!settings->isEnabled());
    QVERIFY(!child<QWidget>(window(), "advancedSettingsPage")->isEnabled());
    QVERIFY(!child<QWidget>(window(), "loginPage")->isEnabled());
    // The settings page itself may be shown, but its links to common settings and to the filter
    // dialog do nothing while it is disabled.
    trigger(QStringLiteral("link:showsettings"));
    QCOMPARE(page(window()), QStringLiteral("settingsPage"));
    trigger(QStringLiteral("clbCommonSettings"));
    trigger(QStringLiteral("clbFilter"));
    QCOMPARE(page(window()), QStringLiteral("settingsPage"));
    QCOMPARE(filterDialogs().size(), 0);

    // Once the identification arrives the window locks again and goes straight to the login page;
    // the settings link then stops there.
    service->push(QStringLiteral("setIdentification"), { 1, 2 });
    QTRY_COMPARE(window()->loginMode(), 1);
    QCOMPARE(page(window()), QStringLiteral("loginPage"));
    QVERIFY(settings->isEnabled());
    trigger(QStringLiteral("link:showsettings"));
    QCOMPARE(page(window()), QStringLiteral("loginPage"));
}

void tst_MainWidget::connectionDropReturnsToWelcome()
{
    reach(QStringLiteral("protected"), true);
    setCurrent(QStringLiteral("commonSettingsPage"));
    m_desktop->service->stop();
    // The window leaves whatever page it was on for the welcome page once the agent notices the
    // dropped link.
    QTRY_COMPARE(page(window()), QStringLiteral("welcomePage"));
    QCOMPARE(window()->loginMode(), 0);
    // Settings stay disabled while no service is connected.
    QVERIFY(!child<QWidget>(window(), "settingsPage")->isEnabled());
}

CONSOLE_TEST_MAIN(tst_MainWidget)
#include "tst_mainwidget.moc"
