#include "filtertest.h"

#include "filter/actionwidgetitem.h"
#include "filter/easylistedit.h"
#include "filter/filterdlg.h"

#include <QHelpEvent>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QToolTip>

using namespace FilterTest;

namespace {

// Keys as a keyboard of the text's script sends them: each with its character.
void typeText(QWidget *widget, const QString &text)
{
    for (const QChar c : text) {
        const auto key = c.unicode() < 0x80 ? Qt::Key(c.toUpper().unicode()) : Qt::Key_unknown;
        QTest::sendKeyEvent(QTest::Click, widget, key, QString(c), Qt::NoModifier);
    }
}

} // namespace

class tst_FilterDlgLists : public Suite
{
    Q_OBJECT

private Q_SLOTS:
    void cleanup();

    void namesShownAsTyped_data();
    void namesShownAsTyped();
    void refusedNameStaysWithItsList();
    void fullListSaysWhy();

private:
    // The dialog active, so that typing reaches its focused widgets.
    bool startActive(const QVariantMap &script);
    // The fixture with room for 30 entries in the white and the black list, additions answered so.
    static QVariantMap roomy(const QVariant &additions);
    // Clicks Add of the list and types into the editor that opens, then Return.
    void typeEntry(int type, const QString &text);
    QLineEdit *typingEditor(int type) const;
    QString refusalOf(int type, int row) const;
    QList<FakeService::Message> additions() const
    {
        return m_account->service()->messages(QStringLiteral("addDomain"));
    }
};

void tst_FilterDlgLists::cleanup()
{
    QToolTip::hideText();
    finish();
}

bool tst_FilterDlgLists::startActive(const QVariantMap &script)
{
    if (!start(script))
        return false;
    tabs()->setCurrentWidget(child<QWidget>(m_dialog, "tabDomains"));
    m_dialog->activateWindow();
    return QTest::qWaitForWindowActive(m_dialog);
}

QVariantMap tst_FilterDlgLists::roomy(const QVariant &additions)
{
    QVariantMap script = withFeature(FilterTest::script(), QStringLiteral("white_list_size"), 30);
    script = withFeature(script, QStringLiteral("black_list_size"), 30);
    return withAnswer(script, QStringLiteral("addDomain"), additions);
}

QLineEdit *tst_FilterDlgLists::typingEditor(int type) const
{
    const QList<QLineEdit *> editors = listOf(listEditor(m_dialog, type))->viewport()->findChildren<QLineEdit *>();
    for (QLineEdit *editor : editors) {
        if (editor->isVisible())
            return editor;
    }
    return nullptr;
}

QString tst_FilterDlgLists::refusalOf(int type, int row) const
{
    QListWidgetItem *item = listOf(listEditor(m_dialog, type))->item(row);
    return item ? item->data(ActionWidgetItem::RefusalRole).toString() : QString();
}

void tst_FilterDlgLists::typeEntry(int type, const QString &text)
{
    QTest::mouseClick(child<QPushButton>(listEditor(m_dialog, type), "btnAdd"), Qt::LeftButton);
    QTRY_VERIFY(typingEditor(type));
    QLineEdit *editor = typingEditor(type);
    QTRY_VERIFY(editor->hasFocus());
    typeText(QApplication::focusWidget(), text);
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Return);
}

void tst_FilterDlgLists::namesShownAsTyped_data()
{
    QTest::addColumn<QString>("typed");
    QTest::addColumn<QString>("sent");

    QTest::newRow("short") << QStringLiteral("bücher.example") << QStringLiteral("xn--bcher-kva.example");
    QTest::newRow("elided") << QStringLiteral("bücher-und-zeitschriften-für-kinder.example")
                            << QStringLiteral("xn--bcher-und-zeitschriften-fr-kinder-rpdy.example");
}

// The account gets the ASCII form; the list shows the name as it was typed, and its tooltip the whole of it.
void tst_FilterDlgLists::namesShownAsTyped()
{
    QFETCH(QString, typed);
    QFETCH(QString, sent);

    QVERIFY(startActive(roomy(QVariantMap { { QStringLiteral("result"), 950 } })));
    typeEntry(1, typed);
    QTRY_COMPARE(additions().size(), 1);
    QCOMPARE(additions().at(0).paramsText, QStringLiteral("[2,\"black\",\"%1\",\"\"]").arg(sent));

    QListWidget *list = listOf(listEditor(m_dialog, 1));
    QTRY_COMPARE(list->count(), 21);
    QListWidgetItem *row = list->item(20);
    QCOMPARE(row->text(), typed);
    QCOMPARE(QTest::currentDataTag() == QByteArray("elided"),
        list->fontMetrics().horizontalAdvance(typed) > list->viewport()->width());
    list->scrollToItem(row);
    const QPoint at = list->visualItemRect(row).center();
    QHelpEvent help(QEvent::ToolTip, at, list->viewport()->mapToGlobal(at));
    QCoreApplication::sendEvent(list->viewport(), &help);
    QTRY_COMPARE(QToolTip::text(), typed);
}

// A refused name stays in its list's row with the reason, through a change saved in another list and without
// shrinking its list; it goes with the next change there that is taken.
void tst_FilterDlgLists::refusedNameStaysWithItsList()
{
    QVariantList answers { QVariantMap { { QStringLiteral("result"), 951 } },
        QVariantMap { { QStringLiteral("result"), 952 } } };
    QVERIFY(startActive(roomy(answers)));
    QListWidget *black = listOf(listEditor(m_dialog, 1));
    const QSize blackSize = black->size();

    typeEntry(1, QStringLiteral("bad..example"));
    QTRY_COMPARE(refusalOf(1, 20),
        QStringLiteral("\"bad..example\" is not a domain name: it may hold letters, digits, hyphens and dots, with "
                       "something between the dots."));
    QTRY_VERIFY(typingEditor(1));
    QCOMPARE(typingEditor(1)->text(), QStringLiteral("bad..example"));
    QCOMPARE(black->item(20)->text(), QStringLiteral("bad..example"));
    QCOMPARE(black->size(), blackSize);

    typeEntry(0, QStringLiteral("fine.example"));
    QTRY_COMPARE(additions().size(), 1);
    QTRY_COMPARE(listOf(listEditor(m_dialog, 0))->count(), 21);
    QCOMPARE(black->count(), 21);
    QCOMPARE(black->item(20)->text(), QStringLiteral("bad..example"));
    QVERIFY(!refusalOf(1, 20).isEmpty());
    QCOMPARE(black->size(), blackSize);
    QCOMPARE(refusalOf(0, 20), QString());

    // Add takes the refused name up again; corrected, it goes out and its reason with it.
    QTest::mouseClick(child<QPushButton>(listEditor(m_dialog, 1), "btnAdd"), Qt::LeftButton);
    QTRY_VERIFY(typingEditor(1));
    QTRY_VERIFY(typingEditor(1)->hasFocus());
    QCOMPARE(typingEditor(1)->text(), QStringLiteral("bad..example"));
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_End);
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Backspace);
    QTest::keyClicks(QApplication::focusWidget(), QStringLiteral("org"));
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Home);
    for (int i = 0; i < 3; ++i)
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Right);
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Delete);
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Return);
    QTRY_COMPARE(additions().size(), 2);
    QCOMPARE(additions().at(1).paramsText, QStringLiteral("[2,\"black\",\"bad.examplorg\",\"\"]"));
    QTRY_COMPARE(black->item(20) ? black->item(20)->text() : QString(), QStringLiteral("bad.examplorg"));
    QCOMPARE(black->count(), 21);
    QCOMPARE(refusalOf(1, 20), QString());
    QCOMPARE(black->size(), blackSize);
}

// At the plan's limit the reason stands beside the list's counter.
void tst_FilterDlgLists::fullListSaysWhy()
{
    QVERIFY(startActive(
        withFeature(roomy(QVariantMap { { QStringLiteral("result"), 953 } }), QStringLiteral("black_list_size"), 21)));
    EasyListEdit *editor = listEditor(m_dialog, 1);
    auto *reason = child<QLabel>(editor, "lblLimit");
    QVERIFY(reason);
    QVERIFY(!reason->isVisible());
    typeEntry(1, QStringLiteral("last.example"));
    QTRY_COMPARE(listOf(editor)->count(), 21);
    QTRY_VERIFY(reason->isVisible());
    QCOMPARE(reason->text(), QStringLiteral("The plan allows 21 entries in this list."));
    QCOMPARE(child<QLabel>(editor, "lblCounter")->text(), QStringLiteral("21/21"));
    QVERIFY(!child<QPushButton>(editor, "btnAdd")->isEnabled());
    // The white list has room and says nothing.
    QVERIFY(!child<QLabel>(listEditor(m_dialog, 0), "lblLimit")->isVisible());
}

FILTER_TEST_MAIN(tst_FilterDlgLists)
#include "tst_filterdlglists.moc"
