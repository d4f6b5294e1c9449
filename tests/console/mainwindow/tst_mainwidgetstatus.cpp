/*
 * Drives the agent's main window through a fake service and checks what it shows. It covers the
 * welcome page's status block in each service state, the filtering button, the header's plan box
 * and identification line, the profile box and the "Error details" box. Each test builds a fresh
 * ConsoleTest::Desktop, through reach() or MainWindowTest::desktopIn, so the Agent, its Cabinet
 * account model and the FakeService start anew; cleanup() drops it afterwards. Changes arrive
 * either as pushes from the fake service or as direct calls on the Cabinet, and the window follows
 * them through the event loop, hence the QTRY_ waits. Helpers measure the headline's layout, read
 * the status block as plain words, and capture the modal error box's title and text.
 */
#include "fakeservice.h"
#include "mainwindowtest.h"

#include "app/agent.h"
#include "app/systemtrayicon.h"
#include "mainwindow/mainwidget.h"
#include "mainwindow/profilecombobox.h"
#include "model/cabinet.h"

#include "velmorwire/cabinetprofile.h"
#include "velmorwire/cabinetuserinfo.h"
#include "velmorwire/error.h"

#include <QAbstractItemView>
#include <QAbstractTextDocumentLayout>
#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QHelpEvent>
#include <QIcon>
#include <QLabel>
#include <QLayout>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>
#include <QStyle>
#include <QStyleOptionComboBox>
#include <QTabWidget>
#include <QTextBlock>
#include <QTextDocument>
#include <QTextLayout>
#include <QToolTip>

using MainWindowTest::child;
using MainWindowTest::page;

// The welcome page's status block and filtering switch, the header's plan box and identification line, and the
// profile box: views of the Agent and the account model.
class tst_MainWidgetStatus : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    // Runs before every test function and every data row, so the connection-warning check covers
    // each of them.
    void init();
    // Destroying the desktop after each test and row makes the next reach() start from a new
    // agent, window and fake service; without it, feature, profile or page changes from one row
    // would leak into the next.
    void cleanup();

    void goldenStatusText();
    void states_data();
    void states();
    void switchIconStaysOutsideStates6And7();
    void filteringButton_data();
    void filteringButton();
    void planBox_data();
    void planBox();
    void ipModeFeature_data();
    void ipModeFeature();
    void oneAdvancedTab();
    void profileOrder();
    void userChoosesProfile();
    void identificationLine_data();
    void identificationLine();
    void headerFollowsDisconnect();
    void headlineWholeAfterEachChange_data();
    void headlineWholeAfterEachChange();
    void windowKeepsItsSizeOnOtherPages_data();
    void windowKeepsItsSizeOnOtherPages();
    void okCentred_data();
    void okCentred();
    void filteringButtonNamesItsAction();
    void settingsLinkWithoutService();
    void serviceDownExplained_data();
    void serviceDownExplained();
    void accountTextsArePlain();
    void longProfileNameKeepsTheWindowsWidth();
    void namesTakeTheRoomTheyHave();
    void refusedPasswordToldAtOnce_data();
    void refusedPasswordToldAtOnce();
    void errorDetailsSayWhatToDo_data();
    void errorDetailsSayWhatToDo();
    void errorDetailsAfterUnlock();
    void refusedPasswordSaysWhetherFilteringGoesOn_data();
    void refusedPasswordSaysWhetherFilteringGoesOn();

private:
    // Read through m_desktop on each call, so they are valid only once a test has built a desktop,
    // and always refer to the newest one.
    MainWidget *window() const { return m_desktop->agent->mainWidget(); }
    Cabinet *cabinet() const { return m_desktop->agent->cabinet(); }
    // The label's raw rich text: tests look for markup pieces in it, while statusWords() gives
    // what a reader sees.
    QString status() const { return child<QLabel>(window(), "lblAgentStatus")->text(); }
    // Builds a desktop that has settled in the given state, run by the named script; rows pass
    // "locked" to start with the settings locked.
    void reach(int state, const QString &script = QStringLiteral("protected"));
    // Icons are compared as 48×48 images, because QIcon offers no equality of its own; rendering
    // both at one size makes the pixels comparable.
    static QImage image(const QIcon &icon) { return icon.pixmap(48, 48).toImage(); }
    // Replaces the account's user info straight on the Cabinet, without a service push.
    void setFeatures(const QVariantMap &features, const QString &planCode = QStringLiteral("FREE"));
    // Shows the window and waits until it is exposed, so geometry and layout checks see real
    // sizes.
    void showWindow();
    // Whether the status block's headline, which never wraps, fits the label as laid out now.
    bool headlineFits() const
    {
        // Measures the live status label against the headline the agent's status currently
        // reports.
        return headlineFits(child<QLabel>(window(), "lblAgentStatus"), m_desktop->agent->status()->stateText());
    }
    // Takes the label and headline as arguments so a test can measure a label of its own, such as
    // a deliberately narrow one.
    static bool headlineFits(QLabel *label, const QString &headline);
    // The status block as a person reads it.
    QString statusWords() const;
    // Pushes setIdentificationError with 1 as its first value, the same leading value the
    // token-mode rows push to setIdentification, plus a map holding the code and message.
    void pushIdentificationError(int code, const QString &message);
    // Clicks "Error details" and returns the box's title and text as shown.
    QStringList errorDetails();

    // Owns the agent, window and fake service of the running test; replaced by each reach() and
    // reset in cleanup().
    std::unique_ptr<ConsoleTest::Desktop> m_desktop;
};

void tst_MainWidgetStatus::init()
{
    MainWindowTest::failOnConnectionWarnings();
}

void tst_MainWidgetStatus::cleanup()
{
    // Deletes the agent and window before the fake service, in the member order the Desktop
    // declares, so no test leaves a live window behind.
    m_desktop.reset();
}

void tst_MainWidgetStatus::reach(int state, const QString &script)
{
    // Connecting is not a resting state the shared helper can settle in, so it gets its own
    // desktop: the script is extended with a setIdentification push whose value is an invalid
    // QVariant.
    if (state == ServiceStatus::Connecting) {
        m_desktop = std::make_unique<ConsoleTest::Desktop>(
            ConsoleTest::withPush(ConsoleTest::script(script), QStringLiteral("setIdentification"), QVariant()), true);
        MainWindowTest::slideAtOnce(window());
        // The push is in once its last notification is.
        QTRY_VERIFY(!cabinet()->profiles().isEmpty());
        MainWindowTest::settle(m_desktop.get());
    } else {
        // Every other state comes from desktopIn, which is given the target state and the script.
        m_desktop = MainWindowTest::desktopIn(state, ConsoleTest::script(script));
    }
    // Both paths end here: a test only goes on once the agent reports exactly the asked state, or
    // QTRY_COMPARE fails after its timeout.
    QTRY_COMPARE(m_desktop->agent->status()->state(), state);
}

void tst_MainWidgetStatus::setFeatures(const QVariantMap &features, const QString &planCode)
{
    Velmor::CabinetUserInfo info;
    info.planCode = planCode;
    // The plan name is derived from the code: "FREE" gives "free", which planBox then expects to
    // see in lblPlanName.
    info.planName = planCode.toLower();
    info.features = features;
    // The whole info is replaced, so any feature missing from the map is gone; oneAdvancedTab
    // relies on an empty map switching agent_ip_mode off.
    cabinet()->setUserInfo(info);
}

void tst_MainWidgetStatus::showWindow()
{
    window()->show();
    // Layout checks such as headlineFits and okCentred need the window on screen; without this,
    // widths come from an unshown window.
    QVERIFY(QTest::qWaitForWindowExposed(window()));
}

bool tst_MainWidgetStatus::headlineFits(QLabel *label, const QString &headline)
{
    // The label's text laid out at the label's width: a headline that does not fit breaks into a second line,
    // which the label cuts.
    QTextDocument document;
    // The document copies the label's font, HTML and content width, so its line breaks match what
    // the label draws.
    document.setDefaultFont(label->font());
    document.setHtml(label->text());
    document.setTextWidth(label->contentsRect().width());
    // Only the block holding the headline matters; the explanation paragraphs below it may wrap
    // freely.
    for (QTextBlock block = document.begin(); block.isValid(); block = block.next()) {
        // The headline's spaces are laid out as non-breaking ones.
        if (!block.text().replace(QChar::Nbsp, QLatin1Char(' ')).contains(headline))
            continue;
        (void)document.documentLayout()->blockBoundingRect(block);
        // Logs the line count and width before failing, so a failed QVERIFY shows how far the
        // headline overflowed.
        if (block.layout()->lineCount() != 1)
            qWarning("\"%s\" takes %d lines at %d pixels", qPrintable(headline), block.layout()->lineCount(),
                label->contentsRect().width());
        // One line means the headline fits; with two or more the label would cut the second line
        // off.
        return block.layout()->lineCount() == 1;
    }
    // No block holds the headline, for example when the label still shows the previous state's
    // text; this counts as not fitting.
    qWarning("No headline \"%s\"", qPrintable(headline));
    return false;
}

// The status block for state 7 on the free plan, character for character.
void tst_MainWidgetStatus::goldenStatusText()
{
    // The default script leaves the account on the free plan, which is why the expected markup
    // ends with the premium link.
    reach(ServiceStatus::Protected);
    // An exact comparison: any change of style, spacing, link target or link order fails here,
    // while states() checks only pieces that vary per state.
    QCOMPARE(status(),
        QStringLiteral(
            R"(<table><tbody><tr><td width="100" valign="top"><img style="margin-top:35px; margin-left: 15px;" )"
            R"(src=":/icons/status-ok"></td><td><span style="margin-left: 5px; margin-right: 25px; margin-top: 25px; )"
            R"(text-align: left; font-family: Tahoma; font-size: 18pt; font-weight: bold; color: #333;)"
            R"(white-space:nowrap">The internet is under control!</span><p style="margin-left: 5px; margin-right: )"
            R"(25px; margin-top: 15px; text-align: left; font-family: Tahoma; font-size: 11pt; font-weight: normal; )"
            R"(color: #333;">This computer is successfully connected to service and now it's performing filtering )"
            R"(according to your account settings.</p><p style="margin-left: 5px; margin-right: 25px; margin-top: )"
            R"(25px; text-align: left; font-family: Tahoma; font-size: 10pt; font-weight: normal; color: #659ebf;">)"
            R"(<a href="agent:showsettings">Settings</a> | <a href="agent:showhelp">Need help?</a> | <a )"
            R"(href="https://www.velmor.example/billing/order?plan=PREMIUM">Buy Premium plan</a></p></td></tr>)"
            R"(</tbody></table>)"));
}

void tst_MainWidgetStatus::states_data()
{
    // One row per service state from 1 to 7, each giving the picture's resource name, the start of
    // the explanation, whether the filtering button shows, and the button's icon.
    QTest::addColumn<int>("state");
    QTest::addColumn<QString>("picture");
    QTest::addColumn<QString>("explanation");
    QTest::addColumn<bool>("button");
    QTest::addColumn<QString>("icon");
    // Rows without a button give an empty icon name, which makes states() skip the icon
    // comparison.
    QTest::newRow("1 service unreachable") << 1 << "status-error"
                                           << "The service part of Velmor Agent doesn't work." << false << QString();
    // The Connecting row, whose tray badge states() does not check because the tray animates in
    // this state.
    QTest::newRow("2 connecting") << 2 << "status-info"
                                  << "The system service is successfully connected and now awaiting" << false
                                  << QString();
    QTest::newRow("3 identification failed")
        << 3 << "status-warning"
        << "Failed to setup identification of this computer on service." << false << QString();
    QTest::newRow("4 no networks") << 4 << "status-warning"
                                   << "Velmor Agent was unable to retrieve the information about internet "
                                      "connections"
                                   << false << QString();
    QTest::newRow("5 nothing protected") << 5 << "status-info"
                                         << "The filtration was not activated on any of internet connections." << false
                                         << QString();
    // Only states 6 and 7 show the filtering button, with icons that differ, so the button tells
    // which of the two is current.
    QTest::newRow("6 filtering off") << 6 << "status-info"
                                     << "The filtration was disabled. You may enable it back with button at "
                                        "bottom left."
                                     << true << "agent_off";
    QTest::newRow("7 protected") << 7 << "status-ok"
                                 << "This computer is successfully connected to service and now it's performing" << true
                                 << "agent_on";
}

void tst_MainWidgetStatus::states()
{
    QFETCH(int, state);
    QFETCH(QString, picture);
    QFETCH(QString, explanation);
    QFETCH(bool, button);
    QFETCH(QString, icon);
    // Each row starts its own desktop in its state with the default "protected" script.
    reach(state);
    const QString text = status();
    // Matches the picture by its full src attribute, closing quote included, so a name that is a
    // prefix of another cannot pass.
    QVERIFY(text.contains(QLatin1String("src=\":/icons/") + picture + QLatin1String("\"")));
    // The headline comes from ServiceStatus::stateTextFor and must close the span, which ties the
    // check to the bold headline rather than the body text.
    QVERIFY(text.contains(ServiceStatus::stateTextFor(state) + QLatin1String("</span>")));
    // Rows hold only the explanation's opening, so contains() is enough and long explanations need
    // not be copied whole.
    QVERIFY2(text.contains(explanation), qPrintable(text));
    // Every state ends with the premium link, as the default plan here is FREE and planBox shows
    // that the link follows the plan rather than the state.
    QVERIFY(text.endsWith(QLatin1String("Buy Premium plan</a></p></td></tr></tbody></table>")));
    auto filtering = child<QPushButton>(window(), "btnGlobalFiltering");
    // isHidden reads the button's own flag; isVisible would be false for every row, because this
    // test never shows the window.
    QCOMPARE(!filtering->isHidden(), button);
    if (!icon.isEmpty())
        QCOMPARE(image(filtering->icon()), image(QIcon(QLatin1String(":/icons/") + icon)));
    // The tray tells the same state with the same picture, but for its animation while connecting.
    if (state != ServiceStatus::Connecting) {
        // wearsBadge fills why with its reason on failure, which QVERIFY2 then prints.
        QString why;
        QVERIFY2(
            ConsoleTest::wearsBadge(m_desktop->agent->trayIcon()->icon(), QLatin1String(":/icons/") + picture, &why),
            qPrintable(why));
    }
}

void tst_MainWidgetStatus::switchIconStaysOutsideStates6And7()
{
    reach(ServiceStatus::FilteringOff);
    auto filtering = child<QPushButton>(window(), "btnGlobalFiltering");
    // The service leaves while filtering is off, taking the agent from state 6 to state 1.
    m_desktop->service->stop();
    QTRY_COMPARE(m_desktop->agent->status()->state(), int(ServiceStatus::ServiceUnreachable));
    QVERIFY(filtering->isHidden());
    // The hidden button keeps the last icon it had, agent_off, rather than being reset.
    QCOMPARE(image(filtering->icon()), image(QIcon(QStringLiteral(":/icons/agent_off"))));
}

void tst_MainWidgetStatus::filteringButton_data()
{
    // The sent column holds the expected setGlobalFiltering parameters as text; an empty value
    // means the click must ask for the password first.
    QTest::addColumn<QString>("script");
    QTest::addColumn<int>("state");
    QTest::addColumn<QString>("sent");
    QTest::newRow("on, unlocked: off until restart") << "protected" << 7 << "[false,0]";
    QTest::newRow("off, unlocked: on") << "protected" << 6 << "[true,0]";
    QTest::newRow("off, locked: on at once") << "locked" << 6 << "[true,0]";
    // The only row that needs a password: turning filtering off while the settings are locked.
    QTest::newRow("on, locked: waits for the password") << "locked" << 7 << QString();
}

void tst_MainWidgetStatus::filteringButton()
{
    QFETCH(QString, script);
    QFETCH(int, state);
    QFETCH(QString, sent);
    reach(state, script);
    // The click goes straight to the button; the window need not be shown for click() to work.
    child<QPushButton>(window(), "btnGlobalFiltering")->click();
    FakeService *service = m_desktop->service.get();
    // In the three direct rows exactly one setGlobalFiltering message must come, and the test ends
    // there.
    if (!sent.isEmpty()) {
        QTRY_COMPARE(service->messages(QStringLiteral("setGlobalFiltering")).size(), 1);
        QCOMPARE(service->messages(QStringLiteral("setGlobalFiltering")).first().paramsText, sent);
        return;
    }
    // Locked and protected: the click opens the login page in a visible window instead of sending
    // anything.
    QVERIFY(window()->isVisible());
    QCOMPARE(page(window()), QStringLiteral("loginPage"));
    child<QLineEdit>(window(), "lePassword")->setText(QStringLiteral("typed"));
    child<QPushButton>(window(), "pbLogin")->click();
    // The switch-off is sent only after the password is given, with the same parameters as the
    // unlocked switch-off row.
    QTRY_COMPARE(service->messages(QStringLiteral("setGlobalFiltering")).size(), 1);
    QCOMPARE(service->messages(QStringLiteral("setGlobalFiltering")).first().paramsText, QStringLiteral("[false,0]"));
    // The unlock request is the first message the service got, so the settings are unlocked before
    // filtering changes.
    QCOMPARE(service->messages().first().method, QStringLiteral("unlockSettings"));
}

void tst_MainWidgetStatus::planBox_data()
{
    QTest::addColumn<QString>("code");
    QTest::addColumn<bool>("free");
    // The plan check is case-sensitive: "FREE" counts as free, but "free" and "PREMIUM" do not.
    QTest::newRow("FREE") << "FREE" << true;
    QTest::newRow("free") << "free" << false;
    QTest::newRow("PREMIUM") << "PREMIUM" << false;
}

void tst_MainWidgetStatus::planBox()
{
    QFETCH(QString, code);
    QFETCH(bool, free);
    reach(ServiceStatus::Protected);
    // An empty feature map, so only the plan code varies between rows.
    setFeatures(QVariantMap(), code);
    // The plan box shows only for the exact code "FREE".
    QCOMPARE(!child<QWidget>(window(), "planWidget")->isHidden(), free);
    // The label shows the plan name, which setFeatures made the lower-cased code, whatever the
    // plan is.
    QCOMPARE(child<QLabel>(window(), "lblPlanName")->text(), code.toLower());
    QCOMPARE(status().contains(QLatin1String("Buy Premium plan")), free);
    // Without the premium link, the block ends with the help link instead.
    QVERIFY(status().endsWith(free ? QLatin1String("Buy Premium plan</a></p></td></tr></tbody></table>")
                                   : QLatin1String("Need help?</a></p></td></tr></tbody></table>")));
}

void tst_MainWidgetStatus::ipModeFeature_data()
{
    QTest::addColumn<QVariant>("value"); // invalid: no key
    QTest::addColumn<bool>("on");
    // Only a value equal to exactly 1 turns the feature on, whether it arrives as a signed,
    // unsigned or 64-bit integer, as 1.0, as true, or as the text "1".
    QTest::newRow("integer 1") << QVariant(1) << true;
    QTest::newRow("unsigned 1") << QVariant(1u) << true;
    QTest::newRow("64-bit 1") << QVariant(qlonglong(1)) << true;
    QTest::newRow("floating 1.0") << QVariant(1.0) << true;
    QTest::newRow("true") << QVariant(true) << true;
    QTest::newRow("text 1") << QVariant(QStringLiteral("1")) << true;
    QTest::newRow("integer 0") << QVariant(0) << false;
    QTest::newRow("integer 2") << QVariant(2) << false;
    // Near misses stay off: 0, 2, 1.5, false, the texts "yes", "1.0" and "true", and a list
    // holding 1.
    QTest::newRow("floating 1.5") << QVariant(1.5) << false;
    QTest::newRow("false") << QVariant(false) << false;
    QTest::newRow("text yes") << QVariant(QStringLiteral("yes")) << false;
    QTest::newRow("text 1.0") << QVariant(QStringLiteral("1.0")) << false;
    QTest::newRow("text true") << QVariant(QStringLiteral("true")) << false;
    QTest::newRow("list holding 1") << QVariant(QVariantList { 1 }) << false;
    QTest::newRow("no key") << QVariant() << false;
}

void tst_MainWidgetStatus::ipModeFeature()
{
    QFETCH(QVariant, value);
    QFETCH(bool, on);
    reach(ServiceStatus::Protected);
    // max_profiles is always present, so agent_ip_mode is the only key that changes between rows.
    QVariantMap features { { QStringLiteral("max_profiles"), 5 } };
    // An invalid value stands for the key being absent, not for a null value under the key.
    if (value.isValid())
        features.insert(QStringLiteral("agent_ip_mode"), value);
    setFeatures(features);
    auto tabs = child<QTabWidget>(window(), "settingsTabWidget");
    // On: a third tab is added; off: only the first two remain.
    QCOMPARE(tabs->count(), on ? 3 : 2);
    // The Advanced tab is the last one when present and is removed from the tab widget entirely
    // when off, so indexOf gives -1.
    QCOMPARE(tabs->indexOf(child<QWidget>(window(), "tabAdvancedSettings")), on ? 2 : -1);
    QCOMPARE(!child<QCheckBox>(window(), "ckUseTokens")->isHidden(), on);
    QCOMPARE(!child<QLineEdit>(window(), "leLocalDnsAddress")->isHidden(), on);
    QCOMPARE(!child<QLabel>(window(), "lblLocalDnsAddress")->isHidden(), on);
    // The catserv DNS fields stay hidden in every row, whatever the feature says.
    QVERIFY(child<QLabel>(window(), "lblCatservDns")->isHidden());
    QVERIFY(child<QLineEdit>(window(), "leCatservDns")->isHidden());
}

// Two pushes with the feature on leave exactly one Advanced tab, as the last tab; the feature going off removes
// it, twice without harm.
void tst_MainWidgetStatus::oneAdvancedTab()
{
    reach(ServiceStatus::Protected);
    auto tabs = child<QTabWidget>(window(), "settingsTabWidget");
    // The default account has the feature off, so the test starts from two tabs.
    QCOMPARE(tabs->count(), 2);
    // Each pass waits for three tabs before the next push, so a second push that added another tab
    // would show up as four.
    for (int push = 0; push < 2; ++push) {
        m_desktop->service->push(QStringLiteral("setUserInfo"),
            { QVariantMap { { QStringLiteral("features"), QVariantMap { { QStringLiteral("agent_ip_mode"), 1 } } },
                { QStringLiteral("plan"),
                    QVariantMap { { QStringLiteral("code"), QStringLiteral("FREE") },
                        { QStringLiteral("name"), QStringLiteral("Free") } } },
                { QStringLiteral("tz"), 2 } } });
        QTRY_COMPARE(tabs->count(), 3);
    }
    // Re-checked after the loop, so a late duplicate tab from the second push also fails.
    QTRY_COMPARE(tabs->count(), 3);
    QCOMPARE(tabs->tabText(2), QStringLiteral("Advanced"));
    QCOMPARE(tabs->widget(2), child<QWidget>(window(), "tabAdvancedSettings"));
    // The second call with the feature already off must neither remove another tab nor fail.
    setFeatures(QVariantMap());
    setFeatures(QVariantMap());
    QCOMPARE(tabs->count(), 2);
}

void tst_MainWidgetStatus::profileOrder()
{
    reach(ServiceStatus::Protected);
    Velmor::CabinetProfiles profiles;
    // Ids and names are chosen so that insertion order, id order and the expected shown order all
    // differ.
    const QList<QPair<quint32, QString>> given = { { 4, "b" }, { 5, "A" }, { 6, "a" }, { 9, "Z" } };
    for (const auto &[id, name] : given)
        profiles.insert(id, QSharedPointer<Velmor::CabinetProfile>::create(id, 100 + id, name, name == "Z"));
    // Selects id 6 ("a"), which is neither the first inserted nor the first shown.
    cabinet()->setProfiles(profiles, 6);
    auto box = child<QComboBox>(window(), "cmbProfile");
    QStringList names;
    QList<uint> ids;
    for (int i = 0; i < box->count(); ++i) {
        names.append(box->itemText(i));
        ids.append(box->itemData(i).toUInt());
        // Items carry text and an id but no icon.
        QVERIFY(box->itemIcon(i).isNull());
    }
    // Traced: "Z" comes first, then "A", "a" and "b", with item data ids 9, 5, 6 and 4.
    QCOMPARE(names, (QStringList { "Z", "A", "a", "b" }));
    QCOMPARE(ids, (QList<uint> { 9, 5, 6, 4 }));
    QCOMPARE(box->currentText(), QStringLiteral("a"));
    QVERIFY(child<QWidget>(window(), "clbFilter")->isEnabled());
    // Filling the box from the account must not be mistaken for a user's choice and sent to the
    // service.
    QCOMPARE(m_desktop->service->messages(QStringLiteral("setProfile")).size(), 0);

    // An empty profile list with selection 0 empties the box and disables clbFilter.
    cabinet()->setProfiles(Velmor::CabinetProfiles(), 0);
    QCOMPARE(box->count(), 0);
    QVERIFY(!child<QWidget>(window(), "clbFilter")->isEnabled());
}

// A choice in the box goes to the service and is not taken back locally; the service's answer brings the box
// in line.
void tst_MainWidgetStatus::userChoosesProfile()
{
    reach(ServiceStatus::Protected);
    auto box = child<QComboBox>(window(), "cmbProfile");
    // The default script selects "Kids", which the later push of id 2 selects again.
    QCOMPARE(box->currentText(), QStringLiteral("Kids"));
    box->setCurrentIndex(box->findText(QStringLiteral("Home")));
    QTRY_COMPARE(m_desktop->service->messages(QStringLiteral("setProfile")).size(), 1);
    // Choosing "Home" sends its id, 1, as the setProfile parameter.
    QCOMPARE(m_desktop->service->messages(QStringLiteral("setProfile")).first().paramsText, QStringLiteral("[1]"));
    // The box keeps the user's choice until the service answers, without reverting it itself.
    QCOMPARE(box->currentText(), QStringLiteral("Home"));
    m_desktop->service->push(QStringLiteral("setSelectedProfile"), { 2 });
    QTRY_COMPARE(box->currentText(), QStringLiteral("Kids"));
    // Following the service's own selection sends no new setProfile, so the box does not echo the
    // service's change back.
    QCOMPARE(m_desktop->service->messages(QStringLiteral("setProfile")).size(), 1);
    // The tray's choice, unlocked, is applied at once.
    QVERIFY(window()->selectProfile(1));
    QCOMPARE(box->currentText(), QStringLiteral("Home"));
    QTRY_COMPARE(m_desktop->service->messages(QStringLiteral("setProfile")).size(), 2);
}

void tst_MainWidgetStatus::identificationLine_data()
{
    // how names the way identification is reached: "token N", "ip", "ip error", or a lost service;
    // tokens is the expected state of the token checkbox.
    QTest::addColumn<QString>("how");
    QTest::addColumn<QString>("title");
    QTest::addColumn<QString>("value");
    QTest::addColumn<bool>("tokens");
    QTest::newRow("token mode") << "token 2"
                                << "Current profile:"
                                << "Kids" << true;
    // A profile id the account does not know shows as "Unavailable", not as a number.
    QTest::newRow("token mode, unknown profile") << "token 99"
                                                 << "Current profile:"
                                                 << "Unavailable" << true;
    QTest::newRow("by address") << "ip"
                                << "Your IP:"
                                << "203.0.113.7" << false;
    QTest::newRow("by address, failed") << "ip error"
                                        << "Your IP:"
                                        << "Unavailable" << false;
    // Once the service is lost, the title falls back to "Identification" while the checkbox stays
    // checked.
    QTest::newRow("not connected") << "unconnected"
                                   << "Identification"
                                   << "Unavailable" << true;
}

void tst_MainWidgetStatus::identificationLine()
{
    QFETCH(QString, how);
    QFETCH(QString, title);
    QFETCH(QString, value);
    QFETCH(bool, tokens);
    reach(ServiceStatus::Protected);
    FakeService *service = m_desktop->service.get();
    if (how.startsWith(QLatin1String("token"))) {
        // mid(6) skips "token " to leave the id: "token 99" gives 99, pushed after the leading 1
        // that selects token mode.
        service->push(QStringLiteral("setIdentification"), { 1, how.mid(6).toUInt() });
    } else if (how == QLatin1String("ip")) {
        service->push(QStringLiteral("setIdentification"), { 0, QStringLiteral("203.0.113.7") });
    } else if (how == QLatin1String("ip error")) {
        // The error form of the push, with 0 first and a map holding code 31 and an empty message.
        service->push(QStringLiteral("setIdentificationError"),
            { 0, QVariantMap { { QStringLiteral("code"), 31 }, { QStringLiteral("message"), QString() } } });
    } else {
        // The unconnected row stops the service and waits for state 1, then records an error on
        // the Cabinet directly, since no service is there to push one.
        service->stop();
        QTRY_COMPARE(m_desktop->agent->status()->state(), int(ServiceStatus::ServiceUnreachable));
        cabinet()->setLastError(Velmor::Error(31, QString()));
    }
    QTRY_COMPARE(child<QLabel>(window(), "lbl_identityTitle")->text(), title);
    QTRY_COMPARE(child<QLabel>(window(), "lbl_identityStatus")->text(), value);
    // The checkbox follows the mode the identification came in, which is 1 for tokens.
    QCOMPARE(child<QCheckBox>(window(), "ckUseTokens")->isChecked(), tokens);
    // Showing the mode must not be sent back: reflecting a pushed mode on the checkbox sends no
    // setTokensEnabled.
    QCOMPARE(service->messages(QStringLiteral("setTokensEnabled")).size(), 0);
}

// The service goes away after the header showed the profile and the plan: neither is known any more.
void tst_MainWidgetStatus::headerFollowsDisconnect()
{
    reach(ServiceStatus::Protected);
    // Sets the FREE plan, so the plan box is shown before the service leaves.
    setFeatures(QVariantMap());
    // Token mode with profile 2, which the header names "Kids".
    m_desktop->service->push(QStringLiteral("setIdentification"), { 1, 2 });
    QTRY_COMPARE(child<QLabel>(window(), "lbl_identityStatus")->text(), QStringLiteral("Kids"));
    QCOMPARE(child<QLabel>(window(), "lbl_identityTitle")->text(), QStringLiteral("Current profile:"));
    QVERIFY(!child<QWidget>(window(), "planWidget")->isHidden());
    m_desktop->service->stop();
    QTRY_COMPARE(m_desktop->agent->status()->state(), int(ServiceStatus::ServiceUnreachable));
    // Both the identification line and the plan box fall back once the state reaches 1.
    QTRY_COMPARE(child<QLabel>(window(), "lbl_identityTitle")->text(), QStringLiteral("Identification"));
    QCOMPARE(child<QLabel>(window(), "lbl_identityStatus")->text(), QStringLiteral("Unavailable"));
    QVERIFY(child<QWidget>(window(), "planWidget")->isHidden());
}

void tst_MainWidgetStatus::headlineWholeAfterEachChange_data()
{
    QTest::addColumn<QList<int>>("states"); // reached one after the other from 7, by the button or the service

    // Each row lists the states to pass through in order, so the headline is measured after each
    // change and not only after the last.
    QTest::newRow("pause, resume") << QList<int> { 6, 7 };
    QTest::newRow("pause, resume, pause") << QList<int> { 6, 7, 6 };
    QTest::newRow("service lost") << QList<int> { 1 };
    QTest::newRow("no networks, protected again") << QList<int> { 4, 7 };
}

// Each new headline is laid out before the window takes its size: it shows whole, never one status behind.
void tst_MainWidgetStatus::headlineWholeAfterEachChange()
{
    QFETCH(QList<int>, states);
    reach(ServiceStatus::Protected);
    showWindow();
    // The headline must already fit in the first state, before any change.
    QVERIFY(headlineFits());
    // The measure tells a headline that does not fit.
    QLabel narrow;
    narrow.setWordWrap(true);
    narrow.setText(child<QLabel>(window(), "lblAgentStatus")->text());
    narrow.setFixedWidth(250);
    QVERIFY(!headlineFits(&narrow, m_desktop->agent->status()->stateText()));
    // Each step chooses its own way to reach the next state, depending on where the agent is now.
    for (int state : std::as_const(states)) {
        const int before = m_desktop->agent->status()->state();
        // Between states 6 and 7 a click on the filtering button toggles, just as a user would
        // switch.
        if ((state == ServiceStatus::FilteringOff && before == ServiceStatus::Protected)
            || (state == ServiceStatus::Protected && before == ServiceStatus::FilteringOff)) {
            QTest::mouseClick(child<QPushButton>(window(), "btnGlobalFiltering"), Qt::LeftButton);
        } else if (state == ServiceStatus::Protected) {
            m_desktop->service->push(QStringLiteral("setNetworks"),
                { QVariantMap { { QStringLiteral("defaultRouteId"), QStringLiteral("eth0") },
                    { QStringLiteral("networks"),
                        QVariantList { QVariantMap { { QStringLiteral("id"), QStringLiteral("eth0") },
                            { QStringLiteral("name"), QStringLiteral("Wired") },
                            { QStringLiteral("protected"), true } } } } } });
        } else {
            // The remaining states are reached with the shared pushTowards helper.
            ConsoleTest::pushTowards(m_desktop->service.get(), state);
        }
        QTRY_COMPARE(m_desktop->agent->status()->state(), state);
        // The label gives the state, so a failure names which step left the headline cut.
        QVERIFY2(headlineFits(), qPrintable(QStringLiteral("state %1").arg(state)));
    }
}

void tst_MainWidgetStatus::windowKeepsItsSizeOnOtherPages_data()
{
    QTest::addColumn<QString>("link"); // of the status block, then the settings link's page
    QTest::addColumn<QString>("button"); // that leads on from the page the link opened, or none
    QTest::addColumn<QStringList>("back"); // buttons that lead back to the status page

    // The settings path needs one more button to reach the Internet Connections tab, and two back
    // buttons to return.
    QTest::newRow("Internet Connections tab")
        << "agent:showsettings"
        << "clbCommonSettings" << QStringList { "pbHideCommonSettings", "pbHideSettings" };
    // The help page needs no extra button and returns with one.
    QTest::newRow("help page") << "agent:showhelp" << QString() << QStringList { "pbHelpOk" };
}

// A status change while another page is shown leaves the window's size alone; back on the status page the window
// fits the status that came meanwhile.
void tst_MainWidgetStatus::windowKeepsItsSizeOnOtherPages()
{
    QFETCH(QString, link);
    QFETCH(QString, button);
    QFETCH(QStringList, back);
    reach(ServiceStatus::Protected);
    showWindow();
    auto label = child<QLabel>(window(), "lblAgentStatus");
    // linkPoint gives a negative x when the link is not in the label, which the next check catches
    // before any click lands in the wrong place.
    const QPoint at = MainWindowTest::linkPoint(label, link);
    QVERIFY(at.x() >= 0);
    QTest::mouseClick(label, Qt::LeftButton, Qt::NoModifier, at);
    if (!button.isEmpty())
        QTest::mouseClick(child<QWidget>(window(), qPrintable(button)), Qt::LeftButton);
    // Opens the tab at index 1 of the common settings, the Internet Connections tab this row is
    // named after.
    if (button == QLatin1String("clbCommonSettings"))
        child<QTabWidget>(window(), "settingsTabWidget")->setCurrentIndex(1);
    // Only once another page is shown is the size taken as the reference.
    QTRY_VERIFY(page(window()) != QLatin1String("welcomePage"));
    const QSize before = window()->size();

    // The tray's pause.
    QVERIFY(window()->turnOffFiltering(0));
    QTRY_COMPARE(m_desktop->agent->status()->state(), int(ServiceStatus::FilteringOff));
    // The size is compared exactly: a status change on the welcome page must not resize a window
    // that shows a different page.
    QCOMPARE(window()->size(), before);
    // The back buttons are pressed in the row's order, inner page first.
    for (const QString &name : std::as_const(back))
        QTest::mouseClick(child<QPushButton>(window(), qPrintable(name)), Qt::LeftButton);
    QTRY_COMPARE(page(window()), QStringLiteral("welcomePage"));
    // Back on the status page, the headline of the state reached meanwhile must fit.
    QVERIFY(headlineFits());
}

void tst_MainWidgetStatus::okCentred_data()
{
    QTest::addColumn<int>("state");
    QTest::newRow("1 service unreachable") << 1;
    QTest::newRow("5 nothing protected") << 5;
    QTest::newRow("6 filtering off") << 6;
    QTest::newRow("7 protected") << 7;
}

// The OK button sits in the middle of the bottom bar whether the filtering button is there or not.
void tst_MainWidgetStatus::okCentred()
{
    QFETCH(int, state);
    reach(state);
    showWindow();
    auto bar = child<QWidget>(window(), "frameHideAgent");
    auto ok = child<QPushButton>(window(), "pbHideAgent");
    // One pixel of slack allows for integer rounding of the two centres; the message also prints
    // the filtering button's width, which differs between the rows.
    QTRY_VERIFY2(qAbs(ok->geometry().center().x() - bar->rect().center().x()) <= 1,
        qPrintable(QStringLiteral("OK at %1, bar centre %2, filtering button %3")
                       .arg(ok->geometry().center().x())
                       .arg(bar->rect().center().x())
                       .arg(child<QWidget>(window(), "btnGlobalFiltering")->width())));
}

// The button shows the state it is in and its tooltip names what a click does, as the tray's entries do.
void tst_MainWidgetStatus::filteringButtonNamesItsAction()
{
    reach(ServiceStatus::Protected);
    showWindow();
    auto filtering = child<QPushButton>(window(), "btnGlobalFiltering");
    // In state 7 the tooltip names the action a click would do, not the current state.
    QCOMPARE(filtering->toolTip(), QStringLiteral("Stop filtering"));
    QTest::mouseClick(filtering, Qt::LeftButton);
    QTRY_COMPARE(m_desktop->agent->status()->state(), int(ServiceStatus::FilteringOff));
    QCOMPARE(filtering->toolTip(), QStringLiteral("Start filtering"));
    QCOMPARE(image(filtering->icon()), image(QIcon(QStringLiteral(":/icons/agent_off"))));
    // Guards the check above: were the two icons identical, matching agent_off would prove
    // nothing.
    QVERIFY(image(QIcon(QStringLiteral(":/icons/agent_on"))) != image(QIcon(QStringLiteral(":/icons/agent_off"))));
}

// Without the service the settings cannot open; pressing their link says so on the status page.
void tst_MainWidgetStatus::settingsLinkWithoutService()
{
    reach(ServiceStatus::ServiceUnreachable);
    showWindow();
    auto note = child<QLabel>(window(), "lblStatusNote");
    // The note is hidden until the settings link is pressed.
    QVERIFY(note->isHidden());
    auto label = child<QLabel>(window(), "lblAgentStatus");
    const QPoint at = MainWindowTest::linkPoint(label, QStringLiteral("agent:showsettings"));
    QVERIFY(at.x() >= 0);
    QTest::mouseClick(label, Qt::LeftButton, Qt::NoModifier, at);
    QTRY_VERIFY(note->isVisible());
    // The note names the cause, and the window stays on the welcome page instead of opening the
    // settings.
    QVERIFY2(note->text().contains(QLatin1String("system service is not running")), qPrintable(note->text()));
    QCOMPARE(page(window()), QStringLiteral("welcomePage"));
    // The note must end above the bottom bar, so it never overlaps the OK button.
    QVERIFY(note->geometry().bottom() <= child<QWidget>(window(), "frameHideAgent")->geometry().top());
}

void tst_MainWidgetStatus::serviceDownExplained_data()
{
    QTest::addColumn<bool>("wasUp");
    QTest::newRow("never reached") << false;
    QTest::newRow("stopped after running") << true;
}

// Only a service that never answered may still be starting; one that ran and stopped did not start late.
void tst_MainWidgetStatus::serviceDownExplained()
{
    QFETCH(bool, wasUp);
    // The phrase is only expected while the service has never answered.
    const QString starting = QStringLiteral("Probably the service is still starting");
    if (wasUp) {
        reach(ServiceStatus::Protected);
        m_desktop->service->stop();
    } else {
        // A desktop built directly rather than through reach(), since reach() would wait for a
        // state the stopped service never gives.
        m_desktop = std::make_unique<ConsoleTest::Desktop>(ConsoleTest::script(QStringLiteral("protected")), true);
        // Before the event loop runs, so the program's first attempt finds nobody.
        m_desktop->service->stop();
    }
    QTRY_COMPARE(m_desktop->agent->status()->state(), int(ServiceStatus::ServiceUnreachable));
    QVERIFY2(status().contains(QLatin1String("The service part of Velmor Agent doesn't work.")), qPrintable(status()));
    // Traced: never reached shows the "still starting" phrase; stopped after running shows
    // "running and has stopped" instead.
    QCOMPARE(status().contains(starting), !wasUp);
    if (wasUp)
        QVERIFY2(status().contains(QLatin1String("The service was running and has stopped.")), qPrintable(status()));
    // A service that comes back and stops again was still up once.
    m_desktop->service->listen();
    QTRY_COMPARE(m_desktop->agent->status()->state(), int(ServiceStatus::Protected));
    m_desktop->service->stop();
    QTRY_COMPARE(m_desktop->agent->status()->state(), int(ServiceStatus::ServiceUnreachable));
    QVERIFY2(!status().contains(starting), qPrintable(status()));
}

// Names from the account are shown as typed: markup in them is text, not formatting, links or pictures.
void tst_MainWidgetStatus::accountTextsArePlain()
{
    // Names with tags and an ampersand, so rich-text handling would visibly change them.
    const QString profile = QStringLiteral("<i>Kid</i> & <b>Co</b>");
    const QString plan = QStringLiteral("<b>Gold</b> & more");
    reach(ServiceStatus::Protected);
    showWindow();
    Velmor::CabinetProfiles profiles = cabinet()->profiles();
    // The list holds shared pointers, so renaming through value(2) changes the profile object;
    // setProfiles is still needed so the window learns of the change.
    profiles.value(2)->name = profile;
    cabinet()->setProfiles(profiles, 2);
    Velmor::CabinetUserInfo info = cabinet()->userInfo();
    info.planName = plan;
    cabinet()->setUserInfo(info);
    // Token mode with profile 2, so the header shows the renamed profile.
    m_desktop->service->push(QStringLiteral("setIdentification"), { 1, 2 });
    const QList<QPair<QLabel *, QString>> labels { { child<QLabel>(window(), "lbl_identityStatus"), profile },
        { child<QLabel>(window(), "lblPlanName"), plan } };
    for (const auto &shown : labels) {
        QLabel *label = shown.first;
        const QString full = shown.second;
        // Whole, or its beginning when the header has not the room.
        QTRY_VERIFY2(label->text() == full
                || (label->text().endsWith(QChar(0x2026)) && full.startsWith(label->text().chopped(1))
                    && label->toolTip() == full),
            qPrintable(label->text()));
        // A leading "<" proves the tags are shown as characters and not swallowed as markup.
        QVERIFY(label->text().startsWith(QLatin1String("<")));
        // Laid out as plain text the label needs room for every character shown, the markup's too.
        const int needed = label->fontMetrics().horizontalAdvance(label->text());
        QVERIFY2(label->sizeHint().width() >= needed,
            qPrintable(QStringLiteral("%1: %2 pixels wide for %3 of text")
                           .arg(label->objectName())
                           .arg(label->sizeHint().width())
                           .arg(needed)));
    }
}

// A profile named at length: the window keeps its width, the header and the profile box end the name in "…" and
// tell it whole in a tooltip.
void tst_MainWidgetStatus::longProfileNameKeepsTheWindowsWidth()
{
    const QString name = QStringLiteral("The children's profile for school days and the holidays at granny");
    // Pins the length so that the name stays long enough to need shortening.
    QCOMPARE(name.size(), 65);
    reach(ServiceStatus::Protected);
    showWindow();
    m_desktop->service->push(QStringLiteral("setIdentification"), { 1, 2 });
    auto header = child<QLabel>(window(), "lbl_identityStatus");
    // Waits for the short name first, so the width taken next is the window's width before the
    // long name arrives.
    QTRY_COMPARE(header->text(), QStringLiteral("Kids"));
    const int width = window()->width();
    Velmor::CabinetProfiles profiles = cabinet()->profiles();
    profiles.value(2)->name = name;
    // Renames profile 2 in place and republishes the list, then pushes the identification again so
    // the header picks up the new name.
    cabinet()->setProfiles(profiles, 2);
    m_desktop->service->push(QStringLiteral("setIdentification"), { 1, 2 });
    QTRY_VERIFY(header->text() != QLatin1String("Kids"));
    // Lets pending layout and resize events run before the width is compared.
    QCoreApplication::processEvents();
    QCOMPARE(window()->width(), width);
    QVERIFY(header->text().endsWith(QChar(0x2026)));
    QVERIFY(name.startsWith(header->text().chopped(1)));
    QCOMPARE(header->toolTip(), name);

    auto box = child<ProfileComboBox>(window(), "cmbProfile");
    // Id 2 is the profile renamed above; its row must exist before its text is read.
    const int kids = box->findData(2u);
    QVERIFY(kids >= 0);
    // The open list holds the full name, in the item text and in the tooltip role.
    QCOMPARE(box->itemText(kids), name);
    QCOMPARE(box->itemData(kids, Qt::ToolTipRole).toString(), name);
    // The closed box shortens the name to its field: no letter is cut, and the tooltip tells it whole.
    Q_EMIT child<QLabel>(window(), "lblAgentStatus")->linkActivated(QStringLiteral("agent:showsettings"));
    QTRY_COMPARE(page(window()), QStringLiteral("settingsPage"));
    QTest::mouseClick(child<QPushButton>(window(), "clbCommonSettings"), Qt::LeftButton);
    QTRY_COMPARE(page(window()), QStringLiteral("commonSettingsPage"));
    box->setCurrentIndex(kids);
    // The edit-field rect is taken from the style for a non-editable box, which is the room the
    // closed box draws its text in.
    QStyleOptionComboBox option;
    option.initFrom(box);
    option.editable = false;
    const QRect field = box->style()->subControlRect(QStyle::CC_ComboBox, &option, QStyle::SC_ComboBoxEditField, box);
    QVERIFY(box->shownText().endsWith(QChar(0x2026)));
    QVERIFY(name.startsWith(box->shownText().chopped(1)));
    // The shortened text must fit within the field, so no letter is clipped by the frame.
    QVERIFY2(box->fontMetrics().horizontalAdvance(box->shownText()) <= field.width(),
        qPrintable(QStringLiteral("%1 pixels of text in a field of %2")
                       .arg(box->fontMetrics().horizontalAdvance(box->shownText()))
                       .arg(field.width())));
    QCOMPARE(box->toolTip(), name);
}

// A name the header has room for shows whole; the profile box takes the General tab's width, and its open list is
// as wide as the longest name.
void tst_MainWidgetStatus::namesTakeTheRoomTheyHave()
{
    // Short enough for the header, yet carrying markup, so showing it whole also proves it stays
    // plain text.
    const QString fitting = QStringLiteral("<b>Kid</b> & Co Ltd");
    const QString longName = QStringLiteral("The children's profile for school days and the holidays at granny");
    reach(ServiceStatus::Protected);
    showWindow();
    Velmor::CabinetProfiles profiles = cabinet()->profiles();
    profiles.value(2)->name = fitting;
    // Profile 1 gets the long name, which only the popup list and the closed box see later.
    profiles.value(1)->name = longName;
    cabinet()->setProfiles(profiles, 2);
    m_desktop->service->push(QStringLiteral("setIdentification"), { 1, 2 });
    auto header = child<QLabel>(window(), "lbl_identityStatus");
    QTRY_VERIFY(header->text().startsWith(QLatin1String("<b>")));
    const int room = header->contentsRect().width();
    // The label has the header's room beside the logo and the plan box.
    QWidget *frame = child<QWidget>(window(), "frameHeader");
    const int taken = child<QWidget>(window(), "label")->width() + child<QWidget>(window(), "planWidget")->width();
    // The room must be at least the frame's width minus the logo and plan box and a fixed 45
    // pixels (2 × 15 + 11 + 4), so the label takes the space left beside them.
    QVERIFY2(room >= frame->width() - taken - 2 * 15 - 11 - 4,
        qPrintable(QStringLiteral("%1 of %2 pixels").arg(room).arg(frame->width() - taken)));
    // Guards the next check: the fitting name truly fits the room, so showing it whole is expected
    // rather than lucky.
    QVERIFY2(header->fontMetrics().horizontalAdvance(fitting) <= room,
        qPrintable(QStringLiteral("%1 in %2, average %3")
                       .arg(header->fontMetrics().horizontalAdvance(fitting))
                       .arg(room)
                       .arg(header->fontMetrics().averageCharWidth())));
    QCOMPARE(header->text(), fitting);
    // A name shown whole gets no tooltip.
    QCOMPARE(header->toolTip(), QString());

    Q_EMIT child<QLabel>(window(), "lblAgentStatus")->linkActivated(QStringLiteral("agent:showsettings"));
    QTRY_COMPARE(page(window()), QStringLiteral("settingsPage"));
    QTest::mouseClick(child<QPushButton>(window(), "clbCommonSettings"), Qt::LeftButton);
    QTRY_COMPARE(page(window()), QStringLiteral("commonSettingsPage"));
    auto box = child<ProfileComboBox>(window(), "cmbProfile");
    QWidget *tab = child<QWidget>(window(), "tabGeneralSettings");
    QTRY_VERIFY(box->isVisible());
    const int margins = tab->layout()->contentsMargins().right();
    // The box's right edge reaches the tab's right content margin, so it stretches across the tab.
    QCOMPARE(box->mapTo(tab, QPoint(box->width(), 0)).x(), tab->width() - margins);
    QCOMPARE(box->shownText(), fitting);
    QCOMPARE(box->toolTip(), QString());

    box->showPopup();
    QAbstractItemView *list = box->view();
    QTRY_VERIFY(list->isVisible());
    const QModelIndex row = list->model()->index(box->findData(1u), 0);
    QCOMPARE(row.data().toString(), longName);
    const int needed = list->fontMetrics().horizontalAdvance(longName);
    // The popup row is at least as wide as the long name's text, so the list does not shorten it.
    QVERIFY2(list->visualRect(row).width() >= needed,
        qPrintable(QStringLiteral("a row of %1 pixels for %2 of text").arg(list->visualRect(row).width()).arg(needed)));
    // Widening the popup must not push it past the right edge of the screen's available area.
    QVERIFY(list->window()->geometry().right() <= box->screen()->availableGeometry().right());
    box->hidePopup();

    // The service selects the long name: the closed box shortens it, and the pointer on it shows it whole.
    cabinet()->setProfiles(cabinet()->profiles(), 1);
    // Re-publishing the same list with selection 1 makes the closed box show the long name.
    QTRY_COMPARE(box->currentData().toUInt(), 1u);
    QVERIFY(box->shownText().endsWith(QChar(0x2026)));
    const QPoint centre = box->rect().center();
    // The tooltip event is sent straight to the box at its centre, where the pointer would rest.
    QHelpEvent help(QEvent::ToolTip, centre, box->mapToGlobal(centre));
    QCoreApplication::sendEvent(box, &help);
    QTRY_VERIFY(QToolTip::isVisible());
    QCOMPARE(QToolTip::text(), longName);
    QToolTip::hideText();
}

// Words expected when filtering goes on; the text equals keptProfileRefusal, so that service
// message is shown as it came.
const QString refusedWords = QStringLiteral("The account did not accept the saved password. Sign in again in "
                                            "Authentication settings; filtering goes on with the last settings.");
// Words expected when the refusal does not say filtering goes on; neither noProfileRefusal nor
// "Wrong password" contains them, so the window supplies them.
const QString refusedOffWords = QStringLiteral("The account did not accept the saved password. Filtering is off until "
                                               "you sign in again in Authentication settings.");
// The service's messages for the refused saved password: while it filters with the profile it kept, and without one.
const QString keptProfileRefusal = QStringLiteral("The account did not accept the saved password. Sign in again in "
                                                  "Authentication settings; filtering goes on with the last settings.");
// Same opening as keptProfileRefusal, without the clause about filtering going on.
const QString noProfileRefusal = QStringLiteral("The account did not accept the saved password. Sign in again in "
                                                "Authentication settings.");

QString tst_MainWidgetStatus::statusWords() const
{
    QTextDocument document;
    // Parsing the HTML drops tags and turns entities into characters, so phrases match as a reader
    // sees them.
    document.setHtml(status());
    // simplified() collapses line breaks and runs of spaces, so a phrase split across markup lines
    // still matches.
    return document.toPlainText().simplified();
}

void tst_MainWidgetStatus::pushIdentificationError(int code, const QString &message)
{
    m_desktop->service->push(QStringLiteral("setIdentificationError"),
        { 1, QVariantMap { { QStringLiteral("code"), code }, { QStringLiteral("message"), message } } });
}

QStringList tst_MainWidgetStatus::errorDetails()
{
    QStringList shown;
    // The hook is set before the click because the box is modal: once it opens, the click would
    // not return until the box closes.
    MainWindowTest::whenNextModalOpens(window(), [&shown](QDialog *dialog) {
        auto *box = qobject_cast<QMessageBox *>(dialog);
        // Any other dialog is rejected; shown stays empty, so the wait below runs to its end and
        // an empty list is returned.
        if (!box) {
            dialog->reject();
            return;
        }
        // As shown: plain text stays plain, whatever it holds.
        shown << box->windowTitle() << (box->textFormat() == Qt::PlainText ? box->text() : QString());
        // Closing with OK ends the modal loop so the test can go on.
        box->button(QMessageBox::Ok)->click();
    });
    auto label = child<QLabel>(window(), "lblAgentStatus");
    const QPoint link = MainWindowTest::linkPoint(label, QStringLiteral("agent:showcabineterror"));
    // A sentinel rather than an empty list, so value(0) comparisons fail showing "no link".
    if (link.x() < 0)
        return { QStringLiteral("no link") };
    QTest::mouseClick(label, Qt::LeftButton, Qt::NoModifier, link);
    (void)QTest::qWaitFor([&shown] { return !shown.isEmpty(); }, 10000);
    return shown;
}

void tst_MainWidgetStatus::refusedPasswordToldAtOnce_data()
{
    QTest::addColumn<QString>("before"); // what the window shows when the refusal arrives

    QTest::newRow("status page") << "welcomePage";
    QTest::newRow("settings page") << "settingsPage";
    // The failed row first shows a different identification error, so the refusal must replace an
    // error already shown.
    QTest::newRow("after another failure") << "failed";
}

// The service reports that the account refused the password it keeps: the open window says so in words, with what
// to do, on the status page, and does not complain of a password nobody typed.
void tst_MainWidgetStatus::refusedPasswordToldAtOnce()
{
    QFETCH(QString, before);
    reach(ServiceStatus::Protected);
    showWindow();
    if (before == QLatin1String("settingsPage")) {
        // Opens the settings through the status block's link, as a user would.
        QTest::mouseClick(child<QLabel>(window(), "lblAgentStatus"), Qt::LeftButton, Qt::NoModifier,
            MainWindowTest::linkPoint(child<QLabel>(window(), "lblAgentStatus"), QStringLiteral("agent:showsettings")));
        QTRY_COMPARE(page(window()), QStringLiteral("settingsPage"));
    } else if (before == QLatin1String("failed")) {
        // Code 31 with a connection message, which must not produce the refused-password words.
        pushIdentificationError(31, QStringLiteral("Connection refused"));
        QTRY_COMPARE(m_desktop->agent->status()->state(), int(ServiceStatus::IdentificationFailed));
        QVERIFY(!statusWords().contains(refusedWords));
    }
    // Code 30 with the kept-profile message, the refusal this test is about.
    pushIdentificationError(30, keptProfileRefusal);
    QTRY_VERIFY2(statusWords().contains(refusedWords), qPrintable(statusWords()));
    QCOMPARE(m_desktop->agent->status()->state(), int(ServiceStatus::IdentificationFailed));
    // Even from the settings page the window returns to the status page to tell it.
    QCOMPARE(page(window()), QStringLiteral("welcomePage"));
    // The sign-in page's error label stays hidden, since nobody typed a password.
    QVERIFY(!child<QLabel>(window(), "lblSignupError")->isVisible());
    // The words lead to the settings where the parent signs in again.
    QVERIFY(
        MainWindowTest::linkPoint(child<QLabel>(window(), "lblAgentStatus"), QStringLiteral("agent:showsettings")).x()
        >= 0);
}

void tst_MainWidgetStatus::errorDetailsSayWhatToDo_data()
{
    QTest::addColumn<int>("code");
    QTest::addColumn<QString>("message");
    QTest::addColumn<QStringList>("words"); // each in the box's text

    // Each row gives the words the box's text must contain; several rows also require a "Details:"
    // line.
    QTest::newRow("refused password") << 30 << keptProfileRefusal << QStringList { refusedWords };
    QTest::newRow("account service out of reach")
        << 31 << "Connection refused"
        << QStringList { "The account service could not be reached.", "tries again by itself",
               "Details: Failed to connect to cabinet: Connection refused" };
    // An empty message still yields text and details.
    QTest::newRow("address refused") << 1051 << QString()
                                     << QStringList { "did not accept the IP address of this computer",
                                            "contact technical support", "Details: IP address is inaccessible" };
    // The message's markup must appear literally after "Details:", which requires a plain-text
    // box.
    QTest::newRow("unknown code") << 77 << "<b>odd</b>"
                                  << QStringList { "This computer could not be identified on the service.",
                                         "Check your settings", "Details: <b>odd</b>" };
    // Code 0 makes the test push an unreadable error, and the box must still say something.
    QTest::newRow("no reason") << 0 << QString()
                               << QStringList { "This computer could not be identified on the service." };
}

// "Error details" tells what happened and what to do, never only the error's name, and never an empty box.
void tst_MainWidgetStatus::errorDetailsSayWhatToDo()
{
    QFETCH(int, code);
    QFETCH(QString, message);
    QFETCH(QStringList, words);
    reach(ServiceStatus::Protected);
    showWindow();
    // A string where a map is expected, so the window gets an error with no readable code or
    // message.
    if (code == 0)
        m_desktop->service->push(QStringLiteral("setIdentificationError"), { 1, QStringLiteral("garbage") });
    else
        pushIdentificationError(code, message);
    QTRY_COMPARE(m_desktop->agent->status()->state(), int(ServiceStatus::IdentificationFailed));
    const QStringList shown = errorDetails();
    // value() gives an empty string when the list is short, so a missing box fails here rather
    // than crashing.
    QCOMPARE(shown.value(0), QStringLiteral("Identification error"));
    for (const QString &word : words)
        QVERIFY2(shown.value(1).contains(word), qPrintable(shown.value(1)));
}

// Unlocking the settings with the stored password does not answer why the computer is not identified: the box
// still tells it.
void tst_MainWidgetStatus::errorDetailsAfterUnlock()
{
    // The locked script makes the window ask for the password before the settings open.
    m_desktop = MainWindowTest::desktopIn(ServiceStatus::Protected, ConsoleTest::script(QStringLiteral("locked")));
    showWindow();
    pushIdentificationError(30, keptProfileRefusal);
    QTRY_COMPARE(m_desktop->agent->status()->state(), int(ServiceStatus::IdentificationFailed));
    // Login mode 1 while locked; the test expects 0 once unlocked.
    QCOMPARE(window()->loginMode(), 1);
    Q_EMIT child<QLabel>(window(), "lblAgentStatus")->linkActivated(QStringLiteral("agent:showsettings"));
    // Checked without waiting: the link switches straight to the login page.
    QCOMPARE(page(window()), QStringLiteral("loginPage"));
    auto password = child<QLineEdit>(window(), "lePassword");
    QTRY_VERIFY(password->hasFocus());
    // Typing goes to whatever widget has focus, which the wait above ensured is the password
    // field.
    QTest::keyClicks(QApplication::focusWidget(), QStringLiteral("typed"));
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Return);
    // Unlocking changes the login mode but not the identification error shown afterwards.
    QTRY_COMPARE(window()->loginMode(), 0);
    QTest::mouseClick(child<QPushButton>(window(), "pbHideSettings"), Qt::LeftButton);
    QTRY_COMPARE(page(window()), QStringLiteral("welcomePage"));
    // Back on the status page, the refusal words are still there after the unlock.
    QVERIFY(statusWords().contains(refusedWords));
    const QStringList shown = errorDetails();
    QCOMPARE(shown.value(0), QStringLiteral("Identification error"));
    QVERIFY2(shown.value(1).contains(refusedWords), qPrintable(shown.value(1)));
}

void tst_MainWidgetStatus::refusedPasswordSaysWhetherFilteringGoesOn_data()
{
    QTest::addColumn<QString>("message"); // the service's
    QTest::addColumn<QString>("words"); // in the status block and in "Error details"
    QTest::addColumn<QString>("never"); // in neither

    // The kept-profile message keeps "filtering goes on" and never says filtering is off.
    QTest::newRow("kept profile") << keptProfileRefusal << refusedWords << "Filtering is off";
    QTest::newRow("no kept profile") << noProfileRefusal << refusedOffWords << "filtering goes on";
    // A message the account wrote itself is treated like a refusal with no kept profile.
    QTest::newRow("the account's own words") << "Wrong password" << refusedOffWords << "filtering goes on";
}

// The window says that filtering goes on only while the service filters with the profile it kept; otherwise that
// filtering is off until the parent signs in again, where the link leads.
void tst_MainWidgetStatus::refusedPasswordSaysWhetherFilteringGoesOn()
{
    QFETCH(QString, message);
    QFETCH(QString, words);
    QFETCH(QString, never);
    reach(ServiceStatus::Protected);
    showWindow();
    // Code 30 with the row's message, so only the message decides the words.
    pushIdentificationError(30, message);
    QTRY_COMPARE(m_desktop->agent->status()->state(), int(ServiceStatus::IdentificationFailed));
    QVERIFY2(statusWords().contains(words), qPrintable(statusWords()));
    // Compared case-insensitively, so the forbidden phrase cannot slip through with different
    // capitals.
    QVERIFY2(!statusWords().contains(never, Qt::CaseInsensitive), qPrintable(statusWords()));
    // The place named in the words is a link to the settings, where the parent signs in again.
    QVERIFY2(status().contains(QLatin1String("<a href=\"agent:showsettings\">Authentication settings</a>")),
        qPrintable(status()));

    const QStringList shown = errorDetails();
    QCOMPARE(shown.value(0), QStringLiteral("Identification error"));
    // The box repeats the same words and avoids the same phrase as the status block.
    QVERIFY2(shown.value(1).contains(words), qPrintable(shown.value(1)));
    QVERIFY2(!shown.value(1).contains(never, Qt::CaseInsensitive), qPrintable(shown.value(1)));
}

// The moc include below is needed because the Q_OBJECT class is declared in this .cpp file.
CONSOLE_TEST_MAIN(tst_MainWidgetStatus)
#include "tst_mainwidgetstatus.moc"
