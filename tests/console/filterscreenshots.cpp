/*
 * Produces the filter dialog's documentation pictures by driving a FilterDlg against scripted test
 * accounts, putting each page or pop-up into a set state and saving it under a name from shots.
 * filterPictures derives the expected file names at scales 1 and 2. saveFilterPictures works
 * through three accounts, each in its own block, so one account and its dialog are gone before the
 * next starts. Within a block the steps must run in order because later ones rely on the tab,
 * lists and pop-ups left by earlier ones. The result is the sum of what saveAtOwnScale reports,
 * and an account or dialog that fails to come up ends the run early with the count so far.
 */
#include "filterscreenshots.h"

#include "filtertest.h"
#include "widgetpictures.h"

#include "app/agent.h"
#include "filter/adddialog.h"
#include "filter/easylistedit.h"
#include "filter/filterdlg.h"
#include "model/cabinet.h"
#include "platform/timezone.h"

#include <QApplication>
#include <QCheckBox>
#include <QDeadlineTimer>
#include <QDir>
#include <QFormLayout>
#include <QHelpEvent>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QMessageBox>
#include <QPushButton>
#include <QTabWidget>
#include <QTest>
#include <QToolButton>
#include <QToolTip>
#include <QUrl>

#include <cstdio>
#include <functional>

using namespace FilterTest;

namespace {

// Base names of every picture; filterPictures adds the scale suffix, so a name added here also
// joins the expected list.
const QStringList shots = { "filter-categories", "filter-lists", "filter-schedule", "filter-advanced",
    "filter-profiles-editor", "filter-alias-dialog", "filter-error-box", "filter-timezone-box", "filter-aliases-long",
    "filter-alias-refused", "filter-names-as-typed", "filter-name-tooltip", "filter-name-refused",
    "filter-pending-changes", "filter-pending-refused" };

// Polls condition while the event loop runs in slices of up to 20 ms, so windows can show and
// signals arrive; returns true at once if condition already holds, false once 10 seconds pass
// without it.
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

// Finds a tab page by object name, or null if no child carries it.
QWidget *page(FilterDlg *dialog, const char *name)
{
    return dialog->findChild<QWidget *>(QLatin1String(name));
}

// The working week with a shorter Friday, an evening on Wednesday and an off Saturday morning.
void editSchedule(FilterDlg *dialog)
{
    // setText alone does not emit editingFinished; emitting it here makes the dialog take the
    // value as if the user had left the field.
    const auto type = [](QLineEdit *field, const QString &text) {
        field->setText(text);
        Q_EMIT field->editingFinished();
    };
    type(toField(dialog, 5), QStringLiteral("13:30"));
    type(fromField(dialog, 3), QStringLiteral("18:00"));
    type(toField(dialog, 3), QStringLiteral("21:45"));
    dayBox(dialog, 2)->click();
}

} // namespace

QStringList filterPictures(int scale)
{
    QStringList names;
    for (const QString &shot : shots)
        names.append(shot + QStringLiteral("@%1x.png").arg(scale));
    return names;
}

QStringList filterPictures()
{
    // Every scale-1 name, then every scale-2 name.
    return filterPictures(1) + filterPictures(2);
}

int saveFilterPictures(const QString &folder)
{
    // The fixture account's zone, UTC+3: the Schedule page opens without the time-zone box until it is wanted.
    qputenv("TZ", "Etc/GMT-3");
    int saved = 0;
    {
        // Room in the alias list, so its Add button opens the dialog.
        Account account(withFeature(FilterTest::script(), QStringLiteral("aliases_list_size"), 30));
        // Nothing has been saved yet, so this returns 0.
        if (!account.ready())
            return saved;
        // The QPointer turns null if the dialog is destroyed while being waited on.
        QPointer<FilterDlg> dialog = open(account.cabinet());
        if (!waitLoaded(dialog))
            return saved;
        auto *tabs = dialog->findChild<QTabWidget *>(QStringLiteral("tabWidget"));
        tabs->setCurrentWidget(page(dialog, "tabCats"));
        saved += saveAtOwnScale(dialog, folder, QStringLiteral("filter-categories"));
        tabs->setCurrentWidget(page(dialog, "tabDomains"));
        saved += saveAtOwnScale(dialog, folder, QStringLiteral("filter-lists"));
        tabs->setCurrentWidget(page(dialog, "tabSchedule"));
        // The schedule is edited before capture so the picture shows the changed week rather than
        // the fixture's.
        editSchedule(dialog);
        saved += saveAtOwnScale(dialog, folder, QStringLiteral("filter-schedule"));
        tabs->setCurrentWidget(page(dialog, "tabAdvanced"));
        saved += saveAtOwnScale(dialog, folder, QStringLiteral("filter-advanced"));

        dialog->findChild<QToolButton *>(QStringLiteral("btnProfilesSettings"))->click();
        auto *editor = dialog->findChild<QDialog *>(QStringLiteral("dlgProfileEdit"));
        // The editor may never be found or shown; the shot is then skipped, and hide leaves it in
        // place for the dialog.
        if (editor && waitFor([editor] { return editor->isVisible(); })) {
            saved += saveAtOwnScale(editor, folder, QStringLiteral("filter-profiles-editor"));
            editor->hide();
        }

        tabs->setCurrentWidget(page(dialog, "tabDomains"));
        // List editor 2 is the alias list; its raised size limit lets Add open an AddDialog.
        listEditor(dialog, 2)->findChild<QPushButton *>(QStringLiteral("btnAdd"))->click();
        auto *alias = dialog->findChild<AddDialog *>();
        if (alias && waitFor([alias] { return alias->isVisible(); })) {
            auto *form = qobject_cast<QFormLayout *>(alias->layout());
            // Form row 0 holds the address and row 1 the name.
            qobject_cast<QLineEdit *>(form->itemAt(0, QFormLayout::FieldRole)->widget())->setText("192.0.2.80");
            qobject_cast<QLineEdit *>(form->itemAt(1, QFormLayout::FieldRole)->widget())->setText("intranet.example");
            saved += saveAtOwnScale(alias, folder, QStringLiteral("filter-alias-dialog"));
            // An address no network has: Ok refuses it and says why.
            qobject_cast<QLineEdit *>(form->itemAt(0, QFormLayout::FieldRole)->widget())->setText("999.1.1.1");
            // With the bad address, accept leaves the dialog open showing the reason, which the
            // next picture captures; reject then closes it.
            alias->accept();
            saved += saveAtOwnScale(alias, folder, QStringLiteral("filter-alias-refused"));
            alias->reject();
        }

        // Aliases whose names are longer than the list is wide.
        Velmor::CabinetDomains aliases;
        for (quint32 id = 1; id <= 3; ++id) {
            Velmor::CabinetDomain entry;
            entry.id = id;
            entry.domain = QStringLiteral("alias-0%1.printers-and-cameras.household.example").arg(id);
            entry.ip = QHostAddress(QStringLiteral("192.168.100.%1").arg(200 + id));
            aliases.append(entry);
        }
        // The Lists tab is still current from the alias step, so the picture shows the new rows.
        account.cabinet()->setDomains(account.cabinet()->selectedProfileId(), 2, aliases);
        saved += saveAtOwnScale(dialog, folder, QStringLiteral("filter-aliases-long"));

        // An account whose zone is an hour off this machine's.
        Velmor::CabinetUserInfo info = account.cabinet()->userInfo();
        // Turns the platform bias into hours and moves one hour away; a bias of -180 gives 180 /
        // 60 + 1 = 4.
        info.timeZone = -Velmor::Platform::timeZoneBias() / 60 + 1;
        account.cabinet()->setUserInfo(info);
        tabs->setCurrentWidget(page(dialog, "tabAdvanced"));
        // Leaving the Schedule tab and coming back makes the page open again under the new zone,
        // which brings up the time-zone box.
        tabs->setCurrentWidget(page(dialog, "tabSchedule"));
        // Only a single open message box counts; none or several means no picture.
        if (waitFor([] { return messageBoxes().size() == 1; })) {
            QMessageBox *box = messageBoxes().constFirst();
            saved += saveAtOwnScale(box, folder, QStringLiteral("filter-timezone-box"));
            box->accept();
        }
        delete dialog;
    }
    {
        // Room in the white list; the black list is at its plan's limit.
        Account account(withFeature(FilterTest::script(), QStringLiteral("white_list_size"), 30));
        if (!account.ready())
            return saved;
        QPointer<FilterDlg> dialog = open(account.cabinet());
        if (!waitLoaded(dialog))
            return saved;
        dialog->findChild<QTabWidget *>(QStringLiteral("tabWidget"))->setCurrentWidget(page(dialog, "tabDomains"));

        // Names typed in other scripts, as the account keeps them, and a look-alike that mixes them (a Cyrillic "а"
        // among Latin letters), which shows as DNS sees it.
        Velmor::CabinetDomains white = account.cabinet()->cachedDomains(account.cabinet()->selectedProfileId(), 0);
        const QStringList typed = { QStringLiteral("p\u0430ypal.example"), QStringLiteral("bücher.example"),
            QStringLiteral("bücher-und-zeitschriften-für-kinder.example"), QStringLiteral("пример.рф") };
        for (const QString &name : typed) {
            Velmor::CabinetDomain entry;
            // white grows with each prepend, so each added entry gets a different id.
            entry.id = quint32(900 + white.size());
            // toAce stores the DNS form of each name, which the list then shows.
            entry.domain = QString::fromLatin1(QUrl::toAce(name));
            // Prepending reverses the order: row 0 ends up "пример.рф" and row 1 the long
            // "bücher-und-zeitschriften..." name.
            white.prepend(entry);
        }
        account.cabinet()->setDomains(account.cabinet()->selectedProfileId(), 0, white);
        saved += saveAtOwnScale(dialog, folder, QStringLiteral("filter-names-as-typed"));

        QListWidget *list = listOf(listEditor(dialog, 0));
        const QPoint at = list->visualItemRect(list->item(1)).center();
        // A synthetic tooltip request at the centre of row 1, carrying both the viewport and the
        // screen position.
        QHelpEvent help(QEvent::ToolTip, at, list->viewport()->mapToGlobal(at));
        QCoreApplication::sendEvent(list->viewport(), &help);
        QWidget *tip = nullptr;
        // Scans the top-level windows for Qt's tooltip window; the result is ignored and only a
        // found tip is saved.
        waitFor([&tip] {
            const QWidgetList windows = QApplication::topLevelWidgets();
            for (QWidget *window : windows) {
                if (window->inherits("QTipLabel") && window->isVisible())
                    tip = window;
            }
            return tip != nullptr;
        });
        if (tip)
            saved += saveAtOwnScale(tip, folder, QStringLiteral("filter-name-tooltip"));
        // Hidden so the tooltip stays out of later pictures.
        QToolTip::hideText();

        // A name DNS cannot hold stays in its row to be corrected, the reason under the list; a black list of five
        // entries keeps every one in sight.
        Velmor::CabinetDomains black = account.cabinet()->cachedDomains(account.cabinet()->selectedProfileId(), 1);
        // Keeps at most the first five entries; qMin stops the start from passing the end when
        // there are fewer.
        black.erase(black.begin() + qMin<qsizetype>(5, black.size()), black.end());
        account.cabinet()->setDomains(account.cabinet()->selectedProfileId(), 1, black);
        QListWidget *blackList = listOf(listEditor(dialog, 1));
        listEditor(dialog, 1)->findChild<QPushButton *>(QStringLiteral("btnAdd"))->click();
        // Add opens an inline editor inside the list's viewport; if none appears, the refused-name
        // picture is skipped.
        auto *editor = blackList->viewport()->findChild<QLineEdit *>();
        if (editor) {
            // The space and slash make a name DNS cannot hold.
            editor->setText(QStringLiteral("x y/z.example.org"));
            QTest::keyClick(editor, Qt::Key_Return);
            // Waits for the last row to show text, the timeout being ignored.
            waitFor([blackList] {
                return blackList->count() > 0 && !blackList->item(blackList->count() - 1)->text().isEmpty();
            });
            saved += saveAtOwnScale(dialog, folder, QStringLiteral("filter-name-refused"));
        }

        // Changes the service keeps while the account service is out of reach.
        account.service()->push(QStringLiteral("setPendingChanges"), { 2 });
        QWidget *sign = dialog->findChild<QWidget *>(QStringLiteral("lblPendingChanges"));
        // The pending-changes label must turn visible before the picture is taken.
        if (sign && waitFor([sign] { return sign->isVisible(); }))
            saved += saveAtOwnScale(dialog, folder, QStringLiteral("filter-pending-changes"));
        // ... and while the account refuses the saved password.
        account.service()->push(QStringLiteral("setIdentificationError"),
            { 0,
                QVariantMap { { QStringLiteral("code"), 30 },
                    { QStringLiteral("message"),
                        QStringLiteral("The account did not accept the saved password. Sign in again in "
                                       "Authentication settings; filtering goes on with the last settings.") } } });
        // The same label is reused; the picture waits until its text mentions the password.
        auto *label = qobject_cast<QLabel *>(sign);
        if (label && waitFor([label] { return label->text().contains(QLatin1String("password")); }))
            saved += saveAtOwnScale(dialog, folder, QStringLiteral("filter-pending-refused"));
        delete dialog;
    }
    {
        // An account whose userFilter answer fails, so opening the dialog raises an error box.
        Account account(withAnswer(
            FilterTest::script(), QStringLiteral("userFilter"), failure(2, QStringLiteral("account service is slow"))));
        if (!account.ready())
            return saved;
        QPointer<FilterDlg> dialog = open(account.cabinet());
        // No waitLoaded here: the error box is what gets captured.
        if (waitFor([] { return messageBoxes().size() == 1; })) {
            QMessageBox *box = messageBoxes().constFirst();
            saved += saveAtOwnScale(box, folder, QStringLiteral("filter-error-box"));
        }
        delete dialog;
    }
    return saved;
}
