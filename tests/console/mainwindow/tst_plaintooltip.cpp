/*
 * Checks that account texts which look like markup reach the screen as typed. scriptNaming takes a
 * fixture script and replaces the profile, plan, category and domain texts with one name, and the
 * program is started on that script. walk then visits every widget in the application and renders
 * each text the way its widget would: markup detection for tooltips and labels, mnemonic stripping
 * for buttons and menu entries. Through check it records where the name appeared and where it came
 * out altered. accountTextReadsAsTyped runs walk after the main window and profiles editor are up,
 * again while the error message box is open, and again after a refused sign-up; each walk clears
 * the previous results, so its lists are read before the next walk.
 */
#include "filtertest.h"
#include "mainwindowtest.h"

#include "app/agent.h"
#include "filter/easylistedit.h"
#include "filter/filterdlg.h"
#include "mainwindow/mainwidget.h"
#include "model/plaintooltip.h"

#include "velmorwire/error.h"

#include <QAbstractButton>
#include <QAbstractItemView>
#include <QApplication>
#include <QComboBox>
#include <QHelpEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMessageBox>
#include <QPushButton>
#include <QTextDocument>
#include <QToolTip>

using MainWindowTest::child;

namespace {

// What a person reads in a widget that takes text that looks like markup for markup.
QString rendered(const QString &text, bool rich)
{
    // A widget that treats its text as plain shows it unchanged, tags and entities included.
    if (!rich)
        return text;
    // Rich text goes through QTextDocument, which drops tags and decodes entities, so "<b>Kid</b>
    // &amp; Co" reads "Kid & Co".
    QTextDocument document;
    document.setHtml(text);
    // Non-breaking spaces become ordinary ones, so a text kept as typed, such as runs of blanks,
    // compares equal to the original.
    return document.toPlainText().replace(QChar::Nbsp, QLatin1Char(' '));
}

QString renderedToolTip(const QString &text)
{
    // A tooltip carries no format of its own here, so rich or plain is decided from the text alone
    // with Qt::mightBeRichText.
    return rendered(text, Qt::mightBeRichText(text));
}

QString renderedLabel(const QLabel *label)
{
    // Only RichText, or AutoText whose content Qt::mightBeRichText flags, is parsed; PlainText and
    // any other format are read raw.
    const Qt::TextFormat format = label->textFormat();
    return rendered(
        label->text(), format == Qt::RichText || (format == Qt::AutoText && Qt::mightBeRichText(label->text())));
}

// A button's or a menu entry's text: "&" marks the key, "&&" is an ampersand.
QString renderedMnemonic(const QString &text)
{
    QString shown;
    for (qsizetype i = 0; i < text.size(); ++i) {
        // Each "&" that has a following character is dropped and that character is kept. So
        // "&File" reads "File", "Tom && Jerry" reads "Tom & Jerry", and a trailing "&" stays as it
        // is.
        if (text.at(i) == QLatin1Char('&') && i + 1 < text.size())
            ++i;
        shown.append(text.at(i));
    }
    return shown;
}

} // namespace

// Every text of the account (profile, plan and category names, descriptions, list entries, the service's messages)
// in the widgets that show it: names that look like markup read as typed, whole in a tooltip.
class tst_PlainToolTip : public FilterTest::Suite
{
    Q_OBJECT

private Q_SLOTS:
    void initTestCase() { ConsoleTest::loadResources(); }
    void cleanup() { finish(); }

    void helper_data();
    void helper();
    void accountTextReadsAsTyped_data();
    void accountTextReadsAsTyped();

private:
    // The account's texts all replaced by the name.
    static QVariantMap scriptNaming(const QString &name);
    // Walks every widget of the program: each text holding the name shows it literally; a tooltip shows it whole.
    // Records where it was found.
    void walk(const QString &name);
    // Records where when raw holds the name, and files it as wrong when shown lacks it; whole
    // demands the full name, otherwise only its first eight characters are needed.
    void check(const QString &where, const QString &raw, const QString &shown, bool whole);

    // The name the current walk looks for; check compares shown texts against it.
    QString m_name;
    // Labels of places whose raw text held the name, cleared at the start of each walk.
    QStringList m_found;
    // Places whose shown text lost the name, each with what it read; empty means the walk passed.
    QStringList m_wrong;
};

void tst_PlainToolTip::helper_data()
{
    // Each row must come back unchanged after plainToolTip and tooltip rendering: plain text, a
    // bare ampersand, tags, a link, entities that must not be decoded, and runs of blanks that
    // HTML parsing would collapse.
    QTest::addColumn<QString>("text");
    QTest::newRow("plain") << "Kids";
    QTest::newRow("ampersand") << "Tom & Jerry";
    QTest::newRow("tags") << "<b>Kid</b> & <img src=x> Co";
    QTest::newRow("link") << "<a href=x>Co</a>";
    QTest::newRow("entity") << "&lt;b&gt; &amp; Co";
    QTest::newRow("spaces") << "<i>a</i>   b  ";
}

void tst_PlainToolTip::helper()
{
    QFETCH(QString, text);
    // The result is read the way a tooltip reads it and must equal the input exactly, plain inputs
    // as much as markup-like ones.
    QCOMPARE(renderedToolTip(plainToolTip(text)), text);
}

void tst_PlainToolTip::accountTextReadsAsTyped_data()
{
    // Both names contain "Zed", the marker that check and the waits look for; one uses real tags,
    // the other entities that a rich-text renderer would decode.
    QTest::addColumn<QString>("name");
    QTest::newRow("tags") << "<b>Zed</b> & <img src=x> <a href=x>Co</a>";
    QTest::newRow("entities") << "&lt;b&gt;Zed&lt;/b&gt; &amp; <a href=x>Co</a>";
}

QVariantMap tst_PlainToolTip::scriptNaming(const QString &name)
{
    QVariantList profiles = FilterTest::profiles();
    // Profile index 1 takes the name, so the fixture's profile list needs at least two entries.
    QVariantMap kids = profiles.at(1).toMap();
    kids.insert(QStringLiteral("name"), name);
    profiles[1] = kids;
    QVariantMap script = FilterTest::withProfiles(FilterTest::script(), profiles, 2);

    QVariantList push = script.value(QStringLiteral("push")).toList();
    // Push entries are [method, params] lists; each setUserInfo entry gets the name in its first
    // parameter's plan. Copies are edited and written back, since QVariant holds values.
    for (QVariant &notification : push) {
        QVariantList call = notification.toList();
        if (call.value(0).toString() != QLatin1String("setUserInfo"))
            continue;
        QVariantMap info = call.at(1).toList().value(0).toMap();
        QVariantMap plan = info.value(QStringLiteral("plan")).toMap();
        plan.insert(QStringLiteral("name"), name);
        info.insert(QStringLiteral("plan"), plan);
        call[1] = QVariantList { info };
        notification = call;
    }
    script.insert(QStringLiteral("push"), push);

    QVariantMap answers = script.value(QStringLiteral("answers")).toMap();
    // Only the first group and its first item are renamed, title and description both; the
    // rewritten categories answer keeps only its result key.
    QVariantList groups = answers.value(QStringLiteral("categories")).toMap().value(QStringLiteral("result")).toList();
    QVariantMap group = groups.at(0).toMap();
    group.insert(QStringLiteral("title"), name);
    QVariantList items = group.value(QStringLiteral("items")).toList();
    QVariantMap category = items.at(0).toMap();
    category.insert(QStringLiteral("title"), name);
    category.insert(QStringLiteral("description"), name);
    items[0] = category;
    group.insert(QStringLiteral("items"), items);
    groups[0] = group;
    answers.insert(QStringLiteral("categories"), QVariantMap { { QStringLiteral("result"), groups } });

    QVariantList loads;
    const QVariantList domainAnswers = FilterTest::domainAnswers();
    // Each domain answer gets its first entry's domain renamed, so every answer needs at least one
    // entry.
    for (const QVariant &answer : domainAnswers) {
        QVariantList list = answer.toMap().value(QStringLiteral("result")).toList();
        QVariantMap entry = list.at(0).toMap();
        entry.insert(QStringLiteral("domain"), name);
        list[0] = entry;
        loads.append(QVariantMap { { QStringLiteral("result"), list } });
    }
    answers.insert(QStringLiteral("domains"), loads);
    script.insert(QStringLiteral("answers"), answers);
    return script;
}

void tst_PlainToolTip::check(const QString &where, const QString &raw, const QString &shown, bool whole)
{
    // Texts without the marker are not places the name is shown, so they are neither recorded nor
    // judged.
    if (!raw.contains(QLatin1String("Zed")))
        return;
    m_found.append(where);
    // Shortened where there is no room, but always from the name's first characters on, tags and entities as typed.
    const bool literal = whole ? shown.contains(m_name) : shown.contains(m_name.left(8));
    if (!literal)
        m_wrong.append(QStringLiteral("%1 reads \"%2\"").arg(where, shown));
}

void tst_PlainToolTip::walk(const QString &name)
{
    m_name = name;
    m_found.clear();
    m_wrong.clear();
    const QWidgetList widgets = QApplication::allWidgets();
    for (QWidget *widget : widgets) {
        // The place label is the class name, a space and the object name. An unnamed menu thus
        // gives "QMenu ", and its entries give "QMenu  entry" with two spaces, as the expected
        // list spells it.
        const QString where
            = QStringLiteral("%1 %2").arg(QLatin1String(widget->metaObject()->className()), widget->objectName());
        // Tooltip and what's-this texts are checked on every widget and must show the whole name.
        check(where + QLatin1String(" tooltip"), widget->toolTip(), renderedToolTip(widget->toolTip()), true);
        check(where + QLatin1String(" what's this"), widget->whatsThis(), renderedToolTip(widget->whatsThis()), true);
        if (auto *label = qobject_cast<QLabel *>(widget))
            check(where, label->text(), renderedLabel(label), false);
        if (auto *button = qobject_cast<QAbstractButton *>(widget))
            check(where, button->text(), renderedMnemonic(button->text()), false);
        if (auto *menu = qobject_cast<QMenu *>(widget)) {
            const QList<QAction *> actions = menu->actions();
            for (QAction *action : actions) {
                check(where + QLatin1String(" entry"), action->text(), renderedMnemonic(action->text()), false);
                // Entry tooltips are checked only when the menu has them enabled, since only then
                // are they shown.
                if (menu->toolTipsVisible())
                    check(where + QLatin1String(" entry tooltip"), action->toolTip(),
                        renderedToolTip(action->toolTip()), true);
            }
        }
        if (auto *box = qobject_cast<QComboBox *>(widget)) {
            for (int row = 0; row < box->count(); ++row) {
                const QString tip = box->itemData(row, Qt::ToolTipRole).toString();
                // Combo rows are compared raw against raw, so only the presence of the name's
                // start in the stored text is checked.
                check(where + QLatin1String(" row"), box->itemText(row), box->itemText(row), false);
                check(where + QLatin1String(" row tooltip"), tip, renderedToolTip(tip), true);
            }
        }
        // Only top-level rows of column 0 under the view's root are read; nested rows and other
        // columns are not walked.
        if (auto *view = qobject_cast<QAbstractItemView *>(widget); view && view->model()) {
            for (int row = 0; row < view->model()->rowCount(view->rootIndex()); ++row) {
                const QModelIndex index = view->model()->index(row, 0, view->rootIndex());
                const QString text = index.data(Qt::DisplayRole).toString();
                const QString tip = index.data(Qt::ToolTipRole).toString();
                check(where + QLatin1String(" row"), text, text, false);
                check(where + QLatin1String(" row tooltip"), tip, renderedToolTip(tip), true);
            }
        }
    }
}

void tst_PlainToolTip::accountTextReadsAsTyped()
{
    QFETCH(QString, name);
    QVERIFY(start(scriptNaming(name)));
    Agent *agent = m_account->desktop.agent.get();
    MainWidget *window = agent->mainWidget();
    window->show();
    QVERIFY(QTest::qWaitForWindowExposed(window));
    // The header label gets the name only after the renamed profiles arrive, so the test waits on
    // it before going further.
    QTRY_VERIFY(child<QLabel>(window, "lbl_identityStatus")->text().contains(QLatin1String("Zed")));
    // The profiles editor shows the names too.
    QTest::mouseClick(child<QAbstractButton>(m_dialog, "btnProfilesSettings"), Qt::LeftButton);
    // More than three list editors means the profiles editor is filled; the event pass lets queued
    // events run before the walk.
    QTRY_VERIFY(m_dialog->findChildren<EasyListEdit *>().size() > 3);
    QCoreApplication::processEvents();
    // The tray's menu is built as the profiles arrive.
    QTRY_VERIFY(!agent->trayIcon()->contextMenu()->actions().isEmpty());

    walk(name);
    // Any place whose shown text lost the name fails the row, and the message lists each one with
    // what it read.
    QVERIFY2(m_wrong.isEmpty(), qPrintable(m_wrong.join(QLatin1String("\n"))));
    // The walk found the name everywhere it is shown: the header (elided, so in its tooltip too), the plan, both
    // profile boxes, the category grid, the three lists, the profiles editor and the tray's profile menu.
    const QStringList expected = { "QLabel lbl_identityStatus", "QLabel lbl_identityStatus tooltip",
        "QLabel lblPlanName", "ProfileComboBox cmbProfile row tooltip", "QComboBox cmbProfile row tooltip",
        "QCheckBox ckState", "QLabel lblDescr tooltip", "QListWidget lstDomains row tooltip", "QMenu  entry" };
    // Matched by prefix, so a place also passes when it was found under a longer label such as its
    // tooltip.
    for (const QString &place : expected)
        QVERIFY2(std::any_of(m_found.cbegin(), m_found.cend(),
                     [&place](const QString &found) { return found.startsWith(place); }),
            qPrintable(QStringLiteral("not found: %1 in\n%2").arg(place, m_found.join(QLatin1String("\n")))));
    // count counts exact matches, so at least one label without an object name must hold the name.
    QVERIFY2(m_found.count(QStringLiteral("QLabel ")) >= 1, qPrintable(m_found.join(QLatin1String("\n"))));

    // The pointer resting on each widget whose tooltip holds the name brings it up as typed, in the tooltip's font.
    int shownTips = 0;
    const QWidgetList widgets = QApplication::allWidgets();
    for (QWidget *widget : widgets) {
        // Hidden widgets cannot raise a tooltip, and widgets without the marker in their tooltip
        // are skipped.
        if (!widget->isVisible() || !widget->toolTip().contains(QLatin1String("Zed")))
            continue;
        const QPoint centre = widget->rect().center();
        // A ToolTip help event at the widget's centre, in widget and global coordinates, is what a
        // pointer resting there would send.
        QHelpEvent help(QEvent::ToolTip, centre, widget->mapToGlobal(centre));
        QCoreApplication::sendEvent(widget, &help);
        QTRY_VERIFY(QToolTip::isVisible());
        // The tip's own text, rendered as a tooltip, must equal the name exactly, not merely
        // contain it.
        QCOMPARE(renderedToolTip(QToolTip::text()), name);
        // In the tooltip's own font, whatever the widget it is about looks like.
        QWidget *tip = nullptr;
        const QWidgetList windows = QApplication::topLevelWidgets();
        for (QWidget *window : windows) {
            // The visible tip is found among the top-level windows by its class name QTipLabel.
            if (window->inherits("QTipLabel") && window->isVisible())
                tip = window;
        }
        QVERIFY(tip);
        const QFontInfo font(tip->font());
        const QFontInfo normal(QToolTip::font());
        // Only boldness and pixel size are compared with QToolTip::font(), so a tip that took on a
        // bold or enlarged font from its widget fails.
        QVERIFY2(font.bold() == normal.bold() && font.pixelSize() == normal.pixelSize(),
            qPrintable(QStringLiteral("%1: %2 pixels, bold %3")
                           .arg(widget->objectName())
                           .arg(font.pixelSize())
                           .arg(font.bold())));
        // A tip still showing would be taken again for the next one.
        QToolTip::hideText();
        QTRY_VERIFY(!QToolTip::isVisible());
        ++shownTips;
    }
    // The header's and the category's descriptions at least.
    QVERIFY(shownTips >= 2);

    // The service's message about the identification, in "Error details".
    m_account->service()->push(QStringLiteral("setIdentificationError"),
        { 1, QVariantMap { { QStringLiteral("code"), 31 }, { QStringLiteral("message"), name } } });
    // Waiting for the failed state makes sure the error has been taken in before its details link
    // is followed.
    QTRY_COMPARE(agent->status()->state(), int(ServiceStatus::IdentificationFailed));
    QString boxText;
    QStringList wrongInBox;
    QStringList foundInBox;
    // The modal dialog runs while it is open, so the walk has to happen inside the callback. The
    // lists are copied out because the next walk clears them.
    MainWindowTest::whenNextModalOpens(window, [&](QDialog *dialog) {
        walk(name);
        wrongInBox = m_wrong;
        foundInBox = m_found;
        if (auto *box = qobject_cast<QMessageBox *>(dialog)) {
            boxText = box->text();
            box->button(QMessageBox::Ok)->click();
        } else {
            dialog->reject();
        }
    });
    auto status = child<QLabel>(window, "lblAgentStatus");
    const QPoint link = MainWindowTest::linkPoint(status, QStringLiteral("agent:showcabineterror"));
    QVERIFY(link.x() >= 0);
    // The click must land on the link's own text in the status label for the label to activate it.
    QTest::mouseClick(status, Qt::LeftButton, Qt::NoModifier, link);
    // boxText is set only when the dialog was a QMessageBox, so this wait also fails when some
    // other dialog opened.
    QTRY_VERIFY(!boxText.isEmpty());
    QVERIFY2(wrongInBox.isEmpty(), qPrintable(wrongInBox.join(QLatin1String("\n"))));
    // qt_msgbox_label is the object name QMessageBox gives its text label.
    QVERIFY2(foundInBox.contains(QStringLiteral("QLabel qt_msgbox_label")),
        qPrintable(foundInBox.join(QLatin1String("\n"))));

    // The account's refusal of a sign-up, under the fields.
    m_account->service()->setAnswer(
        QStringLiteral("registerUser"), FilterTest::failure(Velmor::Error::RegistrationRefused, name));
    MainWindowTest::slideAtOnce(window);
    // Emitting linkActivated reaches the handler directly, without having to locate the link on
    // screen.
    Q_EMIT child<QLabel>(window, "lblAgentStatus")->linkActivated(QStringLiteral("agent:showsettings"));
    QTest::mouseClick(child<QPushButton>(window, "clbChangeUser"), Qt::LeftButton);
    QTRY_COMPARE(MainWindowTest::page(window), QStringLiteral("loginPage"));
    Q_EMIT child<QLabel>(window, "lblRegisterNew")->linkActivated(QStringLiteral("agent:showregisterform"));
    child<QLineEdit>(window, "leUser")->setText(QStringLiteral("new@example.com"));
    child<QLineEdit>(window, "lePassword")->setText(QStringLiteral("secret"));
    child<QLineEdit>(window, "leRepeatPassword")->setText(QStringLiteral("secret"));
    // Sending the form meets the failing answer set above, whose message is the name.
    QTest::mouseClick(child<QPushButton>(window, "pbLogin"), Qt::LeftButton);
    QTRY_VERIFY(child<QLabel>(window, "lblSignupError")->text().contains(QLatin1String("Zed")));
    walk(name);
    QVERIFY2(m_wrong.isEmpty(), qPrintable(m_wrong.join(QLatin1String("\n"))));
    // The refusal's message must be among the places found, and the empty m_wrong above shows it
    // read as typed.
    QVERIFY(m_found.contains(QStringLiteral("QLabel lblSignupError")));
}

FILTER_TEST_MAIN(tst_PlainToolTip)
#include "tst_plaintooltip.moc"
