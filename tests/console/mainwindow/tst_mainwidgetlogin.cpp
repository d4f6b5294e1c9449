/*
 * Tests the login page in the modes the window reports through loginMode(): 0 signs in, 1 unlocks
 * locked settings and 2 signs up. Each test builds a desktop whose fake-service script sets the
 * starting account, the lock and, through withAnswer, errors or delays for chosen methods; reach()
 * starts it, openLoginPage() walks to the page the way a user does, and fill() and press() type
 * and click. sent() turns every message the service received into "method params" text, and most
 * tests compare it with an exact list, so one extra or missing call fails. The page shown, the
 * mode, which fields are enabled, the red error label, the cursor and the agent's balloon signal
 * are the other outputs checked.
 */
#include "fakeservice.h"
#include "mainwindowtest.h"

#include "app/agent.h"
#include "mainwindow/mainwidget.h"
#include "model/cabinet.h"

#include "velmorwire/jsonrpccall.h"

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QPushButton>
#include <QSignalSpy>

using MainWindowTest::child;
using MainWindowTest::page;

// The login page in its three modes: what reaches the service for each, how the window answers the service's
// errors, and the lock with the tray actions that wait for it.
class tst_MainWidgetLogin : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void init();
    void cleanup();

    void submit_data();
    void submit();
    void signUpRefusedLocally_data();
    void signUpRefusedLocally();
    void cancelAfterEditing_data();
    void cancelAfterEditing();
    void errors_data();
    void errors();
    void attemptInProgress_data();
    void attemptInProgress();
    void heldTrayActions_data();
    void heldTrayActions();
    void hidingLocks_data();
    void hidingLocks();
    void lockFromServiceOnlyChecksTheBox();
    void fieldsKeepTheirPlaceAcrossModes();
    void trayLogin_data();
    void trayLogin();
    void typingReachesAField_data();
    void typingReachesAField();
    void firstStartKeepsWhatWasTyped();
    void cancelledPromptIsNoError_data();
    void cancelledPromptIsNoError();

private:
    MainWidget *window() const { return m_desktop->agent->mainWidget(); }
    FakeService *service() const { return m_desktop->service.get(); }
    // Builds a new desktop in the Protected state with the given script and shows the window;
    // window() and service() need it first.
    void reach(const QVariantMap &script);
    // The login page from the settings menu, as the user gets there.
    void openLoginPage();
    void fill(const char *field, const QString &text);
    void press(const char *button);
    // Every message the desktop sent since the window settled, as "method params".
    QStringList sent() const;

    std::unique_ptr<ConsoleTest::Desktop> m_desktop;
};

void tst_MainWidgetLogin::init()
{
    MainWindowTest::failOnConnectionWarnings();
}

void tst_MainWidgetLogin::cleanup()
{
    m_desktop.reset();
}

void tst_MainWidgetLogin::reach(const QVariantMap &script)
{
    m_desktop = MainWindowTest::desktopIn(ServiceStatus::Protected, script);
    QCOMPARE(m_desktop->agent->status()->state(), int(ServiceStatus::Protected));
    window()->show();
}

void tst_MainWidgetLogin::openLoginPage()
{
    // The status link opens the settings menu, whose change-user link then leads to the login
    // page.
    Q_EMIT child<QLabel>(window(), "lblAgentStatus")->linkActivated(QStringLiteral("agent:showsettings"));
    child<QPushButton>(window(), "clbChangeUser")->click();
    QCOMPARE(page(window()), QStringLiteral("loginPage"));
}

void tst_MainWidgetLogin::fill(const char *field, const QString &text)
{
    auto edit = child<QLineEdit>(window(), field);
    // Cleared first, so text the service pushed earlier is not left in front of what is typed.
    edit->clear();
    QTest::keyClicks(edit, text);
}

void tst_MainWidgetLogin::press(const char *button)
{
    // click() does nothing on a disabled button, so a press during a running attempt sends
    // nothing.
    child<QPushButton>(window(), button)->click();
}

QStringList tst_MainWidgetLogin::sent() const
{
    QStringList list;
    const QList<FakeService::Message> messages = service()->messages();
    for (const FakeService::Message &message : messages)
        list.append(message.method + QLatin1Char(' ') + message.paramsText);
    return list;
}

void tst_MainWidgetLogin::submit_data()
{
    QTest::addColumn<QString>("script");
    // Each row also names the script, the texts typed, the exact messages expected and the page
    // expected after the answer.
    QTest::addColumn<QString>("how"); // "sign in", "sign up" or "unlock"
    QTest::addColumn<QString>("user");
    QTest::addColumn<QString>("password");
    QTest::addColumn<QStringList>("messages");
    QTest::addColumn<QString>("shown");

    QTest::newRow("sign in") << "protected"
                             << "sign in"
                             << "new@example.com"
                             << "n3w pass" << QStringList { "setCredentials [\"new@example.com\",\"n3w pass\"]" }
                             << "welcomePage";
    // Spaces around the user and quotes or backslashes in the password go out unchanged, escaped
    // only by JSON: a quote as \" and a backslash as \\.
    QTest::newRow("sign in, texts unchanged") << "protected"
                                              << "sign in"
                                              << " spaced@example.com "
                                              << "\"quoted\"\\"
                                              << QStringList { "setCredentials [\" spaced@example.com \","
                                                               "\"\\\"quoted\\\"\\\\\"]" }
                                              << "welcomePage";
    // Sign-in does no local check, so empty fields still reach the service, as empty strings.
    QTest::newRow("sign in with empty fields goes out as it is")
        << "protected"
        << "sign in" << QString() << QString() << QStringList { "setCredentials [\"\",\"\"]" } << "welcomePage";
    QTest::newRow("sign up") << "protected"
                             << "sign up"
                             << "new@example.com"
                             << "pw" << QStringList { "registerUser [\"new@example.com\",\"pw\"]" } << "welcomePage";
    // The unlock call pairs the account the script pushed with the typed password; the user field
    // is hidden in this mode.
    QTest::newRow("unlock") << "locked"
                            << "unlock" << QString() << "typed"
                            << QStringList { "unlockSettings [\"user@example.com\",\"typed\"]" } << "settingsPage";
    // An unlock with no password sends nothing, so the page and the enabled button stay as they
    // were.
    QTest::newRow("unlock without a password sends nothing")
        << "locked"
        << "unlock" << QString() << QString() << QStringList {} << "loginPage";
}

void tst_MainWidgetLogin::submit()
{
    QFETCH(QString, script);
    QFETCH(QString, how);
    QFETCH(QString, user);
    QFETCH(QString, password);
    QFETCH(QStringList, messages);
    QFETCH(QString, shown);
    reach(ConsoleTest::script(script));
    // Counts unlocks the window reports, which only a successful unlock may produce.
    QSignalSpy unlocked(window(), &MainWidget::settingsUnlocked);
    openLoginPage();
    if (how == QLatin1String("unlock")) {
        // A locked script puts the page in mode 1, with an Unlock button, no user field and the
        // prompt in the error label.
        QCOMPARE(window()->loginMode(), 1);
        QCOMPARE(child<QPushButton>(window(), "pbLogin")->text(), QStringLiteral("Unlock"));
        QVERIFY(child<QLineEdit>(window(), "leUser")->isHidden());
        QCOMPARE(child<QLabel>(window(), "lblSignupError")->text(),
            QStringLiteral("Enter your password to unlock settings"));
    } else {
        if (how == QLatin1String("sign up")) {
            // The register link switches the page to mode 2, where the terms hint appears and the
            // forgotten-password link is hidden.
            Q_EMIT child<QLabel>(window(), "lblRegisterNew")->linkActivated(QStringLiteral("agent:showregisterform"));
            QCOMPARE(window()->loginMode(), 2);
            QCOMPARE(child<QPushButton>(window(), "pbLogin")->text(), QStringLiteral("Sign Up"));
            QVERIFY(!child<QLabel>(window(), "lblRegisterHint")->isHidden());
            QVERIFY(child<QLabel>(window(), "lblForgotPassword")->isHidden());
            // The repeat field gets the same password, so the local check before sign-up lets it
            // through.
            fill("leRepeatPassword", password);
        } else {
            QCOMPARE(child<QPushButton>(window(), "pbLogin")->text(), QStringLiteral("Sign In"));
            QVERIFY(child<QLineEdit>(window(), "leRepeatPassword")->isHidden());
        }
        fill("leUser", user);
    }
    fill("lePassword", password);
    press("pbLogin");
    // With nothing sent there is no attempt to wait for, and Login stays usable.
    if (messages.isEmpty()) {
        QVERIFY(child<QPushButton>(window(), "pbLogin")->isEnabled());
    } else {
        // Checked right after the click, before any event is handled: while an attempt runs the
        // button and the password field are disabled.
        QVERIFY(!child<QPushButton>(window(), "pbLogin")->isEnabled());
        QVERIFY(!child<QLineEdit>(window(), "lePassword")->isEnabled());
        QTRY_COMPARE(page(window()), shown);
        QVERIFY(child<QPushButton>(window(), "pbLogin")->isEnabled());
        // A successful attempt in any mode leaves the page in mode 0, so sign-up and unlock both
        // end there.
        QCOMPARE(window()->loginMode(), 0);
    }
    QCOMPARE(sent(), messages);
    QCOMPARE(page(window()), shown);
    // Only a successful unlock emits settingsUnlocked, once.
    QCOMPARE(unlocked.size(), how == QLatin1String("unlock") && !messages.isEmpty() ? 1 : 0);
}

void tst_MainWidgetLogin::signUpRefusedLocally_data()
{
    QTest::addColumn<QString>("user");
    QTest::addColumn<QString>("password");
    QTest::addColumn<QString>("repeated");
    QTest::addColumn<QString>("warning");
    // The warnings of the local check that runs before registerUser; the check is case-sensitive,
    // so "pw" and "pW" do not match.
    const QString bothFields = QStringLiteral("Both E-mail and password fields must be filled");
    QTest::newRow("empty e-mail") << QString() << "pw"
                                  << "pw" << bothFields;
    QTest::newRow("empty password") << "new@example.com" << QString() << QString() << bothFields;
    QTest::newRow("passwords differ") << "new@example.com"
                                      << "pw"
                                      << "pW"
                                      << "Password and repeated password do not match";
}

// Sign-up adds a row with a longer label: the fields stay where sign-in had them, and the terms text keeps a
// gap above the first row.
void tst_MainWidgetLogin::fieldsKeepTheirPlaceAcrossModes()
{
    reach(ConsoleTest::script(QStringLiteral("protected")));
    // The layout has real sizes only once the window is on screen, so positions are read after it
    // is exposed.
    QVERIFY(QTest::qWaitForWindowExposed(window()));
    openLoginPage();
    auto field = child<QLineEdit>(window(), "leUser");
    QTRY_VERIFY(field->isVisible());
    // The user field's left edge in window coordinates; mode 2 must not move it.
    const int signIn = field->mapTo(window(), QPoint(0, 0)).x();
    // The link shows after a failed sign-in; the mode it opens is what counts here.
    Q_EMIT child<QLabel>(window(), "lblRegisterNew")->linkActivated(QStringLiteral("agent:showregisterform"));
    QTRY_COMPARE(window()->loginMode(), 2);
    QTRY_VERIFY(child<QLineEdit>(window(), "leRepeatPassword")->isVisible());
    QCOMPARE(field->mapTo(window(), QPoint(0, 0)).x(), signIn);
    auto terms = child<QLabel>(window(), "lblRegisterHint");
    // The gap from the bottom of the terms text down to the top of the first row's label, in
    // window coordinates.
    const int gap = child<QLabel>(window(), "lblUser")->mapTo(window(), QPoint(0, 0)).y()
        - terms->mapTo(window(), QPoint(0, terms->height())).y();
    QVERIFY2(gap >= 6, qPrintable(QStringLiteral("%1 pixels between the terms and the first row").arg(gap)));
}

void tst_MainWidgetLogin::signUpRefusedLocally()
{
    QFETCH(QString, user);
    QFETCH(QString, password);
    QFETCH(QString, repeated);
    QFETCH(QString, warning);
    reach(ConsoleTest::script(QStringLiteral("protected")));
    openLoginPage();
    Q_EMIT child<QLabel>(window(), "lblRegisterNew")->linkActivated(QStringLiteral("agent:showregisterform"));
    fill("leUser", user);
    fill("lePassword", password);
    fill("leRepeatPassword", repeated);
    QString shown;
    // Registered before the press, since the warning is a modal box that would block inside the
    // click.
    MainWindowTest::answerNextModal(QStringLiteral("OK"), &shown);
    press("pbLogin");
    QCOMPARE(shown, warning);
    QVERIFY(child<QLineEdit>(window(), "leUser")->isEnabled());
    QVERIFY(child<QPushButton>(window(), "pbLogin")->isEnabled());
    // A refused sign-up stays in mode 2 with everything enabled, so the user can correct the
    // fields.
    QCOMPARE(window()->loginMode(), 2);
    // Lets any queued call go out before checking that none did.
    QCoreApplication::processEvents();
    QCOMPARE(sent(), QStringList());
}

void tst_MainWidgetLogin::cancelAfterEditing_data()
{
    // The password the script pushes; a null one stands for a withheld password and is pushed as
    // an empty string.
    QTest::addColumn<QString>("pushedPassword");
    QTest::addColumn<QString>("user");
    QTest::addColumn<QString>("password");
    QTest::addColumn<QStringList>("messages");

    // Unchanged fields send nothing and go back to the settings menu; an edited password sends the
    // pushed credentials back and the window shows the welcome page.
    QTest::newRow("unchanged: back to settings") << "secret-password"
                                                 << "user@example.com"
                                                 << "secret-password" << QStringList {};
    QTest::newRow("edited: the old values go back") << "secret-password"
                                                    << "user@example.com"
                                                    << "guess"
                                                    << QStringList { "setCredentials [\"user@example.com\","
                                                                     "\"secret-password\"]" };
    // With the password withheld nothing is ever sent back, whether the user, the password or
    // neither was edited.
    QTest::newRow("withheld, unchanged") << QString() << "user@example.com" << QString() << QStringList {};
    QTest::newRow("withheld, password typed: no call") << QString() << "user@example.com"
                                                       << "guess" << QStringList {};
    QTest::newRow("withheld, user edited: no call") << QString() << "other@example.com" << QString() << QStringList {};
}

// Cancel after editing the credentials gives the service its previous ones again; a password the service
// withheld is never sent back, since the empty text in its place would sign the service out.
void tst_MainWidgetLogin::cancelAfterEditing()
{
    QFETCH(QString, pushedPassword);
    QFETCH(QString, user);
    QFETCH(QString, password);
    QFETCH(QStringList, messages);
    reach(ConsoleTest::withPush(ConsoleTest::script(QStringLiteral("protected")), QStringLiteral("setCredentials"),
        QVariantList {
            QStringLiteral("user@example.com"), pushedPassword.isNull() ? QStringLiteral("") : pushedPassword }));
    openLoginPage();
    // The page is filled from the pushed credentials; a withheld password leaves the field empty.
    QCOMPARE(child<QLineEdit>(window(), "lePassword")->text(), pushedPassword);
    fill("leUser", user);
    fill("lePassword", password);
    press("pbCancelLogin");
    // Waits for the restoring call, if any, before the page is checked.
    if (!messages.isEmpty())
        QTRY_COMPARE(sent(), messages);
    QTRY_COMPARE(page(window()), messages.isEmpty() ? QStringLiteral("settingsPage") : QStringLiteral("welcomePage"));
    QCOMPARE(sent(), messages);
    // Whatever was typed, the fields show the pushed values again after Cancel.
    QCOMPARE(child<QLineEdit>(window(), "leUser")->text(), QStringLiteral("user@example.com"));
    QCOMPARE(child<QLineEdit>(window(), "lePassword")->text(), pushedPassword);
}

void tst_MainWidgetLogin::errors_data()
{
    QTest::addColumn<QString>("script");
    QTest::addColumn<QString>("how");
    QTest::addColumn<QString>("password");
    QTest::addColumn<int>("code");
    QTest::addColumn<QString>("shown");
    QTest::addColumn<int>("mode");
    // A row with an empty error checks only the page, the mode, the register link and the enabled
    // fields.
    QTest::addColumn<QString>("error"); // lblSignupError's text, empty when hidden
    QTest::addColumn<bool>("registerLink");

    // Code 30 shows "Incorrect login or password", or the request to fill the fields when the
    // password is empty, and offers the register link; a refused sign-up goes back to mode 0.
    QTest::newRow("30 signing in") << "protected"
                                   << "sign in"
                                   << "pw" << 30 << "loginPage" << 0 << "Incorrect login or password" << true;
    QTest::newRow("30 with an empty field")
        << "protected"
        << "sign in" << QString() << 30 << "loginPage" << 0 << "Please enter your login and password" << true;
    QTest::newRow("30 signing up: back to sign in")
        << "protected"
        << "sign up"
        << "pw" << 30 << "loginPage" << 0 << "Incorrect login or password" << true;
    // The same code while unlocking stays in mode 1 with a message about the password only and no
    // register link.
    QTest::newRow("30 unlocking") << "locked"
                                  << "unlock"
                                  << "wrong" << 30 << "loginPage" << 1 << "Incorrect password" << false;
    // Code 33 keeps the sign-up form and puts "Failed: " before the service's reason; code 1 shows
    // the reason as it came, in either mode.
    QTest::newRow("33 signing up: the reason") << "protected"
                                               << "sign up"
                                               << "pw" << 33 << "loginPage" << 2 << "Failed: E-mail is taken" << false;
    QTest::newRow("1 unlocking during the pause: the time left")
        << "locked"
        << "unlock"
        << "guess" << 1 << "loginPage" << 1 << "Try again in 40 s" << false;
    QTest::newRow("1 signing in during the pause: the time left")
        << "protected"
        << "sign in"
        << "pw" << 1 << "loginPage" << 0 << "Try again in 40 s" << false;
    // Code 2 leaves the login page for the welcome page and shows no error.
    QTest::newRow("2 timeout: welcome page") << "protected"
                                             << "sign in"
                                             << "pw" << 2 << "welcomePage" << 0 << QString() << false;
}

void tst_MainWidgetLogin::errors()
{
    QFETCH(QString, script);
    QFETCH(QString, how);
    QFETCH(QString, password);
    QFETCH(int, code);
    QFETCH(QString, shown);
    QFETCH(int, mode);
    QFETCH(QString, error);
    QFETCH(bool, registerLink);
    // The method the row's way of submitting calls; the scripted error answer is attached to it.
    const QString method = how == QLatin1String("unlock") ? QStringLiteral("unlockSettings")
        : how == QLatin1String("sign up")                 ? QStringLiteral("registerUser")
                                                          : QStringLiteral("setCredentials");
    // Only codes 33 and 1 carry a reason that the page shows; the others get an empty one.
    const QString reason = code == 33 ? QStringLiteral("E-mail is taken")
        : code == 1                   ? QStringLiteral("Try again in 40 s")
                                      : QString();
    reach(MainWindowTest::withAnswer(ConsoleTest::script(script), method, MainWindowTest::errorAnswer(code, reason)));
    // Each failure is the page's to tell: none reaches a balloon.
    QSignalSpy balloons(m_desktop->agent.get(), &Agent::messageShown);
    openLoginPage();
    // Sign-up needs the repeat field filled the same, or the local check would stop the call.
    if (how == QLatin1String("sign up")) {
        Q_EMIT child<QLabel>(window(), "lblRegisterNew")->linkActivated(QStringLiteral("agent:showregisterform"));
        fill("leRepeatPassword", password);
    }
    fill("lePassword", password);
    press("pbLogin");
    // Exactly one call: an error answer is not retried by itself.
    QTRY_COMPARE(service()->messages(method).size(), 1);
    // Login comes back once the answer has been handled, so the page is checked after that.
    QTRY_VERIFY(child<QPushButton>(window(), "pbLogin")->isEnabled());
    QCOMPARE(page(window()), shown);
    QCOMPARE(window()->loginMode(), mode);
    auto label = child<QLabel>(window(), "lblSignupError");
    if (!error.isEmpty()) {
        QVERIFY(!label->isHidden());
        QCOMPARE(label->text(), error);
        // Errors are shown bold and red through the label's style sheet.
        QCOMPARE(label->styleSheet(), QStringLiteral("font-weight:bold; color:red;"));
    }
    QCOMPARE(!child<QLabel>(window(), "lblRegisterNew")->isHidden(), registerLink);
    QVERIFY(child<QLineEdit>(window(), "lePassword")->isEnabled());
    QCOMPARE(balloons.size(), 0);
}

void tst_MainWidgetLogin::attemptInProgress_data()
{
    QTest::addColumn<QString>("script");
    QTest::addColumn<QString>("method");
    QTest::addColumn<QString>("firstPassword");
    QTest::addColumn<QString>("firstError");
    // The retry's prompt: sign-in hides the label, while unlock shows its prompt again.
    QTest::addColumn<QString>("shownDuringRetry"); // lblSignupError's text while the retry runs, empty when hidden

    QTest::newRow("sign in after empty fields")
        << "protected"
        << "setCredentials" << QString() << "Please enter your login and password" << QString();
    QTest::newRow("sign in after a wrong password") << "protected"
                                                    << "setCredentials"
                                                    << "wrong"
                                                    << "Incorrect login or password" << QString();
    QTest::newRow("unlock after a wrong password") << "locked"
                                                   << "unlockSettings"
                                                   << "wrong"
                                                   << "Incorrect password"
                                                   << "Enter your password to unlock settings";
}

namespace {

// The field's text replaced the way a user does it: into the focused field, all selected, then typed over.
void retype(QLineEdit *field, const QString &text)
{
    // Focus may be applied only later by the event loop, so the keys are sent once the field
    // really has it.
    field->setFocus();
    QTRY_COMPARE(QApplication::focusWidget(), field);
    // Ctrl+A selects the whole text and Backspace removes it, so the typed text replaces what was
    // there.
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_A, Qt::ControlModifier);
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Backspace);
    QTest::keyClicks(QApplication::focusWidget(), text);
    QCOMPARE(field->text(), text);
}

} // namespace

// While an attempt runs the window shows it is busy, and the red complaint about the attempt before is gone.
void tst_MainWidgetLogin::attemptInProgress()
{
    QFETCH(QString, script);
    QFETCH(QString, method);
    QFETCH(QString, firstPassword);
    QFETCH(QString, firstError);
    QFETCH(QString, shownDuringRetry);
    // The method's first call is refused with code 30; the second succeeds with a null result
    // after 200 ms, long enough to see the busy state.
    const QVariantList answers { MainWindowTest::errorAnswer(30, QString()),
        QVariantMap { { QStringLiteral("delay"), 200 }, { QStringLiteral("result"), QVariant() } } };
    reach(MainWindowTest::withAnswer(ConsoleTest::script(script), method, answers));
    QVERIFY(QTest::qWaitForWindowExposed(window()));
    openLoginPage();
    auto label = child<QLabel>(window(), "lblSignupError");
    auto button = child<QPushButton>(window(), "pbLogin");
    auto password = child<QLineEdit>(window(), "lePassword");
    // The first password may be empty, which gives the request to fill the fields instead of the
    // wrong-password text.
    retype(password, firstPassword);
    QTest::mouseClick(button, Qt::LeftButton);
    QTRY_COMPARE(service()->messages(method).size(), 1);
    QTRY_VERIFY(button->isEnabled());
    QVERIFY(!label->isHidden());
    QCOMPARE(label->text(), firstError);
    // Once the answer has been handled the cursor is back to the arrow.
    QCOMPARE(window()->cursor().shape(), Qt::ArrowCursor);

    retype(password, QStringLiteral("right"));
    QTest::mouseClick(button, Qt::LeftButton);
    // The answer comes later: no event is handled before these checks.
    QVERIFY(!button->isEnabled());
    QCOMPARE(window()->cursor().shape(), Qt::BusyCursor);
    // The complaint from the first attempt is gone during the retry; in unlock mode the prompt
    // shows in its place.
    QCOMPARE(label->isHidden() ? QString() : label->text(), shownDuringRetry);
    QTRY_COMPARE(service()->messages(method).size(), 2);
    QTRY_VERIFY(button->isEnabled());
    QCOMPARE(window()->cursor().shape(), Qt::ArrowCursor);
    // A successful unlock opens the settings page, a successful sign-in the welcome page.
    QTRY_COMPARE(page(window()),
        method == QLatin1String("unlockSettings") ? QStringLiteral("settingsPage") : QStringLiteral("welcomePage"));
}

void tst_MainWidgetLogin::heldTrayActions_data()
{
    QTest::addColumn<bool>("unlock");
    QTest::newRow("password given") << true;
    QTest::newRow("cancelled") << false;
}

// Locked: the tray's filtering pause and profile choice wait for the password. Unlocked, the pause goes first,
// then the profile, and the window shows the welcome page; Cancel drops both and stays locked.
void tst_MainWidgetLogin::heldTrayActions()
{
    QFETCH(bool, unlock);
    reach(ConsoleTest::script(QStringLiteral("locked")));
    window()->hide();
    QSignalSpy unlocked(window(), &MainWidget::settingsUnlocked);
    QSignalSpy canceled(window(), &MainWidget::settingsUnlockCanceled);
    // While locked, turnOffFiltering() returns false and shows the window on the login page
    // instead of acting.
    QVERIFY(!window()->turnOffFiltering(30));
    QVERIFY(window()->isVisible());
    QCOMPARE(page(window()), QStringLiteral("loginPage"));
    // Both profile choices are refused while locked; the later one replaces the earlier, so only
    // profile 1 is sent after the unlock.
    QVERIFY(!window()->selectProfile(7));
    QVERIFY(!window()->selectProfile(1));
    // Lets any queued call go out before checking that nothing has been sent yet.
    QCoreApplication::processEvents();
    QCOMPARE(sent(), QStringList());

    if (unlock) {
        fill("lePassword", QStringLiteral("typed"));
        press("pbLogin");
        QTRY_COMPARE(unlocked.size(), 1);
        // Three calls in this order: the unlock, then the pause with its 30, then profile 1.
        QTRY_COMPARE(sent().size(), 3);
        QCOMPARE(sent(),
            (QStringList { "unlockSettings [\"user@example.com\",\"typed\"]", "setGlobalFiltering [false,30]",
                "setProfile [1]" }));
        QCOMPARE(window()->loginMode(), 0);
        // The profile box follows the applied choice and shows profile 1's name from the script.
        QCOMPARE(child<QComboBox>(window(), "cmbProfile")->currentText(), QStringLiteral("Home"));
    } else {
        press("pbCancelLogin");
        // Cancel reports the cancel at once and keeps the lock.
        QCOMPARE(canceled.size(), 1);
        QCOMPARE(window()->loginMode(), 1);
        // A later unlock applies nothing that the cancel dropped.
        fill("lePassword", QStringLiteral("typed"));
        press("pbLogin");
        QTRY_COMPARE(unlocked.size(), 1);
        // Only the unlock goes out: the actions held before the cancel were dropped with it.
        QCOMPARE(sent(), QStringList { "unlockSettings [\"user@example.com\",\"typed\"]" });
    }
    QCOMPARE(page(window()), QStringLiteral("welcomePage"));
}

void tst_MainWidgetLogin::hidingLocks_data()
{
    QTest::addColumn<QString>("script");
    QTest::addColumn<bool>("locks");
    // Hiding locks only when the script protects settings; otherwise the mode stays 0 and no
    // protection change is reported.
    QTest::newRow("protected settings") << "locked" << true;
    QTest::newRow("unprotected settings") << "protected" << false;
}

// Hiding the window locks protected settings and clears the password; the settings page is then out of reach
// until the password is given again.
void tst_MainWidgetLogin::hidingLocks()
{
    QFETCH(QString, script);
    QFETCH(bool, locks);
    reach(ConsoleTest::script(script));
    // A locked window is first unlocked with a password, so the hide below starts from mode 0.
    if (window()->loginMode() == 1) {
        openLoginPage();
        fill("lePassword", QStringLiteral("typed"));
        press("pbLogin");
        QTRY_COMPARE(window()->loginMode(), 0);
        QCOMPARE(page(window()), QStringLiteral("settingsPage"));
    }
    // Created after the unlock, so it counts only the change caused by hiding.
    QSignalSpy protection(window(), &MainWidget::settingsProtectionChanged);
    window()->hide();
    QCOMPARE(window()->loginMode(), locks ? 1 : 0);
    QCOMPARE(protection.size(), locks ? 1 : 0);
    if (!locks)
        return;
    // The typed password does not survive the lock.
    QVERIFY(child<QLineEdit>(window(), "lePassword")->text().isEmpty());
    QCOMPARE(page(window()), QStringLiteral("loginPage"));
    window()->show();
    // Shown again, the window sends the settings link to the login page until the password is
    // given.
    Q_EMIT child<QLabel>(window(), "lblAgentStatus")->linkActivated(QStringLiteral("agent:showsettings"));
    QCOMPARE(page(window()), QStringLiteral("loginPage"));
}

// The service reporting the lock checks the box, which tells the service again; the open window stays unlocked
// until it is hidden.
void tst_MainWidgetLogin::lockFromServiceOnlyChecksTheBox()
{
    reach(ConsoleTest::script(QStringLiteral("protected")));
    auto box = child<QCheckBox>(window(), "ckPasswordSettings");
    QVERIFY(!box->isChecked());
    // The service's report of the lock only checks the box; the box change then sends the
    // protection back to the service.
    service()->push(QStringLiteral("setSettingsLocked"), { true });
    QTRY_VERIFY(box->isChecked());
    QTRY_COMPARE(sent(), QStringList { "setSettingsProtection [true]" });
    // The open window is not locked by the report: mode 0 until it is hidden.
    QCOMPARE(window()->loginMode(), 0);
    window()->hide();
    QCOMPARE(window()->loginMode(), 1);
}

void tst_MainWidgetLogin::trayLogin_data()
{
    QTest::addColumn<QString>("script");
    QTest::addColumn<QString>("password"); // pushed by the service
    QTest::addColumn<QStringList>("messages");
    // Whether login() shows the window on the login page.
    QTest::addColumn<bool>("shownOnLoginPage");
    QTest::newRow("fields filled: signs in") << "protected"
                                             << "secret-password"
                                             << QStringList { "setCredentials [\"user@example.com\","
                                                              "\"secret-password\"]" }
                                             << false;
    // Filled credentials sign in without showing the window; a withheld password shows the login
    // page to ask for it; locked, login() sends nothing and leaves the window hidden.
    QTest::newRow("password withheld: asks for it") << "protected" << QString() << QStringList {} << true;
    QTest::newRow("locked: nothing") << "locked" << QString() << QStringList {} << false;
}

void tst_MainWidgetLogin::trayLogin()
{
    QFETCH(QString, script);
    QFETCH(QString, password);
    QFETCH(QStringList, messages);
    QFETCH(bool, shownOnLoginPage);
    reach(ConsoleTest::withPush(ConsoleTest::script(script), QStringLiteral("setCredentials"),
        QVariantList { QStringLiteral("user@example.com"), password.isNull() ? QStringLiteral("") : password }));
    // Hidden first, as when the tray's entry is used with the window closed.
    window()->hide();
    window()->login();
    if (!messages.isEmpty())
        QTRY_COMPARE(sent(), messages);
    QCOMPARE(sent(), messages);
    QCOMPARE(window()->isVisible(), shownOnLoginPage);
    if (shownOnLoginPage)
        QCOMPARE(page(window()), QStringLiteral("loginPage"));
}

void tst_MainWidgetLogin::typingReachesAField_data()
{
    QTest::addColumn<QString>("script");
    QTest::addColumn<QString>("how"); // "sign in", "unlock" or "tray"
    // The user the script pushes; a null one is pushed as an empty string, as when there is no
    // account.
    QTest::addColumn<QString>("pushedUser");
    QTest::addColumn<QString>("field"); // where the typed text lands
    QTest::addColumn<QString>("kept"); // the field's text before typing, selected

    QTest::newRow("sign-in refused") << "protected"
                                     << "sign in"
                                     << "user@example.com"
                                     << "lePassword"
                                     << "wrong";
    QTest::newRow("unlock refused") << "locked"
                                    << "unlock"
                                    << "user@example.com"
                                    << "lePassword"
                                    << "wrong";
    // The tray rows push an empty password; without a user the typing belongs in the user field
    // instead.
    QTest::newRow("tray's Connect, password withheld") << "protected"
                                                       << "tray"
                                                       << "user@example.com"
                                                       << "lePassword" << QString();
    QTest::newRow("tray's Connect, no account") << "protected"
                                                << "tray" << QString() << "leUser" << QString();
}

// Whatever brought the sign-in page up, the keys the user types next land in a field.
void tst_MainWidgetLogin::typingReachesAField()
{
    QFETCH(QString, script);
    QFETCH(QString, how);
    QFETCH(QString, pushedUser);
    QFETCH(QString, field);
    QFETCH(QString, kept);
    // Every row's submit is answered with code 30, so the page stays up after the attempt.
    const QString method
        = how == QLatin1String("unlock") ? QStringLiteral("unlockSettings") : QStringLiteral("setCredentials");
    // The tray rows push an empty password, the others one the service gives back.
    QVariantMap pushed = ConsoleTest::withPush(ConsoleTest::script(script), QStringLiteral("setCredentials"),
        QVariantList { pushedUser.isNull() ? QStringLiteral("") : pushedUser,
            how == QLatin1String("tray") ? QStringLiteral("") : QStringLiteral("secret-password") });
    reach(MainWindowTest::withAnswer(pushed, method, MainWindowTest::errorAnswer(30, QString())));
    QVERIFY(QTest::qWaitForWindowActive(window()));
    if (how == QLatin1String("tray")) {
        // Chosen in the tray while the window is open on the status page.
        Q_EMIT child<QLabel>(window(), "lblAgentStatus")->linkActivated(QStringLiteral("agent:showhelp"));
        child<QPushButton>(window(), "pbHelpOk")->click();
        QCOMPARE(page(window()), QStringLiteral("welcomePage"));
        window()->login();
    } else {
        openLoginPage();
        auto password = child<QLineEdit>(window(), "lePassword");
        password->setFocus();
        QTRY_COMPARE(QApplication::focusWidget(), password);
        // Ctrl+A selects the pushed password, so the typed "wrong" replaces it; Return then
        // submits and the service refuses.
        QTest::keyClick(password, Qt::Key_A, Qt::ControlModifier);
        QTest::keyClicks(password, kept);
        QTest::keyClick(password, Qt::Key_Return);
        QTRY_COMPARE(service()->messages(method).size(), 1);
        QTRY_VERIFY(child<QPushButton>(window(), "pbLogin")->isEnabled());
    }
    QCOMPARE(page(window()), QStringLiteral("loginPage"));
    auto target = child<QLineEdit>(window(), field.toLatin1().constData());
    // The window's own focus, which its keys reach once the window is active.
    QTRY_COMPARE(window()->focusWidget(), target);
    // The window is activated only after its focus is known, so the application focus can be
    // compared with it.
    window()->activateWindow();
    QTRY_VERIFY(window()->isActiveWindow());
    QCOMPARE(QApplication::focusWidget(), target);
    QCOMPARE(target->text(), kept);
    // The whole text is selected, so the next keys replace it: "wrong" becomes "typed".
    QCOMPARE(target->selectedText(), kept);
    QTest::keyClicks(QApplication::focusWidget(), QStringLiteral("typed"));
    QCOMPARE(target->text(), QStringLiteral("typed"));
}

// At the first start there is no account to return to: what the parent typed stays, whatever key is pressed, and
// Cancel is offered only once there is an account to go back to.
void tst_MainWidgetLogin::firstStartKeepsWhatWasTyped()
{
    // Built directly with the sign-in script instead of desktopIn, since the desktop must stop
    // short of the Protected state.
    m_desktop = std::make_unique<ConsoleTest::Desktop>(ConsoleTest::script(QStringLiteral("signin")));
    // Pages change at once instead of sliding, so page checks need no wait for an animation.
    MainWindowTest::slideAtOnce(window());
    // With no account the agent stops in IdentificationFailed and the window opens on the login
    // page.
    QTRY_COMPARE(m_desktop->agent->status()->state(), int(ServiceStatus::IdentificationFailed));
    window()->show();
    QVERIFY(QTest::qWaitForWindowActive(window()));
    QTRY_COMPARE(page(window()), QStringLiteral("loginPage"));
    auto cancel = child<QPushButton>(window(), "pbCancelLogin");
    auto user = child<QLineEdit>(window(), "leUser");
    QTRY_VERIFY(user->isEnabled());
    QVERIFY(cancel->isHidden());
    auto complaint = child<QLabel>(window(), "lblSignupError");
    // The label may already show something at start; Escape must leave it exactly as it was.
    const QString shownBefore = complaint->isHidden() ? QString() : complaint->text();
    user->setFocus();
    QTRY_COMPARE(QApplication::focusWidget(), user);
    QTest::keyClicks(user, QStringLiteral("parent@example.com"));
    // Lets the desktop finish what it still had queued before Escape is pressed.
    MainWindowTest::settle(m_desktop.get());
    // Escape would press Cancel a moment later; the sign-in below shows that nothing of it came.
    QTest::keyClick(user, Qt::Key_Escape);
    QCOMPARE(page(window()), QStringLiteral("loginPage"));
    QCOMPARE(user->text(), QStringLiteral("parent@example.com"));
    QCOMPARE(complaint->isHidden() ? QString() : complaint->text(), shownBefore);
    QCOMPARE(sent(), QStringList());

    // Tab moves to the next field, where the password is typed and Return signs in with the kept
    // user.
    QTest::keyClick(user, Qt::Key_Tab);
    QTest::keyClicks(QApplication::focusWidget(), QStringLiteral("pw"));
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Return);
    QTRY_COMPARE(page(window()), QStringLiteral("welcomePage"));
    // The first message carries exactly what was typed before Escape.
    QCOMPARE(sent().value(0), QStringLiteral("setCredentials [\"parent@example.com\",\"pw\"]"));
    QCOMPARE(user->text(), QStringLiteral("parent@example.com"));
    // Signed in, the page has somewhere to go back to.
    openLoginPage();
    // Cancel is shown now, and leads back to the settings menu.
    QVERIFY(!cancel->isHidden());
    cancel->click();
    QTRY_COMPARE(page(window()), QStringLiteral("settingsPage"));
}

namespace {

// The entry of the tray's menu, or of one of its submenus, with that text; null when there is none.
QAction *trayEntry(QMenu *menu, const QString &text)
{
    const QList<QAction *> actions = menu->actions();
    for (QAction *action : actions) {
        // Compared with the full entry text, mnemonic markers included, so the caller passes the
        // text as the menu sets it.
        if (action->text() == text)
            return action;
        if (action->menu()) {
            if (QAction *inner = trayEntry(action->menu(), text))
                return inner;
        }
    }
    return nullptr;
}

} // namespace

void tst_MainWidgetLogin::cancelledPromptIsNoError_data()
{
    QTest::addColumn<bool>("right"); // the guess is the password
    QTest::addColumn<bool>("retry"); // the parent tries again after the wrong guess
    QTest::addColumn<int>("answerDelay"); // of the last attempt's answer, in ms
    QTest::addColumn<bool>("cancel"); // Cancel, at once after the last attempt
    // Each row sets whether the guess is right, whether a retry follows during the pause, how long
    // the last answer waits, whether Cancel is pressed and what the page says at the end.
    QTest::addColumn<QString>("told"); // on the page afterwards; empty: the page was left

    QTest::newRow("wrong guess, Cancel") << false << false << 0 << true << QString();
    QTest::newRow("Cancel while the guess is checked") << false << false << 300 << true << QString();
    QTest::newRow("Cancel while the right password is checked") << true << false << 300 << true << QString();
    QTest::newRow("Cancel while a retry during the pause is checked") << false << true << 300 << true << QString();
    QTest::newRow("retry during the pause") << false << true << 0 << false << "Try again in 1 s";
}

// With the window closed, the tray's "Stop filtering" asks for the password: a wrong guess, maybe a retry during the
// pause it starts, then Cancel. The cancel is no error: no balloon, nothing sent, the page stays left and the window
// locked, whatever the answer to the attempt it cancelled. The pause's "Try again in N s" is said on the page, where
// the parent tries again, and in no balloon.
void tst_MainWidgetLogin::cancelledPromptIsNoError()
{
    QFETCH(bool, right);
    QFETCH(bool, retry);
    QFETCH(int, answerDelay);
    QFETCH(bool, cancel);
    QFETCH(QString, told);
    // The first unlock call either succeeds with a null result or is refused with code 30.
    QVariantMap guessRefused
        = right ? QVariantMap { { QStringLiteral("result"), QVariant() } } : MainWindowTest::errorAnswer(30, QString());
    // A second call is refused with code 1 and the pause's wording as its reason.
    QVariantMap held = MainWindowTest::errorAnswer(1, QStringLiteral("Try again in 1 s"));
    (retry ? held : guessRefused).insert(QStringLiteral("delay"), answerDelay);
    // Answers are taken in order: the first unlock call gets guessRefused, the second held.
    reach(MainWindowTest::withAnswer(ConsoleTest::script(QStringLiteral("locked")), QStringLiteral("unlockSettings"),
        QVariantList { guessRefused, held }));
    // Every balloon the agent shows during the row is counted; none is allowed.
    QSignalSpy shown(m_desktop->agent.get(), &Agent::messageShown);
    window()->hide();
    // Hidden and polled until it is gone, since a shown window would already satisfy the later
    // wait for it to be visible.
    QTRY_VERIFY(!window()->isVisible());
    QCOMPARE(window()->loginMode(), 1);

    // The tray host triggers the entry the parent chose in the tray's menu.
    QAction *stop = trayEntry(m_desktop->agent->trayIcon()->contextMenu(), QStringLiteral("Until start or reboot"));
    QVERIFY(stop);
    stop->trigger();
    QTRY_VERIFY(window()->isVisible());
    QCOMPARE(page(window()), QStringLiteral("loginPage"));
    // The window's own focus, which its keys reach once the window manager makes it active.
    auto password = child<QLineEdit>(window(), "lePassword");
    QTRY_COMPARE(window()->focusWidget(), password);
    QVERIFY(QTest::qWaitForWindowExposed(window()));
    // The offscreen platform never tells a window shown again that it is active, as a window manager does.
    QApplication::setActiveWindow(window());
    QTRY_VERIFY(window()->isActiveWindow());
    QCOMPARE(QApplication::focusWidget(), password);

    auto button = child<QPushButton>(window(), "pbLogin");
    auto label = child<QLabel>(window(), "lblSignupError");
    QTest::keyClicks(QApplication::focusWidget(), QStringLiteral("guess"));
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Return);
    QTRY_COMPARE(service()->messages(QStringLiteral("unlockSettings")).size(), 1);
    if (retry) {
        // The first refusal comes back with the password prompt and focus still in the field,
        // ready for the retry.
        QTRY_VERIFY(button->isEnabled());
        QCOMPARE(label->text(), QStringLiteral("Incorrect password"));
        QCOMPARE(QApplication::focusWidget(), password);
        QTest::keyClicks(QApplication::focusWidget(), QStringLiteral("guess2"));
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Return);
        QTRY_COMPARE(service()->messages(QStringLiteral("unlockSettings")).size(), 2);
    } else if (answerDelay == 0) {
        // With no delay the refusal is in before Cancel is pressed.
        QTRY_VERIFY(button->isEnabled());
        QCOMPARE(label->text(), QStringLiteral("Incorrect password"));
    }
    if (cancel) {
        QTest::mouseClick(child<QPushButton>(window(), "pbCancelLogin"), Qt::LeftButton);
        // Cancel leaves the page at once, even while the attempt's answer is still on its way.
        QCOMPARE(page(window()), QStringLiteral("welcomePage"));
    }
    // Every answer is in once a call made after the last attempt is answered.
    QTRY_VERIFY(button->isEnabled());
    // Any later call will do; setProfile(2) is only waited on and never checked.
    Velmor::JsonRPCCall *probe = m_desktop->agent->cabinet()->setProfile(2);
    QSignalSpy probeDone(probe, &Velmor::JsonRPCCall::finished);
    QTRY_COMPARE(probeDone.size(), 1);

    // Only the row without Cancel is still on the login page, telling the pause's time left.
    QCOMPARE(page(window()), told.isEmpty() ? QStringLiteral("welcomePage") : QStringLiteral("loginPage"));
    if (!told.isEmpty())
        QCOMPARE(label->text(), told);
    // Neither a late right answer nor the cancel unlocks the window.
    QCOMPARE(window()->loginMode(), 1);
    QCOMPARE(service()->messages(QStringLiteral("unlockSettings")).size(), retry ? 2 : 1);
    // The stop the tray asked for was dropped with the cancel, so no filtering call went out.
    QCOMPARE(service()->messages(QStringLiteral("setGlobalFiltering")).size(), 0);
    // Printed before the count check, so a failing row shows which balloons came and what they
    // said.
    for (const QList<QVariant> &message : std::as_const(shown))
        qWarning("balloon: %s: %s", qPrintable(message.at(1).toString()), qPrintable(message.at(2).toString()));
    QCOMPARE(shown.size(), 0);
}

CONSOLE_TEST_MAIN(tst_MainWidgetLogin)
#include "tst_mainwidgetlogin.moc"
