/*
 * Tests of the filter dialog's schedule page, run against a fake service that answers from a
 * script and records every message the dialog sends. Each test starts the dialog through the
 * suite's start(), brings up the schedule tab, then edits through the day boxes, the time fields
 * and the bars. It checks the widgets and the setSchedule messages that come out. Edits are
 * gathered by a single-shot timer, which fireSaveTimer() sets off at once instead of waiting for
 * it. week() flattens a message into one "on from-to" string per day so that whole weeks compare
 * as string lists.
 */
#include "filtertest.h"

#include "filter/filterdlg.h"
#include "filter/scheduletime.h"
#include "filter/schedulewidget.h"
#include "model/cabinet.h"

#include "velmorwire/cabinetschedule.h"
#include "velmorwire/requestmanager.h"

#include <QCheckBox>
#include <QComboBox>
#include <QGridLayout>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QSignalSpy>
#include <QTabWidget>
#include <QTimer>

using namespace FilterTest;

namespace {

// Pressed at one x of the bar, moved to another and released there.
void drag(ScheduleWidget *bar, Qt::MouseButton button, int from, int to)
{
    // The press holds the button in both the button and the buttons state, the move reports no
    // button but still holds it, and the release reports the button but no longer holds it, as a
    // real drag does; y = 5 keeps every event inside the bar.
    const auto send = [bar, button](QEvent::Type type, int x) {
        QMouseEvent event(type, QPointF(x, 5), bar->mapToGlobal(QPointF(x, 5)),
            type == QEvent::MouseMove ? Qt::NoButton : button,
            type == QEvent::MouseButtonRelease ? Qt::NoButton : Qt::MouseButtons(button), Qt::NoModifier);
        // sendEvent delivers synchronously, so the bar has handled each event before the next one
        // is built.
        QCoreApplication::sendEvent(bar, &event);
    };
    // A single move goes straight to the target x, so the bar sees the whole drag as one jump with
    // no positions in between.
    send(QEvent::MouseButtonPress, from);
    send(QEvent::MouseMove, to);
    send(QEvent::MouseButtonRelease, to);
}

} // namespace

// Slots run by QtTest as test functions, each _data slot filling the rows for its namesake;
// cleanup() runs after every one of them, and the private helpers below drive the page and read
// the recorded messages.
class tst_FilterDlgSchedule : public Suite
{
    Q_OBJECT

private Q_SLOTS:
    void cleanup();

    void fixtureWeek();
    void emptyAnswerIsAWholeWeekOn();
    void dayLabels();
    void oneSavePerBurst();
    void savedOnLeavingThePage();
    void savedOnClosing_data();
    void savedOnClosing();
    void pendingScheduleStaysWithItsProfile_data();
    void pendingScheduleStaysWithItsProfile();
    void lateAnswerOfAnEarlierChoice();
    void noStartAt24_data();
    void noStartAt24();
    void typedMinutesStayAsTyped_data();
    void typedMinutesStayAsTyped();
    void refusedTimeKeepsTheDay_data();
    void refusedTimeKeepsTheDay();
    void refusalNamesTheFieldAndNearestTimes_data();
    void refusalNamesTheFieldAndNearestTimes();
    void serviceTimesTwoDigitHours();
    void periodNeverEndsBeforeItStarts_data();
    void periodNeverEndsBeforeItStarts();
    void dayBoxRepaintsTheBar();
    void barMarksTheRow();
    void timeZone_data();
    void timeZone();
    void keyboard();

private:
    // Switching away from this tab later is what savedOnLeavingThePage relies on to flush a
    // pending edit.
    void showSchedule() { tabs()->setCurrentWidget(child<QWidget>(m_dialog, "tabSchedule")); }
    void fireSaveTimer();
    // Types into a time field from its start, then Return.
    void type(QLineEdit *field, const QString &digits);
    // Only the setSchedule messages recorded so far, so a count of zero means nothing was saved
    // yet.
    QList<FakeService::Message> saves() const { return m_account->service()->messages(QStringLiteral("setSchedule")); }
    // The week of a setSchedule message, day by day as "on from-to".
    static QStringList week(const FakeService::Message &message);
    // Builds a day with the same three keys that week() reads back, so an answer and a saved day
    // share one shape.
    static QVariantMap dayAnswer(bool on, const QString &from, const QString &to);
};

void tst_FilterDlgSchedule::cleanup()
{
    // Tears down the dialog and the account the test started.
    finish();
}

void tst_FilterDlgSchedule::fireSaveTimer()
{
    // The minute is not waited for: the timer is told its time has come.
    QTimer *timer = saveTimer(m_dialog);
    // The timer must already be pending; its one-minute single shot is what turns a burst of edits
    // into one save.
    QVERIFY(timer->isActive());
    QCOMPARE(timer->interval(), 60000);
    QVERIFY(timer->isSingleShot());
    // A timer event carrying the timer's own id makes the QTimer time out at once, as if the
    // interval had elapsed.
    QTimerEvent event(timer->timerId());
    QCoreApplication::sendEvent(timer, &event);
}

void tst_FilterDlgSchedule::type(QLineEdit *field, const QString &digits)
{
    field->setFocus();
    // The cursor goes to the start so the digits overwrite the "99:99" mask from the first place;
    // the mask skips the colon, so "0900" reads "09:00".
    field->setCursorPosition(0);
    QTest::keyClicks(field, digits);
    // Return ends the edit, which is when the field applies or refuses the time.
    QTest::keyClick(field, Qt::Key_Return);
}

QStringList tst_FilterDlgSchedule::week(const FakeService::Message &message)
{
    QStringList days;
    // The second parameter of setSchedule is the list of days; the first holds the profile id.
    const QVariantList list = message.params.value(1).toList();
    for (const QVariant &day : list) {
        // A day missing a key reads as off with an empty time, e.g. "off -", so a malformed
        // message fails the comparison instead of crashing.
        const QVariantMap map = day.toMap();
        days.append(
            QStringLiteral("%1 %2-%3")
                .arg(map.value(QStringLiteral("is_profile_on")).toBool() ? QStringLiteral("on") : QStringLiteral("off"),
                    map.value(QStringLiteral("time_from")).toString(),
                    map.value(QStringLiteral("time_to")).toString()));
    }
    return days;
}

QVariantMap tst_FilterDlgSchedule::dayAnswer(bool on, const QString &from, const QString &to)
{
    return QVariantMap { { QStringLiteral("is_profile_on"), on }, { QStringLiteral("time_from"), from },
        { QStringLiteral("time_to"), to } };
}

void tst_FilterDlgSchedule::fixtureWeek()
{
    QVERIFY(start());
    // The default script's Monday is on from 08:00 to 17:00; bars count quarter hours, so 08:00 is
    // 8 × 4 = 32 and 17:00 is 68.
    QCOMPARE(fromField(m_dialog, 1)->text(), QStringLiteral("08:00"));
    QCOMPARE(toField(m_dialog, 1)->text(), QStringLiteral("17:00"));
    QVERIFY(dayBox(m_dialog, 1)->isChecked());
    QCOMPARE(dayBar(m_dialog, 1)->from, 32);
    QCOMPARE(dayBar(m_dialog, 1)->to, 68);
    // Saturday is off, and its end of 50 quarters is 12:30.
    QVERIFY(!dayBox(m_dialog, 6)->isChecked());
    QVERIFY(!dayBar(m_dialog, 6)->on);
    QCOMPARE(dayBar(m_dialog, 6)->to, 50);
    // Each field takes exactly four digits with the colon fixed in place, and a validator checks
    // what they form.
    QCOMPARE(fromField(m_dialog, 1)->inputMask(), QStringLiteral("99:99"));
    QVERIFY(fromField(m_dialog, 1)->validator());
}

void tst_FilterDlgSchedule::emptyAnswerIsAWholeWeekOn()
{
    // A result with no days at all must give every day on for the whole day, from quarter 0 to
    // quarter 96.
    QVERIFY(start(withAnswer(FilterTest::script(), QStringLiteral("schedule"),
        QVariantMap { { QStringLiteral("result"), QVariantList() } })));
    for (int day = 1; day <= 7; ++day) {
        QVERIFY(dayBox(m_dialog, day)->isChecked());
        QCOMPARE(fromField(m_dialog, day)->text(), QStringLiteral("00:00"));
        QCOMPARE(toField(m_dialog, day)->text(), QStringLiteral("24:00"));
        QVERIFY(dayBar(m_dialog, day)->on);
        QCOMPARE(dayBar(m_dialog, day)->from, 0);
        QCOMPARE(dayBar(m_dialog, day)->to, 96);
    }
}

void tst_FilterDlgSchedule::dayLabels()
{
    QVERIFY(start());
    auto *grid = qobject_cast<QGridLayout *>(child<QWidget>(m_dialog, "schedWidget")->layout());
    // No spacing, so the alternating row colours of labels and bars meet without gaps.
    QCOMPARE(grid->spacing(), 0);
    QVERIFY(grid->itemAtPosition(0, 1));
    const QStringList languages = QLocale::system().uiLanguages();
    // The day names follow the first UI language when there is one, falling back to the system
    // locale.
    const QLocale locale = languages.isEmpty() ? QLocale::system() : QLocale(languages.first());
    // Every label gets the width of Monday's short name plus 16, checked as both minimum and
    // maximum, so the labels line up at one width.
    const int width = QFontMetrics(child<QWidget>(m_dialog, "schedWidget")->font())
                          .horizontalAdvance(locale.dayName(1, QLocale::ShortFormat))
        + 16;
    for (int day = 1; day <= 7; ++day) {
        auto *label = qobject_cast<QLabel *>(grid->itemAtPosition(day, 0)->widget());
        QCOMPARE(label->text(), locale.dayName(day, QLocale::ShortFormat));
        // Odd days have the #eef background and even days #fff.
        QVERIFY(label->styleSheet().contains(day % 2 ? QStringLiteral("#eef") : QStringLiteral("#fff")));
        QCOMPARE(label->minimumWidth(), width);
        QCOMPARE(label->maximumWidth(), width);
        QCOMPARE(label->alignment(), Qt::AlignRight | Qt::AlignVCenter);
        // The day number is stored on the bar and on the field as a property, matching their row.
        QCOMPARE(dayBar(m_dialog, day)->property("day").toInt(), day);
        QCOMPARE(fromField(m_dialog, day)->property("day").toInt(), day);
    }
    // This check expects the English short name, so it holds only under an English UI language.
    QCOMPARE(grid->itemAtPosition(1, 0)->widget()->property("text").toString(), QStringLiteral("Mon"));
}

void tst_FilterDlgSchedule::oneSavePerBurst()
{
    QVERIFY(start());
    showSchedule();
    // Three edits on three days: Monday switched off, Tuesday's start typed, Wednesday's end
    // typed.
    dayBox(m_dialog, 1)->click();
    type(fromField(m_dialog, 2), QStringLiteral("0900"));
    type(toField(m_dialog, 3), QStringLiteral("1800"));
    // Queued events are handled first, so a save sent on an edit would be counted here.
    QCoreApplication::processEvents();
    QCOMPARE(saves().size(), 0);
    fireSaveTimer();
    QTRY_COMPARE(saves().size(), 1);
    // The profile id 2 is sent as the first parameter.
    QCOMPARE(saves().at(0).params.value(0).toUInt(), 2u);
    // The whole week goes out, edited and untouched days alike, with Saturday still off
    // 10:00-12:30 and Sunday on all day.
    QCOMPARE(week(saves().at(0)),
        (QStringList { "off 08:00-17:00", "on 09:00-17:00", "on 08:00-18:00", "on 08:00-17:00", "on 08:00-17:00",
            "off 10:00-12:30", "on 00:00-24:00" }));
    QVERIFY(!saveTimer(m_dialog)->isActive());
    // Nothing more until the next edit.
    tabs()->setCurrentIndex(0);
    QCoreApplication::processEvents();
    QCOMPARE(saves().size(), 1);
}

void tst_FilterDlgSchedule::savedOnLeavingThePage()
{
    QVERIFY(start());
    showSchedule();
    dayBox(m_dialog, 7)->click();
    // Leaving the page saves the pending edit at once, without the timer, and stops the timer.
    tabs()->setCurrentWidget(child<QWidget>(m_dialog, "tabAdvanced"));
    QTRY_COMPARE(saves().size(), 1);
    QCOMPARE(week(saves().at(0)).at(6), QStringLiteral("off 00:00-24:00"));
    QVERIFY(!saveTimer(m_dialog)->isActive());
}

void tst_FilterDlgSchedule::savedOnClosing_data()
{
    QTest::addColumn<bool>("byClose");

    QTest::newRow("closed") << true;
    QTest::newRow("deleted") << false;
}

void tst_FilterDlgSchedule::savedOnClosing()
{
    QFETCH(bool, byClose);

    QVERIFY(start());
    showSchedule();
    dayBox(m_dialog, 3)->click();
    // Both ways out must flush the edit; after close() the guarded pointer is expected to clear as
    // well, so the dialog has to be gone either way.
    if (byClose)
        m_dialog->close();
    else
        delete m_dialog;
    QTRY_VERIFY(m_dialog.isNull());
    QTRY_COMPARE(saves().size(), 1);
    QCOMPARE(week(saves().at(0)).at(2), QStringLiteral("off 08:00-17:00"));
}

void tst_FilterDlgSchedule::pendingScheduleStaysWithItsProfile_data()
{
    QTest::addColumn<bool>("profileLeaves");

    QTest::newRow("another profile chosen") << false;
    QTest::newRow("edited profile leaves") << true;
}

void tst_FilterDlgSchedule::pendingScheduleStaysWithItsProfile()
{
    QFETCH(bool, profileLeaves);

    QVERIFY(start());
    showSchedule();
    dayBox(m_dialog, 5)->click();
    // Friday's edit is pending when the profile changes.
    QVERIFY(saveTimer(m_dialog)->isActive());

    if (profileLeaves) {
        QVariantList profiles = FilterTest::profiles();
        profiles.removeAt(1);
        // The pushed profile list lacks the edited profile at index 1, and the combo box drops to
        // two entries.
        m_account->service()->push(QStringLiteral("setProfiles"), { profiles, 1 });
        QTRY_COMPARE(child<QComboBox>(m_dialog, "cmbProfile")->count(), 2);
    } else {
        auto *box = child<QComboBox>(m_dialog, "cmbProfile");
        box->setCurrentIndex(box->findData(3u));
    }
    QVERIFY(waitLoaded(m_dialog));
    // Either way the pending timer must be stopped once the new profile has loaded.
    QVERIFY(!saveTimer(m_dialog)->isActive());

    const QList<FakeService::Message> messages = m_account->service()->messages();
    QStringList order;
    for (const FakeService::Message &message : messages)
        order.append(message.method);
    if (profileLeaves) {
        // Kids is gone: its edits go nowhere, and never to Home.
        QCOMPARE(saves().size(), 0);
    } else {
        // Sent under Kids before anything is asked for Work.
        QCOMPARE(saves().size(), 1);
        QCOMPARE(saves().at(0).params.value(0).toUInt(), 2u);
        QCOMPARE(week(saves().at(0)).at(4), QStringLiteral("off 08:00-17:00"));
        // setSchedule must be the first recorded message and the userFilter request must come
        // after it, so the edit is saved under its own profile before the next one loads.
        QCOMPARE(order.indexOf(QStringLiteral("setSchedule")), 0);
        QVERIFY(order.indexOf(QStringLiteral("userFilter")) > 0);
    }

    // Later page changes and the closing send nothing for the new profile.
    tabs()->setCurrentIndex(0);
    showSchedule();
    tabs()->setCurrentIndex(0);
    delete m_dialog;
    QCoreApplication::processEvents();
    QCOMPARE(saves().size(), profileLeaves ? 0 : 1);
}

void tst_FilterDlgSchedule::lateAnswerOfAnEarlierChoice()
{
    // Kids' week comes late, after Work's: the page keeps Work's.
    const QVariantList late { dayAnswer(false, "01:00", "02:00"), dayAnswer(false, "01:00", "02:00"),
        dayAnswer(false, "01:00", "02:00"), dayAnswer(false, "01:00", "02:00"), dayAnswer(false, "01:00", "02:00"),
        dayAnswer(false, "01:00", "02:00"), dayAnswer(false, "01:00", "02:00") };
    // The first schedule answer is a week of all-off days carrying a delay; the second is the
    // fixture's normal answer.
    QVariantMap first { { QStringLiteral("result"), late }, { QStringLiteral("delay"), 500 } };
    QVariantMap second = FilterTest::script().value(QStringLiteral("answers")).toMap().value("schedule").toMap();
    // The account is built here rather than through start(), since the schedule answer has to be a
    // list of two answers.
    m_account = std::make_unique<Account>(
        withAnswer(FilterTest::script(), QStringLiteral("schedule"), QVariantList { first, second }));
    QVERIFY(m_account->ready());
    m_dialog = open(m_account->cabinet());
    auto *box = child<QComboBox>(m_dialog, "cmbProfile");
    // Choosing profile 3 asks for a second schedule while the first answer is still held back.
    box->setCurrentIndex(box->findData(3u));
    QTRY_VERIFY(dayBar(m_dialog, 1));
    QTRY_COMPARE(m_account->service()->messages(QStringLiteral("schedule")).size(), 2);
    QVERIFY(waitLoaded(m_dialog));
    // Every call answered, the late one too.
    QTRY_VERIFY(Velmor::RequestManager::instance()->requests().isEmpty());
    QCoreApplication::processEvents();
    // Monday still shows the later choice's week: the stale answer was dropped and did not
    // overwrite it.
    QCOMPARE(fromField(m_dialog, 1)->text(), QStringLiteral("08:00"));
    QVERIFY(dayBox(m_dialog, 1)->isChecked());
}

void tst_FilterDlgSchedule::noStartAt24_data()
{
    QTest::addColumn<bool>("byDrag");

    QTest::newRow("typed") << false;
    QTest::newRow("dragged past the edge") << true;
}

void tst_FilterDlgSchedule::noStartAt24()
{
    QFETCH(bool, byDrag);

    QVERIFY(start());
    showSchedule();
    ScheduleWidget *bar = dayBar(m_dialog, 6);
    if (!byDrag) {
        // Typed, 24:00 is refused: the field keeps the day's start, and nothing is saved.
        const QString before = fromField(m_dialog, 6)->text();
        // 24:00 is refused as a start, so the start keeps its old text and no save is scheduled.
        type(fromField(m_dialog, 6), QStringLiteral("2400"));
        QCOMPARE(fromField(m_dialog, 6)->text(), before);
        QVERIFY(m_dialog->findChild<QLabel *>(QStringLiteral("scheduleRefusal"))->isVisible());
        QVERIFY(!saveTimer(m_dialog)->isActive());
        return;
    }
    // A press on the bar's very edge, dragged further right.
    drag(bar, Qt::LeftButton, bar->width(), bar->width() + 20);
    QCOMPARE(fromField(m_dialog, 6)->text(), QStringLiteral("23:45"));
    QCOMPARE(bar->from, 95);
    fireSaveTimer();
    QTRY_COMPARE(saves().size(), 1);
    const QString day = week(saves().at(0)).at(5);
    // The end may come out as 24:00 or stay at 23:45; either is accepted.
    QVERIFY2(
        day.endsWith(QStringLiteral(" 23:45-24:00")) || day.endsWith(QStringLiteral(" 23:45-23:45")), qPrintable(day));
    // The service reads every day back as it was sent.
    Velmor::CabinetSchedule read;
    // The sent days must parse into a CabinetSchedule and serialise back to exactly the same
    // variant.
    QVERIFY(read.fromVariant(saves().at(0).params.value(1)));
    QCOMPARE(read.toVariant(), saves().at(0).params.value(1));
}

void tst_FilterDlgSchedule::typedMinutesStayAsTyped_data()
{
    QTest::addColumn<bool>("fromSide");
    QTest::addColumn<QString>("digits");
    QTest::addColumn<QString>("shown");
    QTest::addColumn<QString>("sentDay");

    // A quarter typed exactly stays as typed and is sent that way, e.g. 09:15 as quarter 37.
    QTest::newRow("from 0915") << true << "0915"
                               << "09:15"
                               << "on 09:15-17:00";
    // 24:00 is a valid end even though it is refused as a start.
    QTest::newRow("to 2400") << false << "2400"
                             << "24:00"
                             << "on 08:00-24:00";
}

void tst_FilterDlgSchedule::typedMinutesStayAsTyped()
{
    QFETCH(bool, fromSide);
    QFETCH(QString, digits);
    QFETCH(QString, shown);
    QFETCH(QString, sentDay);

    QVERIFY(start());
    showSchedule();
    QLineEdit *field = fromSide ? fromField(m_dialog, 2) : toField(m_dialog, 2);
    type(field, digits);
    QCOMPARE(field->text(), shown);
    fireSaveTimer();
    QTRY_COMPARE(saves().size(), 1);
    QCOMPARE(week(saves().at(0)).at(1), sentDay);
}

void tst_FilterDlgSchedule::refusedTimeKeepsTheDay_data()
{
    QTest::addColumn<bool>("fromSide");
    QTest::addColumn<QString>("digits");
    QTest::addColumn<int>("leaveBy"); // the key that ends the edit
    QTest::addColumn<QString>("shown"); // the field's text afterwards

    // 25:00 is no time of the day; whether the edit ends with Return or Tab, the start goes back
    // to 08:00.
    QTest::newRow("from 2500, Return") << true << "2500" << int(Qt::Key_Return) << "08:00";
    QTest::newRow("from 2500, Tab") << true << "2500" << int(Qt::Key_Tab) << "08:00";
    // 17:50 lies between quarters and 24:15 past the day, so both ends go back to 17:00.
    QTest::newRow("to 1750") << false << "1750" << int(Qt::Key_Return) << "17:00";
    QTest::newRow("to 2415, Tab") << false << "2415" << int(Qt::Key_Tab) << "17:00";
}

// A time the schedule cannot take is refused where it was typed, with a hint, and the day keeps its time: no other
// time is made of it and saved.
void tst_FilterDlgSchedule::refusedTimeKeepsTheDay()
{
    QFETCH(bool, fromSide);
    QFETCH(QString, digits);
    QFETCH(int, leaveBy);
    QFETCH(QString, shown);

    QVERIFY(start());
    showSchedule();
    m_dialog->activateWindow();
    QVERIFY(QTest::qWaitForWindowActive(m_dialog));
    QLineEdit *field = fromSide ? fromField(m_dialog, 2) : toField(m_dialog, 2);
    field->setFocus();
    QTRY_VERIFY(field->hasFocus());
    field->setCursorPosition(0);
    QTest::keyClicks(field, digits);
    QTest::keyClick(field, Qt::Key(leaveBy));
    QTRY_COMPARE(field->text(), shown);
    auto *hint = m_dialog->findChild<QLabel *>(QStringLiteral("scheduleRefusal"));
    QVERIFY(hint && hint->isVisible());
    // The hint quotes what was typed as HH:MM, e.g. "2500" as "25:00".
    QVERIFY2(hint->text().contains(digits.left(2) + QLatin1Char(':') + digits.mid(2)), qPrintable(hint->text()));
    QVERIFY(!saveTimer(m_dialog)->isActive());

    // The next time that fits is taken, and the day goes out with its other end as it was.
    type(fromField(m_dialog, 2), QStringLiteral("0915"));
    QVERIFY(hint->isHidden());
    fireSaveTimer();
    QTRY_COMPARE(saves().size(), 1);
    QCOMPARE(week(saves().at(0)).at(1), QStringLiteral("on 09:15-17:00"));
}

void tst_FilterDlgSchedule::refusalNamesTheFieldAndNearestTimes_data()
{
    QTest::addColumn<int>("day");
    QTest::addColumn<bool>("fromSide");
    QTest::addColumn<QString>("digits");
    QTest::addColumn<QString>("line");

    // Every refusal line ends with this sentence.
    const QString kept = QStringLiteral(" The time stays as it was.");
    QTest::newRow("start between quarters")
        << 1 << true << "0810" << QStringLiteral("Monday, start: 08:10 is not a quarter hour: 08:00 or 08:15.") + kept;
    QTest::newRow("end between quarters")
        << 5 << false << "1750" << QStringLiteral("Friday, end: 17:50 is not a quarter hour: 17:45 or 18:00.") + kept;
    QTest::newRow("start at the day's end")
        << 6 << true << "2400"
        << QStringLiteral("Saturday, start: 24:00 is too late for a start: a period starts at 23:45 at the latest.")
            + kept;
    // Past 24:00 there is only one nearest quarter to offer, so the line names 24:00 alone.
    QTest::newRow("end past the day") << 3 << false << "2410"
                                      << QStringLiteral("Wednesday, end: 24:10 is not a quarter hour: 24:00.") + kept;
    QTest::newRow("no time of the day")
        << 4 << true << "2500"
        << QStringLiteral("Thursday, start: \"25:00\" is not a time of the schedule, which counts from 00:00 to 24:00 "
                          "in quarter hours; a period starts at 23:45 at the latest.")
            + kept;
}

// Two fields typed one after the other: the line under the schedule names the day and the field it is about, and
// offers the nearest times the field takes.
void tst_FilterDlgSchedule::refusalNamesTheFieldAndNearestTimes()
{
    QFETCH(int, day);
    QFETCH(bool, fromSide);
    QFETCH(QString, digits);
    QFETCH(QString, line);

    QVERIFY(start());
    showSchedule();
    m_dialog->activateWindow();
    QVERIFY(QTest::qWaitForWindowActive(m_dialog));
    auto *hint = m_dialog->findChild<QLabel *>(QStringLiteral("scheduleRefusal"));
    QVERIFY(hint);

    // A refusal on Tuesday's end is raised first, so the second field's refusal must replace that
    // line rather than add to it.
    QLineEdit *first = toField(m_dialog, 2);
    first->setFocus();
    QTRY_VERIFY(first->hasFocus());
    first->setCursorPosition(0);
    QTest::keyClicks(QApplication::focusWidget(), QStringLiteral("1705"));
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
    QTRY_COMPARE(hint->text(),
        QStringLiteral("Tuesday, end: 17:05 is not a quarter hour: 17:00 or 17:15. The time stays as it was."));

    QLineEdit *field = fromSide ? fromField(m_dialog, day) : toField(m_dialog, day);
    const QString before = field->text();
    field->setFocus();
    QTRY_VERIFY(field->hasFocus());
    field->setCursorPosition(0);
    QTest::keyClicks(QApplication::focusWidget(), digits);
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Return);
    QTRY_COMPARE(hint->text(), line);
    QVERIFY(hint->isVisible());
    QCOMPARE(field->text(), before);
    // The first field went back to its old time and stays there after the second refusal.
    QCOMPARE(first->text(), QStringLiteral("17:00"));
    QVERIFY(!saveTimer(m_dialog)->isActive());
}

void tst_FilterDlgSchedule::serviceTimesTwoDigitHours()
{
    // The service may send one-digit hours such as "7:30"; the page pads them to "07:30", and the
    // bars read 7.5 × 4 = 30 and 9 × 4 = 36.
    QVariantList days { dayAnswer(true, "7:30", "9:00") };
    for (int i = 1; i < 7; ++i)
        days.append(dayAnswer(true, "08:00", "17:00"));
    QVERIFY(start(withAnswer(
        FilterTest::script(), QStringLiteral("schedule"), QVariantMap { { QStringLiteral("result"), days } })));
    showSchedule();
    QCOMPARE(fromField(m_dialog, 1)->text(), QStringLiteral("07:30"));
    QCOMPARE(toField(m_dialog, 1)->text(), QStringLiteral("09:00"));
    QCOMPARE(dayBar(m_dialog, 1)->from, 30);
    QCOMPARE(dayBar(m_dialog, 1)->to, 36);

    // "9:00" < "10:00" by quarters, not as text: the end follows the later start.
    type(fromField(m_dialog, 1), QStringLiteral("1000"));
    QCOMPARE(toField(m_dialog, 1)->text(), QStringLiteral("10:00"));
    QCOMPARE(dayBar(m_dialog, 1)->to, 40);
    // On Tuesday 09:30 is before the end, so the end stays at 17:00.
    type(fromField(m_dialog, 2), QStringLiteral("0930"));
    QCOMPARE(toField(m_dialog, 2)->text(), QStringLiteral("17:00"));
    fireSaveTimer();
    QTRY_COMPARE(saves().size(), 1);
    // Monday goes out with start and end equal, at 10:00-10:00.
    QCOMPARE(week(saves().at(0)).mid(0, 2), (QStringList { "on 10:00-10:00", "on 09:30-17:00" }));
}

void tst_FilterDlgSchedule::periodNeverEndsBeforeItStarts_data()
{
    QTest::addColumn<bool>("fromSide");
    QTest::addColumn<QString>("digits");
    QTest::addColumn<QString>("from");
    QTest::addColumn<QString>("to");

    QTest::newRow("from after the end") << true << "1800"
                                        << "18:00"
                                        << "18:00";
    QTest::newRow("to before the start") << false << "0600"
                                         << "06:00"
                                         << "06:00";
    QTest::newRow("from within") << true << "1200"
                                 << "12:00"
                                 << "17:00";
}

void tst_FilterDlgSchedule::periodNeverEndsBeforeItStarts()
{
    QFETCH(bool, fromSide);
    QFETCH(QString, digits);
    QFETCH(QString, from);
    QFETCH(QString, to);

    QVERIFY(start());
    showSchedule();
    type(fromSide ? fromField(m_dialog, 4) : toField(m_dialog, 4), digits);
    QCOMPARE(fromField(m_dialog, 4)->text(), from);
    QCOMPARE(toField(m_dialog, 4)->text(), to);
    // The rows use whole hours only, so the hours times four give the quarter, e.g. "18:00" as 72.
    QCOMPARE(dayBar(m_dialog, 4)->from, from.left(2).toInt() * 4);
    QCOMPARE(dayBar(m_dialog, 4)->to, to.left(2).toInt() * 4);
}

void tst_FilterDlgSchedule::dayBoxRepaintsTheBar()
{
    QVERIFY(start());
    showSchedule();
    ScheduleWidget *bar = dayBar(m_dialog, 2);
    // Waits for the layout to give the bar a real height before sampling its pixels.
    QTRY_VERIFY(bar->height() > 10);
    // Counts the bar's changed signal, which a click on the day box must not emit.
    QSignalSpy changed(bar, &ScheduleWidget::changed);
    // The colour sampled at x = 2, halfway down the bar.
    const QColor before = bar->grab().toImage().pixelColor(2, bar->height() / 2);
    dayBox(m_dialog, 2)->click();
    QVERIFY(!bar->on);
    QCOMPARE(changed.count(), 0);
    // Outside the period the off colouring is the gradient now.
    const QColor after = bar->grab().toImage().pixelColor(2, bar->height() / 2);
    QVERIFY(before != after);
    // After the change the sampled colour must be clearly blue, with blue above red by more than
    // 40.
    QVERIFY(after.blue() > after.red() + 40);
}

void tst_FilterDlgSchedule::barMarksTheRow()
{
    QVERIFY(start());
    showSchedule();
    ScheduleWidget *bar = dayBar(m_dialog, 1);
    // Wider than 96 pixels, so every quarter covers at least one pixel.
    QTRY_VERIFY(bar->width() > 96);
    QSignalSpy toggled(dayBox(m_dialog, 1), &QCheckBox::toggled);
    const int w = bar->width();
    // A right drag over the first half: the profile is off from 00:00 to 12:00.
    drag(bar, Qt::RightButton, 0, w / 2);
    QVERIFY(!dayBox(m_dialog, 1)->isChecked());
    QCOMPARE(toggled.count(), 0);
    QCOMPARE(fromField(m_dialog, 1)->text(), QStringLiteral("00:00"));
    // The end is the quarter under x = w/2, by integer division; for w = 301 that is 150 × 96 /
    // 301 = 47, or 11:45, and for w = 300 it is 48, or 12:00.
    QCOMPARE(toField(m_dialog, 1)->text(), ScheduleTime::textOf(w / 2 * 96 / w));
    fireSaveTimer();
    QTRY_COMPARE(saves().size(), 1);
    QCOMPARE(week(saves().at(0)).at(0), QStringLiteral("off 00:00-%1").arg(ScheduleTime::textOf(w / 2 * 96 / w)));
}

void tst_FilterDlgSchedule::timeZone_data()
{
    QTest::addColumn<int>("tz");
    QTest::addColumn<int>("boxes");

    // The test process is at UTC+3: a Bias of -180.
    QTest::newRow("same zone") << 3 << 0;
    // With a zone differing from the process's, a notice appears each time the page is shown, so
    // two visits give two boxes.
    QTest::newRow("other zone") << 2 << 2;
}

void tst_FilterDlgSchedule::timeZone()
{
    QFETCH(int, tz);
    QFETCH(int, boxes);

    QVERIFY(start());
    Velmor::CabinetUserInfo info = m_account->cabinet()->userInfo();
    info.timeZone = tz;
    // The user info is changed after start, so the check runs when the page is shown, not when it
    // loads.
    m_account->cabinet()->setUserInfo(info);
    int shown = 0;
    for (int entry = 0; entry < 2; ++entry) {
        showSchedule();
        if (boxes == 0) {
            QCoreApplication::processEvents();
            QCOMPARE(messageBoxes().size(), 0);
        } else {
            QTRY_COMPARE(messageBoxes().size(), 1);
            QMessageBox *box = messageBoxes().constFirst();
            QCOMPARE(box->windowTitle(), QStringLiteral("Timezone mismatch"));
            QCOMPARE(box->icon(), QMessageBox::Information);
            QVERIFY(box->text().startsWith(QStringLiteral("Your local timezone does not match")));
            // The box must be parented to the dialog, and Ok has to close it before the next
            // visit.
            QCOMPARE(box->parent(), m_dialog.data());
            QTest::mouseClick(box->button(QMessageBox::Ok), Qt::LeftButton);
            QTRY_COMPARE(messageBoxes().size(), 0);
            ++shown;
        }
        // Leaving the page makes the next showSchedule() a fresh visit.
        tabs()->setCurrentIndex(0);
    }
    QCOMPARE(shown, boxes);
}

void tst_FilterDlgSchedule::keyboard()
{
    QVERIFY(start());
    showSchedule();
    m_dialog->activateWindow();
    QVERIFY(QTest::qWaitForWindowActive(m_dialog));
    QLineEdit *from = fromField(m_dialog, 3);
    from->setFocus();
    QTRY_VERIFY(from->hasFocus());
    from->setCursorPosition(0);
    QTest::keyClicks(from, QStringLiteral("1015"));
    QTest::keyClick(from, Qt::Key_Return);
    // Applied at once: the bar follows.
    QCOMPARE(dayBar(m_dialog, 3)->from, 41);
    QVERIFY(saveTimer(m_dialog)->isActive());
    QTest::keyClick(from, Qt::Key_Tab);
    // Tab moves from the start field to the same day's end field.
    QTRY_VERIFY(toField(m_dialog, 3)->hasFocus());
    // The dialog is still open: Return in a field does not press Ok.
    QVERIFY(m_dialog->isVisible());
}

FILTER_TEST_MAIN(tst_FilterDlgSchedule)
#include "tst_filterdlgschedule.moc"
