/*
 * Drives the filter settings dialog against a scripted fake account service and checks its form,
 * the requests it sends while loading, how it follows profile changes, how it reports failed
 * answers and plan features, its pending-changes sign and which translation contexts its texts
 * use. Each test builds a script, sometimes altered with withProfiles or withAnswer, and opens the
 * dialog through the Suite helpers. It then compares the requests the fake service recorded with
 * the widgets it finds by object name. Tests clear the recorded messages before a step when they
 * want to count only that step's requests, and cleanup calls finish after each test.
 */
#include "filtertest.h"

#include "filter/easylistedit.h"
#include "filter/filterdlg.h"
#include "model/cabinet.h"

#include <QAction>
#include <QCheckBox>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QMessageBox>
#include <QMetaMethod>
#include <QMovie>
#include <QPushButton>
#include <QScrollArea>
#include <QSignalSpy>
#include <QTabWidget>
#include <QToolButton>
#include <QTranslator>

using namespace FilterTest;

// Each private slot is a QtTest case, run in declaration order; a slot ending in _data supplies
// the rows for the slot of the same name without the suffix.
class tst_FilterDlg : public Suite
{
    Q_OBJECT

private Q_SLOTS:
    // QtTest calls this after every test function, including each data row, so finish runs even
    // when a check fails early.
    void cleanup();

    void form();
    void slotsInOrder();
    void okCloses();
    void loading_data();
    void loading();
    void displayCompleteOnLastAnswer();
    void profileBox();
    void choosingReloads();
    void refillKeepsTheEditedProfile();
    void editedProfileLeaves();
    void usingAProfile();
    void errorBox_data();
    void errorBox();
    void failedAddition_data();
    void failedAddition();
    void userInfo_data();
    void userInfo();
    void scheduleHint_data();
    void scheduleHint();
    void noProfile();
    void pendingChangesSign();
    void pendingChangesReason_data();
    void pendingChangesReason();
    void translationContexts();

private:
    // Returns the recorded loading requests as "method params" strings, in the order the fake
    // service lists them.
    QStringList loadingCalls() const;
};

void tst_FilterDlg::cleanup()
{
    finish();
}

QStringList tst_FilterDlg::loadingCalls() const
{
    // Keeps only the four loading methods, so other traffic such as profile or pending-change
    // messages does not disturb the comparisons. A call with empty parameter text reads
    // "categories " with a trailing space, which is why the expected lists carry that space.
    QStringList calls;
    const QList<FakeService::Message> messages = m_account->messages({ QStringLiteral("categories"),
        QStringLiteral("userFilter"), QStringLiteral("domains"), QStringLiteral("schedule") });
    for (const FakeService::Message &message : messages)
        calls.append(message.method + QLatin1Char(' ') + message.paramsText);
    return calls;
}

void tst_FilterDlg::form()
{
    QVERIFY(start(FilterTest::script(), false));
    QVERIFY(waitLoaded(m_dialog));
    QCOMPARE(m_dialog->objectName(), QStringLiteral("FilterDlg"));
    QCOMPARE(m_dialog->windowTitle(), QStringLiteral("Filter Settings"));
    QVERIFY(!m_dialog->windowFlags().testFlag(Qt::WindowContextHelpButtonHint));
    // Delete-on-close is what lets okCloses and errorBox see the guarded m_dialog turn null once
    // the dialog closes.
    QVERIFY(m_dialog->testAttribute(Qt::WA_DeleteOnClose));
    QCOMPARE(m_dialog->palette().color(QPalette::Active, QPalette::Base), QColor(Qt::white));
    QCOMPARE(m_dialog->palette().color(QPalette::Disabled, QPalette::Window), QColor(Qt::white));
    // With the base script the selected profile has a schedule, so all four pages are present and
    // the first one is current.
    QCOMPARE(tabTexts(m_dialog), (QStringList { "Categories", "Black/White Lists", "Schedule", "Advanced" }));
    QCOMPARE(child<QTabWidget>(m_dialog, "tabWidget")->currentIndex(), 0);
    auto *ok = child<QPushButton>(m_dialog, "pushButton");
    QCOMPARE(ok->text(), QStringLiteral("Ok"));
    QCOMPARE(ok->property("vyrbutton"), QVariant(true));
    auto *use = child<QPushButton>(m_dialog, "pbUseProfile");
    QCOMPARE(use->property("vyrbuttonsmall"), QVariant(true));
    QVERIFY(child<QLabel>(m_dialog, "label")->font().bold());
    QVERIFY(child<QComboBox>(m_dialog, "cmbProfile")->font().bold());
    QVERIFY(!child<QToolButton>(m_dialog, "btnReload")->isVisible());
    QCOMPARE(child<QToolButton>(m_dialog, "btnProfilesSettings")->toolTip(), QStringLiteral("Manage profiles"));

    // Widened, the header keeps its controls at the right and Ok stays at most 150 wide.
    m_dialog->resize(1000, 500);
    // Uses QTRY because the window system may apply the resize asynchronously; the layout checks
    // below assume the new width.
    QTRY_COMPARE(m_dialog->width(), 1000);
    auto *header = child<QWidget>(m_dialog, "widget");
    auto *profiles = child<QToolButton>(m_dialog, "btnProfilesSettings");
    // The profile settings button must end within two pixels of the header's right edge.
    QTRY_VERIFY(profiles->geometry().right() >= header->width() - 2);
    QVERIFY(child<QLabel>(m_dialog, "label")->x() > header->width() / 2);
    QVERIFY(ok->width() <= 150);
}

// Checks FilterDlg's own meta-methods from methodOffset on, so inherited QDialog members are
// skipped. Every one must be a private slot, and the signatures must match this list exactly and
// in order. Adding, renaming or reordering a slot, or adding any signal or invokable, fails this
// test.
void tst_FilterDlg::slotsInOrder()
{
    const QStringList expected { "invalidateSystemInfo()", "invalidateUserInfo()", "reload()", "currentTabChanged()",
        "cabinetRequestFinished()", "cabinet_categoriesUpdated()", "cabinet_userFilterUpdated(uint)",
        "cabinet_whiteListUpdated(uint)", "cabinet_blackListUpdated(uint)", "cabinet_aliasListUpdated(uint)",
        "cabinet_profilesChanged()", "scheduleRequestFinished()", "resizeToContents()", "catChanged(uint,bool)",
        "updateLodingFrame(int)", "domainsCleared()", "newDomain(QString)", "newAlias(QString,QHostAddress)",
        "domainRemoved(uint)", "profileRemoved(uint)", "activateProfile(uint)", "newProfile(QString)",
        "scheduleDayToggled()", "scheduleTimeFromEdited()", "scheduleTimeToEdited()", "scheduleDayChanged()",
        "saveSchedule()", "on_btnProfilesSettings_clicked()", "on_cmbProfile_currentIndexChanged(int)",
        "cabinet_identificationStateChanged()", "checkRpcError()", "on_ckAllowSchedule_clicked()",
        "on_ckWhiteOnly_toggled(bool)", "on_pbUseProfile_clicked()", "on_ckSafeSearch_toggled(bool)",
        "on_ckBlockUnknown_toggled(bool)" };
    const QMetaObject &meta = FilterDlg::staticMetaObject;
    QStringList found;
    for (int i = meta.methodOffset(); i < meta.methodCount(); ++i) {
        const QMetaMethod method = meta.method(i);
        QCOMPARE(method.methodType(), QMetaMethod::Slot);
        QCOMPARE(method.access(), QMetaMethod::Private);
        found.append(QString::fromLatin1(method.methodSignature()));
    }
    QCOMPARE(found, expected);
}

void tst_FilterDlg::okCloses()
{
    QVERIFY(start(FilterTest::script(), false));
    QVERIFY(waitLoaded(m_dialog));
    QTest::mouseClick(child<QPushButton>(m_dialog, "pushButton"), Qt::LeftButton);
    // Clicking Ok closes the dialog, and delete-on-close then clears the guarded pointer.
    QTRY_VERIFY(m_dialog.isNull());
}

void tst_FilterDlg::loading_data()
{
    QTest::addColumn<quint32>("selected");
    QTest::addColumn<QStringList>("calls");
    QTest::addColumn<bool>("scheduleShown");

    // Profile 2 has a schedule, so its load ends with "schedule [2]" and shows the Schedule tab.
    // Profile 1 has none, so it sends five calls and has no Schedule tab.
    QTest::newRow("scheduled profile") << 2u
                                       << QStringList { "categories ", "userFilter [2]", "domains [2,\"white\"]",
                                              "domains [2,\"black\"]", "domains [2,\"alias\"]", "schedule [2]" }
                                       << true;
    QTest::newRow("default profile") << 1u
                                     << QStringList { "categories ", "userFilter [1]", "domains [1,\"white\"]",
                                            "domains [1,\"black\"]", "domains [1,\"alias\"]" }
                                     << false;
}

void tst_FilterDlg::loading()
{
    QFETCH(quint32, selected);
    QFETCH(QStringList, calls);
    QFETCH(bool, scheduleShown);

    // Installs the test profiles with the given id as the selected one before the dialog opens, so
    // the dialog loads that profile.
    const QVariantMap script = withProfiles(FilterTest::script(), FilterTest::profiles(), selected);
    QVERIFY(start(script, false));
    QVERIFY(waitLoaded(m_dialog));
    QCOMPARE(loadingCalls(), calls);

    // The display is complete: lists, grid, schedule.
    for (int type = 0; type < 3; ++type)
        QCOMPARE(listOf(listEditor(m_dialog, type))->count(), 20);
    QCOMPARE(rowTexts(listEditor(m_dialog, 2)).first(), QStringLiteral("alias-01.example"));
    // More than seven child widgets in the categories area means the category grid was actually
    // built, not just an empty page.
    QVERIFY(child<QScrollArea>(m_dialog, "saCats")->widget()->findChildren<QWidget *>().size() > 7);
    QCOMPARE(tabTexts(m_dialog).contains(QStringLiteral("Schedule")), scheduleShown);
    // Day bar 7 exists only when the schedule grid was drawn, so its presence must follow the
    // tab's presence.
    QCOMPARE(dayBar(m_dialog, 7) != nullptr, scheduleShown);
    // Once everything is loaded, the placeholder animation must be stopped.
    QCOMPARE(child<QMovie>(m_dialog, "placeholderAnimation")->state(), QMovie::NotRunning);
}

void tst_FilterDlg::displayCompleteOnLastAnswer()
{
    // Takes the scripted schedule answer out of the script's "answers" map and adds a delay, so
    // the schedule arrives after the other loading answers.
    QVariantMap schedule
        = FilterTest::script().value(QStringLiteral("answers")).toMap().value(QStringLiteral("schedule")).toMap();
    schedule.insert(QStringLiteral("delay"), 400);
    const QVariantMap script = withAnswer(FilterTest::script(), QStringLiteral("schedule"), schedule);
    QVERIFY(start(script, false));

    // The alias list fills and becomes enabled before the schedule answer, while the reload
    // animation keeps running. The animation stops only after the last answer, the schedule, has
    // drawn its day bars.
    QTRY_COMPARE(listOf(listEditor(m_dialog, 2))->count(), 20);
    QVERIFY(listOf(listEditor(m_dialog, 2))->isEnabled());
    QVERIFY(!dayBar(m_dialog, 1));
    QCOMPARE(reloadAnimation(m_dialog)->state(), QMovie::Running);
    QTRY_VERIFY(dayBar(m_dialog, 1));
    QCOMPARE(reloadAnimation(m_dialog)->state(), QMovie::NotRunning);
}

void tst_FilterDlg::profileBox()
{
    QVERIFY(start(FilterTest::script(), false));
    QVERIFY(waitLoaded(m_dialog));
    auto *box = child<QComboBox>(m_dialog, "cmbProfile");
    QStringList rows;
    for (int i = 0; i < box->count(); ++i)
        rows.append(box->itemText(i) + QLatin1Char('=') + box->itemData(i).toString());
    // Display order: the default first, then by name.
    QCOMPARE(rows, (QStringList { " Home=1", " Kids (used)=2", " Work=3" }));
    // Row 1 is Kids, id 2, the profile in use. The Use button stays hidden on it and appears only
    // when another profile is chosen.
    QCOMPARE(box->currentIndex(), 1);
    auto *use = child<QPushButton>(m_dialog, "pbUseProfile");
    QVERIFY(!use->isVisible());
    box->setCurrentIndex(2);
    QVERIFY(use->isVisible());
}

void tst_FilterDlg::choosingReloads()
{
    QVERIFY(start(FilterTest::script(), false));
    QVERIFY(waitLoaded(m_dialog));
    // Clears the messages so that only the requests caused by choosing Work are compared.
    m_account->service()->clearMessages();
    child<QComboBox>(m_dialog, "cmbProfile")->setCurrentIndex(2);
    QVERIFY(waitLoaded(m_dialog));
    // Choosing Work, id 3, reloads everything for that id, including its schedule.
    QCOMPARE(loadingCalls(),
        (QStringList { "categories ", "userFilter [3]", "domains [3,\"white\"]", "domains [3,\"black\"]",
            "domains [3,\"alias\"]", "schedule [3]" }));
    // Work uses its white list only: in white-list mode the categories go.
    QCOMPARE(tabTexts(m_dialog), (QStringList { "Black/White Lists", "Schedule", "Advanced" }));
    QVERIFY(child<QCheckBox>(m_dialog, "ckWhiteOnly")->isChecked());
}

void tst_FilterDlg::refillKeepsTheEditedProfile()
{
    QVERIFY(start(FilterTest::script(), false));
    QVERIFY(waitLoaded(m_dialog));
    m_account->service()->clearMessages();
    // Pushes the same profile list with the same selection, id 2. The spy is attached after the
    // push, and QTRY_COMPARE waits for the single profilesChanged it causes.
    m_account->service()->push(QStringLiteral("setProfiles"), { FilterTest::profiles(), 2 });
    QSignalSpy changed(m_account->cabinet(), &Cabinet::profilesChanged);
    QTRY_COMPARE(changed.count(), 1);
    // Runs pending events so any reload the refill triggered would already be recorded. The test
    // expects none, and the Kids row stays current.
    QCoreApplication::processEvents();
    QCOMPARE(loadingCalls(), QStringList());
    QCOMPARE(child<QComboBox>(m_dialog, "cmbProfile")->currentIndex(), 1);
}

void tst_FilterDlg::editedProfileLeaves()
{
    QVERIFY(start(FilterTest::script(), false));
    QVERIFY(waitLoaded(m_dialog));
    auto *tabs = child<QTabWidget>(m_dialog, "tabWidget");
    // Makes Schedule the current page first, so the test can see where the dialog moves when that
    // page disappears.
    tabs->setCurrentWidget(child<QWidget>(m_dialog, "tabSchedule"));
    m_account->service()->clearMessages();

    // Kids leaves the account; Home, the first row, is edited now, and it has no schedule.
    QVariantList list = FilterTest::profiles();
    // Removes Kids, the profile being edited, and selects Home, id 1, in the pushed update.
    list.removeAt(1);
    m_account->service()->push(QStringLiteral("setProfiles"), { list, 1 });
    QTRY_COMPARE(child<QComboBox>(m_dialog, "cmbProfile")->count(), 2);
    QVERIFY(waitLoaded(m_dialog));
    // The dialog moves to Home, row 0, and reloads it; Home has no schedule, so no schedule call
    // is sent and the Schedule tab goes.
    QCOMPARE(child<QComboBox>(m_dialog, "cmbProfile")->currentIndex(), 0);
    QCOMPARE(loadingCalls(),
        (QStringList { "categories ", "userFilter [1]", "domains [1,\"white\"]", "domains [1,\"black\"]",
            "domains [1,\"alias\"]" }));
    QCOMPARE(tabTexts(m_dialog), (QStringList { "Categories", "Black/White Lists", "Advanced" }));
    // The Schedule page was current: the categories come first.
    QCOMPARE(tabs->currentWidget(), child<QWidget>(m_dialog, "tabCats"));
}

void tst_FilterDlg::usingAProfile()
{
    QVERIFY(start(FilterTest::script(), false));
    QVERIFY(waitLoaded(m_dialog));
    child<QComboBox>(m_dialog, "cmbProfile")->setCurrentIndex(2);
    QVERIFY(waitLoaded(m_dialog));
    // Clears the messages after loading Work, so only the setProfile request from the click is
    // counted.
    m_account->service()->clearMessages();
    QTest::mouseClick(child<QPushButton>(m_dialog, "pbUseProfile"), Qt::LeftButton);
    QTRY_COMPARE(m_account->service()->messages(QStringLiteral("setProfile")).size(), 1);
    // The click sends setProfile with Work's id, 3. The box does not change until the service
    // reports the new selection below.
    QCOMPARE(m_account->service()->messages(QStringLiteral("setProfile")).at(0).paramsText, QStringLiteral("[3]"));

    // The service reports the new selection: the row reads "used" and the button goes.
    m_account->service()->push(QStringLiteral("setSelectedProfile"), { 3 });
    QTRY_COMPARE(child<QComboBox>(m_dialog, "cmbProfile")->itemText(2), QStringLiteral(" Work (used)"));
    QVERIFY(!child<QPushButton>(m_dialog, "pbUseProfile")->isVisible());
}

void tst_FilterDlg::errorBox_data()
{
    QTest::addColumn<int>("code");
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("details");

    // Code 2 adds a "Reason:" line under the main text, while 999 adds nothing. The details always
    // read "code: message" from the failed answer.
    QTest::newRow("with a reason") << 2 << "In the given time filter control is unavailable.\n\nReason: Network timeout"
                                   << "2: slow account service";
    QTest::newRow("without a reason") << 999 << "In the given time filter control is unavailable."
                                      << "999: slow account service";
}

void tst_FilterDlg::errorBox()
{
    QFETCH(int, code);
    QFETCH(QString, text);
    QFETCH(QString, details);

    // Two loading calls fail.
    QVariantMap script = withAnswer(
        FilterTest::script(), QStringLiteral("userFilter"), failure(code, QStringLiteral("slow account service")));
    // Both userFilter and schedule fail with the same code, but the dialog must show only one box.
    script = withAnswer(script, QStringLiteral("schedule"), failure(code, QStringLiteral("slow account service")));
    QVERIFY(start(script, false));

    // Waits until the schedule request, the last loading call, has gone out. It then runs events
    // again so a second box would have time to appear, and checks that there is still only one.
    QTRY_COMPARE(m_account->service()->messages(QStringLiteral("schedule")).size(), 1);
    QTRY_COMPARE(messageBoxes().size(), 1);
    QCoreApplication::processEvents();
    QCOMPARE(messageBoxes().size(), 1);
    QMessageBox *box = messageBoxes().constFirst();
    QCOMPARE(box->parent(), m_dialog.data());
    QCOMPARE(box->windowTitle(), QStringLiteral("Error"));
    QCOMPARE(box->icon(), QMessageBox::Warning);
    QCOMPARE(box->text(), text);
    QCOMPARE(box->detailedText(), details);
    QCOMPARE(box->standardButtons(), QMessageBox::Close);
    // The dialog stays usable while the box is up.
    QVERIFY(m_dialog->isVisible());

    // Closing the error box closes the dialog as well, which then deletes itself.
    QTest::mouseClick(box->button(QMessageBox::Close), Qt::LeftButton);
    QTRY_VERIFY(m_dialog.isNull());
}

void tst_FilterDlg::failedAddition_data()
{
    QTest::addColumn<int>("code");
    QTest::addColumn<bool>("shown");
    QTest::addColumn<QString>("text");

    // The account's words, shown as they are.
    const QString refusal = QStringLiteral("&lt;b&gt;Refused&lt;/b&gt; by the account service");
    // Codes 100 and 3 show no box. Codes 101 and 1051 show the service's message alone. Code 31
    // prefixes the quoted domain and a connection failure note.
    QTest::newRow("100: the link's own") << 100 << false << QString();
    QTest::newRow("101: the service's") << 101 << true << refusal;
    QTest::newRow("3: no connection") << 3 << false << QString();
    QTest::newRow("1051") << 1051 << true << refusal;
    QTest::newRow("31: the account service out of reach")
        << 31 << true
        << "&quot;refused.example&quot; was not saved: Failed to connect to cabinet: &lt;b&gt;Refused&lt;/b&gt; by "
           "the account service";
}

void tst_FilterDlg::failedAddition()
{
    QFETCH(int, code);
    QFETCH(bool, shown);
    QFETCH(QString, text);

    QVERIFY(start(FilterTest::script(), false));
    QVERIFY(waitLoaded(m_dialog));
    m_account->service()->setAnswer(
        QStringLiteral("addDomain"), failure(code, QStringLiteral("<b>Refused</b> by the account service")));
    // Adds a domain through the black list editor, index 1. The request carries the edited profile
    // 2, the list name, the domain and an empty last field.
    QMetaObject::invokeMethod(listEditor(m_dialog, 1), "newItem", Q_ARG(QString, QStringLiteral("refused.example")));
    QTRY_COMPARE(m_account->service()->messages(QStringLiteral("addDomain")).size(), 1);
    QCOMPARE(m_account->service()->messages(QStringLiteral("addDomain")).at(0).paramsText,
        QStringLiteral("[2,\"black\",\"refused.example\",\"\"]"));
    if (!shown) {
        // In the silent cases, lets zero-time timers and queued events run so a late box would be
        // counted.
        QTest::qWait(0);
        QCoreApplication::processEvents();
        QCOMPARE(messageBoxes().size(), 0);
        return;
    }
    QTRY_COMPARE(messageBoxes().size(), 1);
    QMessageBox *box = messageBoxes().constFirst();
    QCOMPARE(box->parent(), m_dialog.data());
    QCOMPARE(box->windowTitle(), QStringLiteral("Error"));
    QCOMPARE(box->textFormat(), Qt::RichText);
    QCOMPARE(box->text(), text);
    QCOMPARE(box->standardButtons(), QMessageBox::Ok);
    // The box is modal, and after Ok is clicked the dialog stays open.
    QVERIFY(box->isModal());
    QTest::mouseClick(box->button(QMessageBox::Ok), Qt::LeftButton);
    QTRY_COMPARE(messageBoxes().size(), 0);
    QVERIFY(m_dialog);
}

void tst_FilterDlg::userInfo_data()
{
    QTest::addColumn<QVariant>("whiteListMode");
    QTest::addColumn<bool>("whiteOptions");

    // Only white_list_mode 1 shows the white-only and block-unknown boxes. Mode 2 and an absent
    // key hide both, while safe search always stays visible.
    QTest::newRow("mode 1") << QVariant(1) << true;
    QTest::newRow("mode 2") << QVariant(2) << false;
    QTest::newRow("no mode") << QVariant() << false;
}

void tst_FilterDlg::userInfo()
{
    QFETCH(QVariant, whiteListMode);
    QFETCH(bool, whiteOptions);

    QVERIFY(start(FilterTest::script(), false));
    QVERIFY(waitLoaded(m_dialog));
    // Copies the cabinet's user info, edits its feature map and writes it back while the dialog is
    // open, so the dialog must react to a live change.
    Velmor::CabinetUserInfo info = m_account->cabinet()->userInfo();
    if (whiteListMode.isValid())
        info.features.insert(QStringLiteral("white_list_mode"), whiteListMode);
    else
        info.features.remove(QStringLiteral("white_list_mode"));
    // Removing black_list_size after opening leaves the black list counter at 20/20, because the
    // limits were read when the dialog was made.
    info.features.remove(QStringLiteral("black_list_size"));
    m_account->cabinet()->setUserInfo(info);

    auto *tabs = child<QTabWidget>(m_dialog, "tabWidget");
    tabs->setCurrentWidget(child<QWidget>(m_dialog, "tabAdvanced"));
    QCOMPARE(child<QCheckBox>(m_dialog, "ckWhiteOnly")->isVisible(), whiteOptions);
    QCOMPARE(child<QCheckBox>(m_dialog, "ckBlockUnknown")->isVisible(), whiteOptions);
    QVERIFY(child<QCheckBox>(m_dialog, "ckSafeSearch")->isVisible());
    // The Advanced page stays, once, at the end; the limits were read when the dialog was made.
    QCOMPARE(tabTexts(m_dialog), (QStringList { "Categories", "Black/White Lists", "Schedule", "Advanced" }));
    QCOMPARE(tabs->currentWidget(), child<QWidget>(m_dialog, "tabAdvanced"));
    QCOMPARE(child<QLabel>(listEditor(m_dialog, 1), "lblCounter")->text(), QStringLiteral("20/20"));
}

void tst_FilterDlg::scheduleHint_data()
{
    QTest::addColumn<bool>("withDefault");
    QTest::addColumn<QString>("name");

    // The hint names the default profile, Home. With Home removed it has no name, so the
    // guillemets enclose an empty string.
    QTest::newRow("default profile") << true << "Home";
    QTest::newRow("none") << false << QString();
}

void tst_FilterDlg::scheduleHint()
{
    QFETCH(bool, withDefault);
    QFETCH(QString, name);

    QVERIFY(start(FilterTest::script(), false));
    QVERIFY(waitLoaded(m_dialog));
    // Deletes the first dialog so the reopened one reads the changed profile list when it is
    // built.
    delete m_dialog;
    if (!withDefault) {
        Velmor::CabinetProfiles profiles = m_account->cabinet()->profiles();
        // Removes profile id 1, Home, and keeps Kids, id 2, selected.
        profiles.remove(1);
        m_account->cabinet()->setProfiles(profiles, 2);
    }
    m_dialog = open(m_account->cabinet());
    QVERIFY(waitLoaded(m_dialog));
    QCOMPARE(child<QLabel>(m_dialog, "lblScheduleHint")->text(),
        QStringLiteral("Use left and right mouse buttons on timetable or set period in appropriate fields.\nCurrent "
                       "profile will be activated on marked periods. All remaining time \u00ab%1\u00bb profile will "
                       "be in use.")
            .arg(name));
    // Without a default profile, the limits and the lists are still those of the account's plan.
    QCOMPARE(child<QLabel>(listEditor(m_dialog, 0), "lblCounter")->text(), QStringLiteral("20/20"));
}

void tst_FilterDlg::noProfile()
{
    // An empty profile list with selection 0 opens the dialog with no profile at all.
    QVERIFY(start(withProfiles(FilterTest::script(), QVariantList(), 0), false));
    QVERIFY(waitLoaded(m_dialog));
    // Only the catalogue is asked for; nothing names a profile.
    QCOMPARE(loadingCalls(), (QStringList { "categories ", "categories " }));
    QCOMPARE(child<QComboBox>(m_dialog, "cmbProfile")->count(), 0);
    QVERIFY(!child<QPushButton>(m_dialog, "pbUseProfile")->isVisible());
    QVERIFY(!child<QTabWidget>(m_dialog, "tabWidget")->isEnabled());

    // Edits the white list, clears it and toggles safe search while no profile exists. After the
    // dialog is deleted and events run, the service has still recorded only the two categories
    // calls, so none of these edits sent anything.
    QMetaObject::invokeMethod(listEditor(m_dialog, 0), "newItem", Q_ARG(QString, QStringLiteral("a.example")));
    QMetaObject::invokeMethod(listEditor(m_dialog, 0), "cleared");
    child<QCheckBox>(m_dialog, "ckSafeSearch")->setChecked(true);
    delete m_dialog;
    QCoreApplication::processEvents();
    QCOMPARE(m_account->service()->methods(), (QStringList { "categories", "categories" }));
}

namespace {

// Shows every text as "context|source", so a test sees where a text is looked up.
class MarkingTranslator : public QTranslator
{
public:
    // Reports itself as non-empty so QCoreApplication consults it.
    bool isEmpty() const override { return false; }
    QString translate(const char *context, const char *source, const char *, int) const override
    {
        // Ignores the disambiguation and plural count and marks each text with its context, so a
        // test can read which context was asked.
        return QLatin1String(context) + QLatin1Char('|') + QString::fromUtf8(source);
    }
};

} // namespace

// While the service keeps changes it could not send, the dialog says so on whichever page is open, and stops saying
// it once they are sent.
void tst_FilterDlg::pendingChangesSign()
{
    // Uses start's default arguments, unlike the other tests, which pass the base script and
    // false.
    QVERIFY(start());
    auto *sign = child<QLabel>(m_dialog, "lblPendingChanges");
    QVERIFY(sign);
    QVERIFY(!sign->isVisible());
    tabs()->setCurrentWidget(child<QWidget>(m_dialog, "tabDomains"));
    // Pushes three pending changes while the domains page is open, and the sign must appear on
    // that page.
    m_account->service()->push(QStringLiteral("setPendingChanges"), { 3 });
    QTRY_VERIFY(sign->isVisible());
    QCOMPARE(sign->text(), QStringLiteral("Waiting to be sent: the account service cannot be reached"));
    QVERIFY(child<QWidget>(m_dialog, "tabDomains")->isVisible());
    // Visits every page and checks that the sign stays visible on each, with the failing page's
    // title as the message.
    for (int i = 0; i < tabs()->count(); ++i) {
        tabs()->setCurrentIndex(i);
        QVERIFY2(sign->isVisible(), qPrintable(tabs()->tabText(i)));
    }
    m_account->service()->push(QStringLiteral("setPendingChanges"), { 0 });
    QTRY_VERIFY(!sign->isVisible());

    // A dialog opened while changes wait shows the sign from the start.
    m_account->service()->push(QStringLiteral("setPendingChanges"), { 1 });
    // Waits until the cabinet holds the count of 1 before reopening, so the new dialog can show
    // the sign when it is built rather than after a later update.
    QTRY_COMPARE(m_account->cabinet()->pendingChanges(), 1u);
    delete m_dialog;
    m_dialog = open(m_account->cabinet());
    QVERIFY(waitLoaded(m_dialog));
    QVERIFY(child<QLabel>(m_dialog, "lblPendingChanges")->isVisible());
}

void tst_FilterDlg::pendingChangesReason_data()
{
    QTest::addColumn<int>("code");
    QTest::addColumn<QString>("message");
    QTest::addColumn<QString>("reason");

    const QString refused = QStringLiteral(
        "Waiting to be sent: the account refuses the saved password. Sign in again in Authentication settings.");
    // The two code-30 rows differ only in the message wording and must give the same
    // refused-password sign. Code 31 keeps the unreachable wording.
    QTest::newRow("refused, filtering goes on")
        << 30
        << "The account did not accept the saved password. Sign in again in Authentication settings; filtering goes "
           "on with the last settings."
        << refused;
    QTest::newRow("refused, filtering off")
        << 30 << "The account did not accept the saved password. Sign in again in Authentication settings." << refused;
    QTest::newRow("account service out of reach") << 31 << "account service unreachable"
                                                  << "Waiting to be sent: the account service cannot be reached";
}

// The sign says why the changes wait: a refused password waits for a new sign-in, not for the account service.
void tst_FilterDlg::pendingChangesReason()
{
    QFETCH(int, code);
    QFETCH(QString, message);
    QFETCH(QString, reason);
    const QString unreachable = QStringLiteral("Waiting to be sent: the account service cannot be reached");

    QVERIFY(start());
    m_account->service()->push(QStringLiteral("setPendingChanges"), { 2 });
    auto *sign = child<QLabel>(m_dialog, "lblPendingChanges");
    QTRY_VERIFY(sign->isVisible());
    const QVariantMap error { { QStringLiteral("code"), code }, { QStringLiteral("message"), message } };
    // Reports an identification error with the row's code and message while two changes wait, so
    // the sign's text switches according to the code.
    m_account->service()->push(QStringLiteral("setIdentificationError"), { 0, error });
    QTRY_COMPARE(sign->text(), reason);
    QVERIFY(sign->isVisible());

    // The reopened dialog must show the same reason at once, which means the reason is read from
    // the cabinet and not only from the update signal.
    delete m_dialog;
    m_dialog = open(m_account->cabinet());
    QVERIFY(waitLoaded(m_dialog));
    sign = child<QLabel>(m_dialog, "lblPendingChanges");
    QVERIFY(sign->isVisible());
    QCOMPARE(sign->text(), reason);

    // Signed in again, the account takes the password; what still waits waits for the account service.
    m_account->service()->push(QStringLiteral("setIdentification"), { 0, QStringLiteral("192.0.2.10") });
    QTRY_COMPARE(sign->text(), unreachable);
    QVERIFY(sign->isVisible());
}

void tst_FilterDlg::translationContexts()
{
    QVERIFY(start(FilterTest::script(), false));
    QVERIFY(waitLoaded(m_dialog));
    delete m_dialog;
    MarkingTranslator translator;
    // The translator is installed only while the dialog is built and is removed afterwards. The
    // marks stay because the texts were translated during construction.
    QCoreApplication::installTranslator(&translator);
    m_dialog = open(m_account->cabinet());
    QVERIFY(waitLoaded(m_dialog));
    QCoreApplication::removeTranslator(&translator);

    // The forms' texts in the forms' names, the dialog's own in its class.
    QCOMPARE(m_dialog->windowTitle(), QStringLiteral("FilterDlg|Filter Settings"));
    QCOMPARE(tabTexts(m_dialog).first(), QStringLiteral("FilterDlg|Categories"));
    // The list editor's own button uses its form's context, its context menu uses EasyListEdit,
    // and the list title is set from FilterDlg.
    QCOMPARE(child<QPushButton>(listEditor(m_dialog, 0), "btnAdd")->text(), QStringLiteral("DomainsEdit|Add"));
    QCOMPARE(child<QLabel>(listEditor(m_dialog, 0), "lblTitle")->text(), QStringLiteral("FilterDlg|White List"));
    QCOMPARE(
        listOf(listEditor(m_dialog, 0))->actions().constFirst()->text(), QStringLiteral("EasyListEdit|Clear list"));
    // Only the "used" mark is translated, in FilterDlg's context; the profile name and leading
    // space are kept as they are.
    QCOMPARE(child<QComboBox>(m_dialog, "cmbProfile")->itemText(1), QStringLiteral(" Kids (FilterDlg|used)"));
}

FILTER_TEST_MAIN(tst_FilterDlg)
#include "tst_filterdlg.moc"
