/*
 * Takes pictures of how account texts appear in the window. Each saver builds its own desktop or
 * filter account on a fake service, pushes names or an identification error, and waits on the
 * event loop until the widget shows the expected state. It then grabs the widget into folder.
 * waitFor is the polling loop every step relies on. Each saver returns how many pictures it saved,
 * or 0 when its scene never came about, and saveAccountTextPictures adds them up. That total can
 * be compared with the eight names accountTextPictures lists for the same scale.
 */
#include "accounttextscreenshots.h"

#include "consoletest.h"
#include "fakeservice.h"
#include "filtertest.h"
#include "mainwindowtest.h"
#include "widgetpictures.h"

#include "app/agent.h"
#include "filter/filterdlg.h"
#include "mainwindow/mainwidget.h"
#include "mainwindow/profilecombobox.h"
#include "mainwindow/slidingstackedwidget.h"

#include <QAbstractItemView>
#include <QApplication>
#include <QDeadlineTimer>
#include <QDir>
#include <QHelpEvent>
#include <QLabel>
#include <QMessageBox>
#include <QPushButton>
#include <QTabWidget>
#include <QToolTip>

#include <functional>

namespace {

// Base names of the eight pictures the savers below can take: one per tooltip, two from the
// profile box and two from each refused-password run.
const QStringList shots = { "header-name-tooltip", "filter-profile-list-tooltip", "tab-general-names",
    "profile-list-open", "status-refused-password", "error-details-refused-password", "status-refused-password-off",
    "error-details-refused-password-off" };

// Holds tags, an ampersand, an image and a link, so a label that read it as rich text would show
// something other than the typed characters.
const QString markedUpName = QStringLiteral("<b>Kid</b> & <img src=x> <a href=x>Co</a> of the family");
// Short enough that the header shows it whole; saveProfileBox waits for the header text to equal
// it exactly.
const QString fittingName = QStringLiteral("<b>Kid</b> & Co Ltd");
// Given to the other profile so the open list has a name longer than the box's own.
const QString longName = QStringLiteral("The children's profile for school days and the holidays at granny");

// Runs events for up to 20 ms per round until condition holds or 10 s have passed, and returns
// false on timeout. The condition is checked first, so one already true returns at once without
// running any events.
bool waitFor(const std::function<bool()> &condition)
{
    QDeadlineTimer deadline(10000);
    while (!condition()) {
        if (deadline.hasExpired())
            return false;
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
    }
    return true;
}

// The tooltip that the pointer resting at point of widget brings up, once it shows.
QWidget *toolTipAt(QWidget *widget, const QPoint &point)
{
    // The help event carries the point both in widget and in global coordinates; sending it
    // directly is what asks the widget to bring up its tooltip.
    QHelpEvent event(QEvent::ToolTip, point, widget->mapToGlobal(point));
    QCoreApplication::sendEvent(widget, &event);
    QWidget *tip = nullptr;
    waitFor([&tip] {
        // A tooltip is a top-level window of Qt's internal QTipLabel class; the last visible one
        // found is taken, and nullptr is returned if none shows within 10 s.
        const QWidgetList windows = QApplication::topLevelWidgets();
        for (QWidget *window : windows) {
            if (window->inherits("QTipLabel") && window->isVisible())
                tip = window;
        }
        return tip != nullptr;
    });
    return tip;
}

int saveToolTip(QWidget *widget, const QPoint &point, const QString &folder, const QString &name)
{
    // A tooltip goes at the next event that concerns it: it is drawn as it first shows, not left to settle.
    QWidget *tip = toolTipAt(widget, point);
    // Rounds the tooltip's pixel ratio to an integer for the file name, so 1.5 becomes 2; without
    // a tip it stays 1.
    const int scale = tip ? qRound(tip->devicePixelRatioF()) : 1;
    const int saved = tip && tip->grab().save(QDir(folder).filePath(QStringLiteral("%1@%2x.png").arg(name).arg(scale)));
    // Hidden at once, so a later scene's toolTipAt does not pick this one up among the visible
    // top-level windows.
    QToolTip::hideText();
    return saved;
}

// Returns null when the status never reaches Protected within 10 s, and every caller then saves
// nothing. The wait for the window to become visible has no such check.
std::unique_ptr<ConsoleTest::Desktop> shownDesktop(const QVariantMap &script)
{
    auto desktop = std::make_unique<ConsoleTest::Desktop>(script, true);
    Agent *agent = desktop->agent.get();
    MainWindowTest::slideAtOnce(agent->mainWidget());
    if (!waitFor([agent] { return agent->status()->state() == ServiceStatus::Protected; }))
        return nullptr;
    agent->mainWidget()->show();
    waitFor([agent] { return agent->mainWidget()->isVisible(); });
    return desktop;
}

// Renames profile 2 to kids and profile 1 to home in a copy and stores it with 2 as the chosen
// profile. It then has the service push an identification so the header picks up the new name.
// Both profiles must exist in the script's cabinet.
void rename(Cabinet *cabinet, FakeService *service, const QString &kids, const QString &home)
{
    Velmor::CabinetProfiles profiles = cabinet->profiles();
    profiles.value(2)->name = kids;
    profiles.value(1)->name = home;
    cabinet->setProfiles(profiles, 2);
    service->push(QStringLiteral("setIdentification"), { 1, 2 });
}

// The header ends a long name that looks like markup where its room ends; the pointer on it shows it whole, as typed.
int saveHeaderTooltip(const QString &folder)
{
    auto desktop = shownDesktop(ConsoleTest::script(QStringLiteral("protected")));
    if (!desktop)
        return 0;
    MainWidget *window = desktop->agent->mainWidget();
    rename(desktop->agent->cabinet(), desktop->service.get(), markedUpName, QStringLiteral("Home"));
    auto header = MainWindowTest::child<QLabel>(window, "lbl_identityStatus");
    // The header elided the name when its text ends in an ellipsis character (U+2026); until then
    // there is nothing to picture.
    if (!waitFor([header] { return header->text().endsWith(QChar(0x2026)); }))
        return 0;
    return saveToolTip(header, header->rect().center(), folder, QStringLiteral("header-name-tooltip"));
}

// The General tab: the box as wide as the page, a name it has room for whole; its open list as wide as the longest
// name.
int saveProfileBox(const QString &folder)
{
    auto desktop = shownDesktop(ConsoleTest::script(QStringLiteral("protected")));
    if (!desktop)
        return 0;
    MainWidget *window = desktop->agent->mainWidget();
    rename(desktop->agent->cabinet(), desktop->service.get(), fittingName, longName);
    auto header = MainWindowTest::child<QLabel>(window, "lbl_identityStatus");
    if (!waitFor([header] { return header->text() == fittingName; }))
        return 0;
    // Switches to the settings page, then its first tab, before the window is grabbed.
    MainWindowTest::stack(window)->setCurrentWidget(MainWindowTest::child<QWidget>(window, "commonSettingsPage"));
    MainWindowTest::child<QTabWidget>(window, "settingsTabWidget")->setCurrentIndex(0);
    int saved = saveAtOwnScale(window, folder, QStringLiteral("tab-general-names"));
    auto box = MainWindowTest::child<ProfileComboBox>(window, "cmbProfile");
    box->showPopup();
    // The open list lives in its own popup window, so that window is grabbed rather than the box.
    QWidget *list = box->view()->window();
    if (waitFor([list] { return list->isVisible(); }))
        saved += saveAtOwnScale(list, folder, QStringLiteral("profile-list-open"));
    // Closed so the popup does not outlive this desktop.
    box->hidePopup();
    return saved;
}

// The filter editor's profile list open, the pointer on a name that looks like markup.
int saveFilterProfileTooltip(const QString &folder)
{
    // Only the second profile gets the marked-up name. The account is built with profile 2 chosen,
    // and the list row for profile 2 is the one pointed at below.
    QVariantList profiles = FilterTest::profiles();
    QVariantMap kids = profiles.at(1).toMap();
    kids.insert(QStringLiteral("name"), markedUpName);
    profiles[1] = kids;
    FilterTest::Account account(FilterTest::withProfiles(FilterTest::script(), profiles, 2));
    if (!account.ready())
        return 0;
    QPointer<FilterDlg> dialog = FilterTest::open(account.cabinet());
    if (!FilterTest::waitLoaded(dialog))
        return 0;
    auto box = dialog->findChild<QComboBox *>(QStringLiteral("cmbProfile"));
    box->showPopup();
    QAbstractItemView *list = box->view();
    int saved = 0;
    if (waitFor([list] { return list->isVisible(); })) {
        // findData(2u) finds the row whose item data is 2u; its visual rectangle gives the point
        // for the tooltip.
        const QRect row = list->visualRect(list->model()->index(box->findData(2u), 0));
        saved += saveToolTip(list->viewport(), row.center(), folder, QStringLiteral("filter-profile-list-tooltip"));
    }
    box->hidePopup();
    delete dialog;
    return saved;
}

// The account refuses the password the service keeps: the status page says so and what to do, and so does "Error
// details"; whether filtering goes on meanwhile is the service's to say (suffix names the pictures of "off").
int saveRefusedPassword(const QString &folder, bool filtering, const QString &suffix)
{
    auto desktop = shownDesktop(ConsoleTest::script(QStringLiteral("protected")));
    if (!desktop)
        return 0;
    Agent *agent = desktop->agent.get();
    MainWidget *window = agent->mainWidget();
    // The message differs only in its ending, depending on filtering.
    const QString message = QStringLiteral("The account did not accept the saved password. Sign in again in "
                                           "Authentication settings")
        + (filtering ? QStringLiteral("; filtering goes on with the last settings.") : QStringLiteral("."));
    desktop->service->push(QStringLiteral("setIdentificationError"),
        { 1, QVariantMap { { QStringLiteral("code"), 30 }, { QStringLiteral("message"), message } } });
    // The agent has taken in the pushed error only once its status reads IdentificationFailed.
    if (!waitFor([agent] { return agent->status()->state() == ServiceStatus::IdentificationFailed; }))
        return 0;
    int saved = saveAtOwnScale(window, folder, QStringLiteral("status-refused-password") + suffix);
    bool answered = false;
    // Registered before the link fires because the details dialog is modal. The callback grabs the
    // dialog, rejects it so the modal run returns, and sets answered.
    MainWindowTest::whenNextModalOpens(window, [&](QDialog *dialog) {
        saved += saveAtOwnScale(dialog, folder, QStringLiteral("error-details-refused-password") + suffix);
        dialog->reject();
        answered = true;
    });
    // Emitting linkActivated with this link stands in for the user clicking the link in the status
    // label.
    Q_EMIT MainWindowTest::child<QLabel>(window, "lblAgentStatus")
        ->linkActivated(QStringLiteral("agent:showcabineterror"));
    waitFor([&answered] { return answered; });
    return saved;
}

} // namespace

QStringList accountTextPictures(int scale)
{
    QStringList names;
    for (const QString &shot : shots)
        names.append(shot + QStringLiteral("@%1x.png").arg(scale));
    return names;
}

int saveAccountTextPictures(const QString &folder)
{
    // Each saver sets up and tears down its own desktop or dialog, so their order does not matter,
    // and a saver that fails adds 0.
    return saveHeaderTooltip(folder) + saveFilterProfileTooltip(folder) + saveProfileBox(folder)
        + saveRefusedPassword(folder, true, QString()) + saveRefusedPassword(folder, false, QStringLiteral("-off"));
}
