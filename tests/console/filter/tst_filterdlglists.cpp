#include "filtertest.h"

#include "filter/actionitemdelegeate.h"
#include "filter/actionwidgetitem.h"
#include "filter/easylistedit.h"
#include "filter/filterdlg.h"

#include <QHelpEvent>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QScrollBar>
#include <QToolTip>

#include <climits>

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
    void refusedNameLeavesEveryEntryInSight_data();
    void refusedNameLeavesEveryEntryInSight();
    void entryRemovedWhileRefusedNameWaits();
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
    // Five entries in each list, and this typed into the black list and refused.
    bool startWithRefusedName(const QString &typed = QStringLiteral("x y/z.example.org"));
    // Clicks a row's remove icon with the pointer really there, as the editor reads the pointer's position.
    void clickRemoveIcon(int type, int row);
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
    QTRY_COMPARE(refusalOf(1, 20), QStringLiteral("Each dot needs text on both sides."));
    QTRY_VERIFY(typingEditor(1));
    QCOMPARE(typingEditor(1)->text(), QStringLiteral("bad..example"));
    QCOMPARE(black->item(20)->text(), QStringLiteral("bad..example"));
    // The reason under the list takes its room from the list while it is there.
    QTRY_VERIFY(child<QLabel>(listEditor(m_dialog, 1), "lblRefusal")->isVisible());
    const QSize refusedSize = black->size();

    typeEntry(0, QStringLiteral("fine.example"));
    QTRY_COMPARE(additions().size(), 1);
    QTRY_COMPARE(listOf(listEditor(m_dialog, 0))->count(), 21);
    QCOMPARE(black->count(), 21);
    QCOMPARE(black->item(20)->text(), QStringLiteral("bad..example"));
    QVERIFY(!refusalOf(1, 20).isEmpty());
    QCOMPARE(black->size(), refusedSize);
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
    QTRY_COMPARE(black->size(), blackSize);
}

bool tst_FilterDlgLists::startWithRefusedName(const QString &typed)
{
    QVariantList lists;
    for (int load = 0; load < 4; ++load) {
        for (int type = 0; type < 3; ++type)
            lists.append(QVariantMap { { QStringLiteral("result"), domainList(type, 5) } });
    }
    if (!startActive(withAnswer(roomy(QVariantMap()), QStringLiteral("domains"), lists)))
        return false;
    if (listOf(listEditor(m_dialog, 1))->count() != 5)
        return false;
    typeEntry(1, typed);
    // Return on a refused name goes on typing it.
    return QTest::qWaitFor([this, typed] {
        return !refusalOf(1, 5).isEmpty() && typingEditor(1) && typingEditor(1)->hasFocus()
            && typingEditor(1)->text() == typed;
    });
}

void tst_FilterDlgLists::clickRemoveIcon(int type, int row)
{
    QListWidget *list = listOf(listEditor(m_dialog, type));
    auto *delegate = static_cast<ActionItemDelegeate *>(list->itemDelegate());
    const QPoint at = delegate->iconRect(list->visualItemRect(list->item(row))).center();
    QCursor::setPos(list->viewport()->mapToGlobal(at));
    QTRY_COMPARE(list->viewport()->mapFromGlobal(QCursor::pos()), at);
    // A hand's press and release, with what the press set off handled in between.
    QTest::mousePress(list->viewport(), Qt::LeftButton, {}, at);
    QCoreApplication::processEvents();
    QTest::mouseRelease(list->viewport(), Qt::LeftButton, {}, at);
}

void tst_FilterDlgLists::refusedNameLeavesEveryEntryInSight_data()
{
    QTest::addColumn<QString>("typed");
    QTest::addColumn<QString>("reason");

    QTest::newRow("blank and slash") << "x y/z.example.org"
                                     << "Use only letters, digits, hyphens and dots.";
    QTest::newRow("empty part") << "bad..example"
                                << "Each dot needs text on both sides.";
    QTest::newRow("part over 63") << QString(64, QLatin1Char('p')) + QLatin1String(".example")
                                  << "A part between dots has at most 63 characters.";
    const QString tooLong = QStringList(5, QString(50, QLatin1Char('n'))).join(QLatin1Char('.')) + ".example";
    QTest::newRow("name over 253") << tooLong
                                   << QStringLiteral("A name has at most 253 characters, not %1.").arg(tooLong.size());
}

// The reason for a refused name reads whole in two lines at most, under the list, and every entry stays in sight.
void tst_FilterDlgLists::refusedNameLeavesEveryEntryInSight()
{
    QFETCH(QString, typed);
    QFETCH(QString, reason);

    QVERIFY(startWithRefusedName(typed));
    EasyListEdit *editor = listEditor(m_dialog, 1);
    QListWidget *black = listOf(editor);
    QCOMPARE(black->verticalScrollBar()->value(), 0);
    for (int row = 0; row < black->count(); ++row) {
        const QRect rect = black->visualItemRect(black->item(row));
        QVERIFY2(black->viewport()->rect().contains(rect), qPrintable(black->item(row)->text()));
    }
    auto *hint = child<QLabel>(editor, "lblRefusal");
    QVERIFY(hint);
    QTRY_VERIFY(hint->isVisible());
    QCOMPARE(hint->text(), reason);
    QCOMPARE(refusalOf(1, 5), reason);
    const QRect text = hint->fontMetrics().boundingRect(
        QRect(QPoint(), QSize(hint->contentsRect().width(), INT_MAX)), Qt::TextWordWrap, hint->text());
    QVERIFY2(text.height() <= 2 * hint->fontMetrics().lineSpacing(),
        qPrintable(QStringLiteral("%1 pixels high in %2").arg(text.height()).arg(hint->contentsRect().width())));
    QTRY_VERIFY2(hint->contentsRect().height() >= text.height(),
        qPrintable(QStringLiteral("cut at %1 of %2").arg(hint->contentsRect().height()).arg(text.height())));
    QCOMPARE(hint->visibleRegion().boundingRect(), hint->rect());
    QCOMPARE(black->item(5)->text(), typed);
    QCOMPARE(typingEditor(1)->geometry().top(), black->visualItemRect(black->item(5)).top());
    QVERIFY(additions().isEmpty());
}

// Another row's remove icon removes that row while the refused name waits for its correction.
void tst_FilterDlgLists::entryRemovedWhileRefusedNameWaits()
{
    QVERIFY(startWithRefusedName());
    QListWidget *black = listOf(listEditor(m_dialog, 1));
    QCOMPARE(black->item(1)->text(), QStringLiteral("blocked-02.example"));
    clickRemoveIcon(1, 1);
    QTRY_COMPARE(sent(), QStringList { QStringLiteral("removeDomain [2,\"black\",202]") });
    QCOMPARE(rowTexts(listEditor(m_dialog, 1)),
        (QStringList { "blocked-01.example", "blocked-03.example", "blocked-04.example", "blocked-05.example",
            "x y/z.example.org" }));
    QCOMPARE(refusalOf(1, 4), child<QLabel>(listEditor(m_dialog, 1), "lblRefusal")->text());
    QVERIFY(child<QLabel>(listEditor(m_dialog, 1), "lblRefusal")->isVisible());
    QCOMPARE(child<QLabel>(listEditor(m_dialog, 1), "lblCounter")->text(), QStringLiteral("4/30"));

    // The refused text is there to be corrected: a click on it takes it up again.
    QTest::mouseClick(black->viewport(), Qt::LeftButton, {}, black->visualItemRect(black->item(4)).center());
    QTRY_VERIFY(typingEditor(1));
    QTRY_VERIFY(typingEditor(1)->hasFocus());
    QCOMPARE(typingEditor(1)->text(), QStringLiteral("x y/z.example.org"));
    QCOMPARE(sent().size(), 1);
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
