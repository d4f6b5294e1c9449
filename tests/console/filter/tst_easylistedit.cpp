/*
 * Drives EasyListEdit through its widgets as a user would: the title and counter, the Add button's
 * limit rule, the remove icon on each row, the context menu's clear, rows typed in place and their
 * refusals, the alias dialog, double clicks and the loading state. Each test builds one editor
 * with make, which shows it and gives rows ids 11, 12 and so on, and cleanup destroys it before
 * the next test. The helpers find children by object name (lstDomains, btnAdd, lblCounter, ...),
 * so renaming a widget breaks them. Typed rows leave only as newItem signals, and nothing here
 * refills the list, so a committed row disappears.
 */
#include "filter/actionitemdelegeate.h"
#include "filter/actionwidgetitem.h"
#include "filter/easylistedit.h"

#include <QAction>
#include <QDialog>
#include <QFormLayout>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QMovie>
#include <QPushButton>
#include <QSignalSpy>
#include <QtTest>

#include <memory>

class tst_EasyListEdit : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    // QtTest calls it after every test function, so no editor window is left over for the next.
    void cleanup();

    void titleAndCounter_data();
    void titleAndCounter();
    void addButtonRule_data();
    void addButtonRule();
    void removeIcon_data();
    void removeIcon();
    void clearList();
    void clearListWithoutDeletableRows();
    void typedRowCommits();
    void typedRowCommitsInOtherScripts();
    void nameDnsCannotHoldIsRefused();
    void domainRowRefusesCharacters_data();
    void domainRowRefusesCharacters();
    void refusedNameIsCorrectedInPlace();
    void refusedNameOutlivesFocusLoss();
    void limitReasonBesideCounter();
    void emptyCommitDropsRow();
    void escapeAbandonsRow();
    void focusLossKeepsIncompleteRow();
    void refillWhileTypingEndsTheEdit();
    void aliasAsksInDialog();
    void doubleClickReportsId();
    void loading();
    void addButtonTakesNoFocus();

private:
    EasyListEdit *make(int kind, int limit, int rows = 0, bool deletable = true);
    QLineEdit *startTyping();
    // The in-place editor open in the list, or null.
    QLineEdit *typingEditor() const;
    // The reason a typed row was refused, kept on its item under RefusalRole.
    QString refusal(int row) const { return list()->item(row)->data(ActionWidgetItem::RefusalRole).toString(); }
    QListWidget *list() const { return m_editor->findChild<QListWidget *>(QStringLiteral("lstDomains")); }
    QPushButton *addButton() const { return m_editor->findChild<QPushButton *>(QStringLiteral("btnAdd")); }
    QString counter() const { return m_editor->findChild<QLabel *>(QStringLiteral("lblCounter"))->text(); }
    // Clicks at a point of a row with the pointer really there, as the editor reads the pointer's position.
    void clickRow(int row, const QPoint &offsetFromIcon);

    std::unique_ptr<EasyListEdit> m_editor;
};

void tst_EasyListEdit::cleanup()
{
    m_editor.reset();
}

EasyListEdit *tst_EasyListEdit::make(int kind, int limit, int rows, bool deletable)
{
    // Row i gets id 10 + i, so the first row is 11 and the second 12, the ids that the removal and
    // double-click checks expect.
    m_editor = std::make_unique<EasyListEdit>(QStringLiteral("Black List"), kind, QColor(0xFF, 0xA1, 0xA1), limit);
    for (int i = 1; i <= rows; ++i)
        m_editor->addItem(quint32(10 + i), QStringLiteral("site-%1.example").arg(i), deletable);
    m_editor->resize(220, 300);
    m_editor->show();
    m_editor->activateWindow();
    // Only a warning: a test that needs focus fails on its own checks.
    if (!QTest::qWaitForWindowActive(m_editor.get()))
        qWarning("the editor's window is not active");
    return m_editor.get();
}

QLineEdit *tst_EasyListEdit::startTyping()
{
    QTest::mouseClick(addButton(), Qt::LeftButton);
    // Null when Add opened no in-place editor, as with the dialog kind or a disabled button.
    return typingEditor();
}

QLineEdit *tst_EasyListEdit::typingEditor() const
{
    // In-place editors are children of the list's viewport.
    const QList<QLineEdit *> editors = list()->viewport()->findChildren<QLineEdit *>();
    for (QLineEdit *editor : editors) {
        // One being deleted after its edit is hidden already.
        if (editor->isVisible())
            return editor;
    }
    return nullptr;
}

void tst_EasyListEdit::clickRow(int row, const QPoint &offsetFromIcon)
{
    auto *delegate = static_cast<ActionItemDelegeate *>(list()->itemDelegate());
    const QRect icon = delegate->iconRect(list()->visualItemRect(list()->item(row)));
    const QPoint at = icon.topLeft() + offsetFromIcon;
    QCursor::setPos(list()->viewport()->mapToGlobal(at));
    // Waits, up to QTRY's default time, until the window system has really moved the pointer.
    QTRY_COMPARE(list()->viewport()->mapFromGlobal(QCursor::pos()), at);
    QTest::mouseClick(list()->viewport(), Qt::LeftButton, {}, at);
}

void tst_EasyListEdit::titleAndCounter_data()
{
    QTest::addColumn<QColor>("colour");
    QTest::addColumn<int>("limit");
    QTest::addColumn<QString>("gradientTop");
    QTest::addColumn<QString>("counter");

    // gradientTop is what QColor::name() writes, in lower case; an invalid colour is expected to
    // fall back to #A1A1FF. The counter reads "used/limit", or only the count when the limit is
    // negative.
    QTest::newRow("coloured, limited") << QColor(QStringLiteral("#EEE")) << 20 << "#eeeeee"
                                       << "2/20";
    QTest::newRow("no colour, no limit") << QColor() << -1 << "#A1A1FF"
                                         << "2";
    // A plan that allows no entries: the counter shows that limit.
    QTest::newRow("limit 0") << QColor(QStringLiteral("#FFA1A1")) << 0 << "#ffa1a1"
                             << "2/0";
}

void tst_EasyListEdit::titleAndCounter()
{
    QFETCH(QColor, colour);
    QFETCH(int, limit);
    QFETCH(QString, gradientTop);
    QFETCH(QString, counter);

    m_editor = std::make_unique<EasyListEdit>(QStringLiteral("White List"), 1, colour, limit);
    auto *title = m_editor->findChild<QLabel *>(QStringLiteral("lblTitle"));
    QCOMPARE(title->text(), QStringLiteral("White List"));
    QVERIFY2(
        title->styleSheet().contains(QStringLiteral("stop: 0 %1,").arg(gradientTop)), qPrintable(title->styleSheet()));
    // With no rows yet: "0/20", "0" or "0/0".
    QCOMPARE(this->counter(), limit < 0 ? QStringLiteral("0") : QStringLiteral("0/%1").arg(limit));
    m_editor->addItem(1, QStringLiteral("a.example"), true);
    m_editor->addItem(2, QStringLiteral("b.example"), true);
    QCOMPARE(this->counter(), counter);
}

// What addButtonRule does between its two checks of the button.
enum Operation { Append, RemoveByIcon, ClearList, TypeAndCommit };
Q_DECLARE_METATYPE(Operation)

void tst_EasyListEdit::addButtonRule_data()
{
    QTest::addColumn<int>("rows");
    QTest::addColumn<int>("limit");
    QTest::addColumn<bool>("enabledBefore");
    QTest::addColumn<Operation>("operation");
    QTest::addColumn<bool>("enabledAfter");
    QTest::addColumn<QString>("counter");

    // Limit 3.
    QTest::newRow("3: append below the limit") << 1 << 3 << true << Append << true << "2/3";
    // From 2 rows at limit 3, one append makes 3/3 and turns Add off.
    QTest::newRow("3: append reaching it") << 2 << 3 << true << Append << false << "3/3";
    QTest::newRow("3: removal from the limit") << 3 << 3 << false << RemoveByIcon << true << "2/3";
    QTest::newRow("3: clear from the limit") << 3 << 3 << false << ClearList << true << "0/3";
    // Add is off while typing, and the committed row leaves again, so the count stays at 2/3.
    QTest::newRow("3: typing") << 2 << 3 << true << TypeAndCommit << true << "2/3";
    // Limit 0 (a plan that allows no entries): full from the start, whatever happens.
    QTest::newRow("0: append") << 0 << 0 << false << Append << false << "1/0";
    QTest::newRow("0: removal") << 1 << 0 << false << RemoveByIcon << false << "0/0";
    QTest::newRow("0: clear") << 1 << 0 << false << ClearList << false << "0/0";
    // No limit.
    QTest::newRow("-1: append") << 5 << -1 << true << Append << true << "6";
    QTest::newRow("-1: removal") << 5 << -1 << true << RemoveByIcon << true << "4";
    QTest::newRow("-1: clear") << 5 << -1 << true << ClearList << true << "0";
    QTest::newRow("-1: typing") << 5 << -1 << true << TypeAndCommit << true << "5";
}

void tst_EasyListEdit::addButtonRule()
{
    QFETCH(int, rows);
    QFETCH(int, limit);
    QFETCH(bool, enabledBefore);
    QFETCH(Operation, operation);
    QFETCH(bool, enabledAfter);
    QFETCH(QString, counter);

    // Rows given before the limit rule applies would not show it: the limit is given first.
    make(1, limit);
    for (int i = 1; i <= rows; ++i)
        m_editor->addItem(quint32(10 + i), QStringLiteral("site-%1.example").arg(i), true);
    QCOMPARE(addButton()->isEnabled(), enabledBefore);

    QSignalSpy removed(m_editor.get(), &EasyListEdit::itemRemoved);
    QSignalSpy added(m_editor.get(), &EasyListEdit::newItem);
    switch (operation) {
    case Append:
        // An owner's append, which the limit does not hold back: at limit 0 the counter reads 1/0.
        m_editor->addItem(99, QStringLiteral("new.example"), true);
        break;
    case RemoveByIcon:
        // Offset (2, 2) is inside the icon of the first row, id 11.
        clickRow(0, QPoint(2, 2));
        QCOMPARE(removed.count(), 1);
        QCOMPARE(removed.at(0).at(0).toUInt(), 11u);
        break;
    case ClearList:
        m_editor->clear(true);
        break;
    case TypeAndCommit: {
        QLineEdit *editor = startTyping();
        QVERIFY(editor);
        QVERIFY(!addButton()->isEnabled());
        QTest::keyClicks(editor, QStringLiteral("typed.example"));
        QTest::keyClick(editor, Qt::Key_Return);
        QTRY_COMPARE(added.count(), 1);
        break;
    }
    }
    // Polled, because after typing the row is removed only once events run.
    QTRY_COMPARE(addButton()->isEnabled(), enabledAfter);
    QCOMPARE(this->counter(), counter);
}

void tst_EasyListEdit::removeIcon_data()
{
    QTest::addColumn<bool>("deletable");
    QTest::addColumn<QPoint>("offset");
    QTest::addColumn<bool>("removed");

    // The data puts the icon at offsets 0 to 15 each way: (15, 15) is its last pixel and (8, 16)
    // the first one below it.
    QTest::newRow("on the icon") << true << QPoint(8, 8) << true;
    QTest::newRow("icon's last pixel") << true << QPoint(15, 15) << true;
    // Negative offsets land left of the icon, on the row's text.
    QTest::newRow("left of the icon") << true << QPoint(-3, 8) << false;
    QTest::newRow("on the text") << true << QPoint(-60, 8) << false;
    QTest::newRow("below the icon") << true << QPoint(8, 16) << false;
    // A row added as not deletable ignores clicks on its icon.
    QTest::newRow("kept row") << false << QPoint(8, 8) << false;
}

void tst_EasyListEdit::removeIcon()
{
    QFETCH(bool, deletable);
    QFETCH(QPoint, offset);
    QFETCH(bool, removed);

    make(1, 3, 2, deletable);
    QSignalSpy spy(m_editor.get(), &EasyListEdit::itemRemoved);
    clickRow(1, offset);
    QCOMPARE(spy.count(), removed ? 1 : 0);
    QCOMPARE(list()->count(), removed ? 1 : 2);
    // A click off the icon of a deletable row selects that row instead of removing it.
    if (removed)
        QCOMPARE(spy.at(0).at(0).toUInt(), 12u);
    else if (deletable)
        QCOMPARE(list()->currentRow(), 1);
}

void tst_EasyListEdit::clearList()
{
    make(1, -1);
    m_editor->addItem(1, QStringLiteral("kept.example"), false);
    m_editor->addItem(2, QStringLiteral("gone.example"), true);
    m_editor->addItem(3, QStringLiteral("also-gone.example"), true);
    QSignalSpy cleared(m_editor.get(), &EasyListEdit::cleared);
    QSignalSpy removed(m_editor.get(), &EasyListEdit::itemRemoved);

    // The clear action is the list's only context-menu entry.
    QCOMPARE(list()->contextMenuPolicy(), Qt::ActionsContextMenu);
    QCOMPARE(list()->actions().size(), 1);
    QAction *clear = list()->actions().constFirst();
    QCOMPARE(clear->text(), QStringLiteral("Clear list"));
    clear->trigger();
    // One cleared signal for the whole list and no itemRemoved per row; only deletable rows go,
    // and the counter drops to 1.
    QCOMPARE(cleared.count(), 1);
    QCOMPARE(removed.count(), 0);
    QCOMPARE(list()->count(), 1);
    QCOMPARE(list()->item(0)->text(), QStringLiteral("kept.example"));
    QCOMPARE(counter(), QStringLiteral("1"));

    // clear(false) removes every row, kept ones too, and emits nothing.
    m_editor->clear(false);
    QCOMPARE(list()->count(), 0);
    QCOMPARE(cleared.count(), 1);
}

void tst_EasyListEdit::clearListWithoutDeletableRows()
{
    make(0, 5, 2, false);
    QSignalSpy cleared(m_editor.get(), &EasyListEdit::cleared);
    // cleared is emitted even when no row could be removed.
    list()->actions().constFirst()->trigger();
    QCOMPARE(cleared.count(), 1);
    QCOMPARE(list()->count(), 2);
}

void tst_EasyListEdit::typedRowCommits()
{
    make(1, -1, 2);
    QSignalSpy added(m_editor.get(), &EasyListEdit::newItem);
    QLineEdit *editor = startTyping();
    QVERIFY(editor);
    // The row to type is there at once, uncounted.
    QCOMPARE(list()->count(), 3);
    QCOMPARE(counter(), QStringLiteral("2"));
    QTest::keyClicks(editor, QStringLiteral("new-site.example"));
    QTest::keyClick(editor, Qt::Key_Return);
    QTRY_COMPARE(added.count(), 1);
    QCOMPARE(added.at(0).at(0).toString(), QStringLiteral("new-site.example"));
    // The row comes back when the owner refills the list from the account.
    QTRY_COMPARE(list()->count(), 2);
    // Add comes back once the typed row is gone.
    QTRY_VERIFY(addButton()->isEnabled());
}

void tst_EasyListEdit::typedRowCommitsInOtherScripts()
{
    make(1, -1);
    QSignalSpy added(m_editor.get(), &EasyListEdit::newItem);
    QLineEdit *editor = startTyping();
    QVERIFY(editor);
    // Inserted as a whole rather than typed key by key.
    editor->insert(QStringLiteral("пример.рф"));
    QCOMPARE(editor->text(), QStringLiteral("пример.рф"));
    QTest::keyClick(editor, Qt::Key_Return);
    QTRY_COMPARE(added.count(), 1);
    // Sent in the ASCII form DNS asks for.
    QCOMPARE(added.at(0).at(0).toString(), QStringLiteral("xn--e1afmkfd.xn--p1ai"));
}

void tst_EasyListEdit::nameDnsCannotHoldIsRefused()
{
    make(1, -1);
    QSignalSpy added(m_editor.get(), &EasyListEdit::newItem);
    QLineEdit *editor = startTyping();
    QVERIFY(editor);
    // Five labels of about 50 letters and a top-level domain: every label fits, the whole does not.
    const QString name = QString(51, QLatin1Char('c')) + QLatin1Char('.')
        + QStringList(4, QString(50, QLatin1Char('c'))).join(QLatin1Char('.')) + QLatin1String(".example");
    // 51 + 1 + 4 × 50 + 3 dots = 255, and ".example" adds 8.
    QCOMPARE(name.size(), 263);
    QTest::keyClicks(editor, name);
    QCOMPARE(editor->text(), name);
    QTest::keyClick(editor, Qt::Key_Return);
    // The name is typed on in its row, the reason under it.
    QTRY_VERIFY(typingEditor() && typingEditor() != editor);
    QCOMPARE(typingEditor()->text(), name);
    QCOMPARE(added.count(), 0);
    QCOMPARE(list()->count(), 1);
    // The whole name's length is counted, dots included.
    QCOMPARE(refusal(0), QStringLiteral("A name has at most 253 characters, not 263."));
    // Escape gives it up: the row and its reason go.
    QTest::keyClick(typingEditor(), Qt::Key_Escape);
    QTRY_COMPARE(list()->count(), 0);
    // Add is enabled again once the abandoned row is gone.
    QTRY_VERIFY(addButton()->isEnabled());
    QCOMPARE(added.count(), 0);
}

void tst_EasyListEdit::domainRowRefusesCharacters_data()
{
    QTest::addColumn<int>("kind");
    QTest::addColumn<QString>("typed");
    QTest::addColumn<QString>("sent"); // empty: refused, with the reason shown
    QTest::addColumn<QString>("reason");

    const QString characters = QStringLiteral("Use only letters, digits, hyphens and dots.");
    const QString emptyPart = QStringLiteral("Each dot needs text on both sides.");
    // One reason covers both the blank and the slash, and no part of the name is sent.
    QTest::newRow("domain: space and slash") << 1 << "a b/c.example" << QString() << characters;
    QTest::newRow("domain: double dot") << 1 << "a..b" << QString() << emptyPart;
    QTest::newRow("domain: leading dot") << 1 << ".example" << QString() << emptyPart;
    // Blanks at the ends are trimmed and letters lower-cased before sending.
    QTest::newRow("domain: spaces around") << 1 << "  Spaces.Example  "
                                           << "spaces.example" << QString();
    // Trimming the ends still leaves a blank inside, which is refused.
    QTest::newRow("domain: spaces inside") << 1 << "  two words.example " << QString() << characters;
    QTest::newRow("domain: hyphen and digits") << 1 << "my-site2.example"
                                               << "my-site2.example" << QString();
    // Kind 0 sends any text unchanged, blanks and slash included.
    QTest::newRow("profile name: anything") << 0 << "My kids / 2"
                                            << "My kids / 2" << QString();
}

// Every key typed stays in the row; a domain that is none is not sent and the list says why, rather than a name
// made of what was left.
void tst_EasyListEdit::domainRowRefusesCharacters()
{
    QFETCH(int, kind);
    QFETCH(QString, typed);
    QFETCH(QString, sent);
    QFETCH(QString, reason);

    make(kind, -1);
    QSignalSpy added(m_editor.get(), &EasyListEdit::newItem);
    QLineEdit *editor = startTyping();
    QVERIFY(editor);
    QTest::keyClicks(editor, typed);
    QCOMPARE(editor->text(), typed);
    QTest::keyClick(editor, Qt::Key_Return);
    // An empty expected name marks a refused row.
    if (sent.isEmpty()) {
        QTRY_VERIFY(typingEditor() && typingEditor() != editor);
        QCOMPARE(typingEditor()->text(), typed);
        QCOMPARE(added.count(), 0);
        // The refused row is the list's only row, index 0.
        QCOMPARE(refusal(0), reason);
    } else {
        QTRY_VERIFY(addButton()->isEnabled());
        QTRY_COMPARE(added.count(), 1);
        QCOMPARE(added.at(0).at(0).toString(), sent);
        // The committed row leaves, since nothing refills the list.
        QTRY_COMPARE(list()->count(), 0);
    }
}

// A refused name is not typed again: Return leaves it in its row, the reason beside it in the list, which keeps its
// size, and the corrected name goes out.
void tst_EasyListEdit::refusedNameIsCorrectedInPlace()
{
    // Two rows at limit 5, so the typed row is index 2.
    make(1, 5, 2);
    // Kept to check that the list is back at this height at the end.
    const int listHeight = list()->height();
    QSignalSpy added(m_editor.get(), &EasyListEdit::newItem);
    QLineEdit *editor = startTyping();
    QVERIFY(editor);
    QTest::keyClicks(editor, QStringLiteral("bad..example"));
    QTest::keyClick(editor, Qt::Key_Return);
    QTRY_VERIFY(typingEditor() && typingEditor() != editor);
    editor = typingEditor();
    QCOMPARE(editor->text(), QStringLiteral("bad..example"));
    QVERIFY(editor->hasFocus());
    QCOMPARE(refusal(2), QStringLiteral("Each dot needs text on both sides."));
    // The refused row stays out of the count, and Add stays off while the row is being mended.
    QCOMPARE(counter(), QStringLiteral("2/5"));
    QVERIFY(!addButton()->isEnabled());
    // The row keeps one line, the text being corrected; the reason runs under the list.
    const QRect row = list()->visualItemRect(list()->item(2));
    QCOMPARE(row.height(), list()->visualItemRect(list()->item(0)).height());
    QCOMPARE(editor->geometry().top(), row.top());
    auto *reason = m_editor->findChild<QLabel *>(QStringLiteral("lblRefusal"));
    QVERIFY(reason->isVisible());
    QCOMPARE(reason->text(), refusal(2));
    QVERIFY(reason->y() > list()->geometry().bottom());

    // Home and then three Rights put the cursor after "bad", and Delete removes one of the two
    // dots: "bad..example" becomes "bad.example".
    QTest::keyClick(editor, Qt::Key_Home);
    for (int i = 0; i < 3; ++i)
        QTest::keyClick(editor, Qt::Key_Right);
    QTest::keyClick(editor, Qt::Key_Delete);
    QCOMPARE(editor->text(), QStringLiteral("bad.example"));
    QTest::keyClick(editor, Qt::Key_Return);
    QTRY_COMPARE(added.count(), 1);
    QCOMPARE(added.at(0).at(0).toString(), QStringLiteral("bad.example"));
    // A count back at 2 shows that the committed row has left.
    QTRY_COMPARE(list()->count(), 2);
    QTRY_VERIFY(addButton()->isEnabled());
    QVERIFY(!typingEditor());
    // A sent row takes its reason with it.
    QVERIFY(!reason->isVisible());
    QTRY_COMPARE(list()->height(), listHeight);
}

// Focus taken elsewhere leaves a refused name in its row; Add takes it up again, and its icon drops it.
void tst_EasyListEdit::refusedNameOutlivesFocusLoss()
{
    make(1, -1, 1);
    QLineEdit outside(m_editor.get());
    outside.move(0, 280);
    outside.show();
    // A single 312-letter label: the refusal quotes the whole-name limit of 253, not the label
    // limit of 63.
    const QString name = QString(312, QLatin1Char('a'));
    QLineEdit *editor = startTyping();
    QVERIFY(editor);
    editor->insert(name);
    outside.setFocus();
    // Losing focus closes the editor but keeps the row, its text and its reason.
    QTRY_VERIFY(!typingEditor());
    QCOMPARE(list()->count(), 2);
    QCOMPARE(list()->item(1)->text(), name);
    QCOMPARE(refusal(1), QStringLiteral("A name has at most 253 characters, not 312."));
    QVERIFY(outside.hasFocus());
    QTRY_VERIFY(addButton()->isEnabled());
    // Only the one real row is counted.
    QCOMPARE(counter(), QStringLiteral("1"));

    // Add reopens the refused row instead of adding another, so the count stays at 2.
    QTest::mouseClick(addButton(), Qt::LeftButton);
    QTRY_VERIFY(typingEditor());
    QCOMPARE(typingEditor()->text(), name);
    QCOMPARE(list()->count(), 2);
    outside.setFocus();
    QTRY_VERIFY(addButton()->isEnabled());
    QCOMPARE(list()->count(), 2);

    // The refused row's icon drops it without any edit.
    clickRow(1, QPoint(8, 8));
    QTRY_COMPARE(list()->count(), 1);
    QCOMPARE(list()->item(0)->text(), QStringLiteral("site-1.example"));
    QVERIFY(!typingEditor());
}

// A list at its plan's limit says why beside its counter, not only in the grey Add's tooltip.
void tst_EasyListEdit::limitReasonBesideCounter()
{
    make(1, 3, 2);
    auto *reason = m_editor->findChild<QLabel *>(QStringLiteral("lblLimit"));
    QVERIFY(reason);
    // Hidden below the limit, at 2 of 3.
    QVERIFY(reason->isHidden());
    m_editor->addItem(99, QStringLiteral("third.example"), true);
    QVERIFY(!addButton()->isEnabled());
    QTRY_VERIFY(reason->isVisible());
    // The number in the text is the limit, 3.
    QCOMPARE(reason->text(), QStringLiteral("The plan allows 3 entries in this list."));
    QCOMPARE(addButton()->toolTip(), reason->text());
    auto *counterLabel = m_editor->findChild<QLabel *>(QStringLiteral("lblCounter"));
    auto *title = m_editor->findChild<QLabel *>(QStringLiteral("lblTitle"));
    // Left of the counter, no lower than the title's top, and inside the editor.
    QVERIFY(reason->geometry().right() < counterLabel->geometry().left());
    QVERIFY(reason->geometry().bottom() <= title->geometry().top());
    QVERIFY(reason->geometry().left() >= 0);

    // Removing row 0 brings the list under the limit again.
    clickRow(0, QPoint(8, 8));
    QTRY_VERIFY(reason->isHidden());
    QVERIFY(addButton()->isEnabled());
}

void tst_EasyListEdit::emptyCommitDropsRow()
{
    make(0, -1, 1);
    QSignalSpy added(m_editor.get(), &EasyListEdit::newItem);
    QLineEdit *editor = startTyping();
    QVERIFY(editor);
    // Return on an empty row drops it and sends nothing.
    QTest::keyClick(editor, Qt::Key_Return);
    QTRY_COMPARE(list()->count(), 1);
    QTRY_VERIFY(addButton()->isEnabled());
    QCOMPARE(added.count(), 0);
}

void tst_EasyListEdit::escapeAbandonsRow()
{
    make(1, -1, 1);
    QSignalSpy added(m_editor.get(), &EasyListEdit::newItem);
    QLineEdit *editor = startTyping();
    QVERIFY(editor);
    QTest::keyClicks(editor, QStringLiteral("half"));
    // Escape drops the half-typed row and keeps the existing one.
    QTest::keyClick(editor, Qt::Key_Escape);
    QTRY_COMPARE(list()->count(), 1);
    QTRY_VERIFY(addButton()->isEnabled());
    QCOMPARE(list()->item(0)->text(), QStringLiteral("site-1.example"));
    QCOMPARE(added.count(), 0);
}

void tst_EasyListEdit::focusLossKeepsIncompleteRow()
{
    make(1, -1, 1);
    QLineEdit outside(m_editor.get());
    outside.show();
    QSignalSpy added(m_editor.get(), &EasyListEdit::newItem);
    QLineEdit *editor = startTyping();
    QVERIFY(editor);
    // The trailing dot leaves the name incomplete.
    QTest::keyClicks(editor, QStringLiteral("example."));
    outside.setFocus();
    // Not sent, and not lost: the half-typed name waits in its row to be finished.
    QTRY_VERIFY(!typingEditor());
    QCOMPARE(list()->count(), 2);
    QCOMPARE(list()->item(1)->text(), QStringLiteral("example."));
    // The kept row carries a refusal reason.
    QVERIFY(!refusal(1).isEmpty());
    QTRY_VERIFY(addButton()->isEnabled());
    QCOMPARE(added.count(), 0);
}

void tst_EasyListEdit::refillWhileTypingEndsTheEdit()
{
    make(1, 3, 1);
    QVERIFY(startTyping());
    QVERIFY(!addButton()->isEnabled());
    // The owner refills from the account: the typed row goes, and the limit rule decides.
    m_editor->clear(false);
    // Three refilled rows fill limit 3.
    for (int i = 1; i <= 3; ++i)
        m_editor->addItem(quint32(i), QStringLiteral("refilled-%1.example").arg(i), true);
    // The closed editor's deferred deletion and any queued work run here, so the count and the
    // button are read in a settled state.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    QCoreApplication::processEvents();
    QCOMPARE(list()->count(), 3);
    // The list is full, so Add stays off even though the edit has ended.
    QVERIFY(!addButton()->isEnabled());
    m_editor->clear(false);
    // Emptying the list turns Add on at once, without waiting for events.
    QVERIFY(addButton()->isEnabled());
}

void tst_EasyListEdit::aliasAsksInDialog()
{
    make(2, -1);
    QSignalSpy aliases(m_editor.get(), &EasyListEdit::newAlias);
    QTest::mouseClick(addButton(), Qt::LeftButton);
    // Kind 2 opens a QDialog child of the editor instead of an in-place row.
    auto *dialog = m_editor->findChild<QDialog *>();
    QVERIFY(dialog);
    QTRY_VERIFY(dialog->isVisible());
    auto *form = qobject_cast<QFormLayout *>(dialog->layout());
    QVERIFY(form);
    // Form row 0 is the address and row 1 the domain.
    qobject_cast<QLineEdit *>(form->itemAt(0, QFormLayout::FieldRole)->widget())->setText(QStringLiteral("10.0.0.1"));
    qobject_cast<QLineEdit *>(form->itemAt(1, QFormLayout::FieldRole)->widget())
        ->setText(QStringLiteral("router.example"));
    QPointer<QDialog> guard(dialog);
    dialog->accept();
    // accept() emits newAlias at once with the domain first and the address second, and adds no
    // row.
    QCOMPARE(aliases.count(), 1);
    QCOMPARE(aliases.at(0).at(0).toString(), QStringLiteral("router.example"));
    QCOMPARE(aliases.at(0).at(1).value<QHostAddress>(), QHostAddress(QStringLiteral("10.0.0.1")));
    QCOMPARE(list()->count(), 0);
    // The dialog is deleted once it closes, which the QPointer sees as null.
    QTRY_VERIFY(guard.isNull());

    // Cancelled: nothing reported, the dialog gone just the same.
    QTest::mouseClick(addButton(), Qt::LeftButton);
    guard = m_editor->findChild<QDialog *>();
    QVERIFY(guard);
    guard->reject();
    QTRY_VERIFY(guard.isNull());
    QCOMPARE(aliases.count(), 1);
}

void tst_EasyListEdit::doubleClickReportsId()
{
    make(1, -1, 2);
    QSignalSpy doubled(m_editor.get(), &EasyListEdit::doubleClicked);
    // On the text, with the pointer there: the click before the double click removes nothing.
    const QPoint at = list()->visualItemRect(list()->item(1)).topLeft() + QPoint(20, 8);
    QCursor::setPos(list()->viewport()->mapToGlobal(at));
    // A widget's double click in QTest is the second press alone.
    QTest::mouseClick(list()->viewport(), Qt::LeftButton, {}, at);
    QTest::mouseDClick(list()->viewport(), Qt::LeftButton, {}, at);
    QCOMPARE(doubled.count(), 1);
    // Row 1 has id 12.
    QCOMPARE(doubled.at(0).at(0).toUInt(), 12u);
}

void tst_EasyListEdit::loading()
{
    make(1, -1, 1);
    auto *animation = m_editor->findChild<QLabel *>(QStringLiteral("lblLoading"));
    QVERIFY(!animation->isVisible());
    m_editor->startLoading();
    // Loading shows a running animation, hides Add and disables the list; stopLoading undoes each
    // of these.
    QVERIFY(animation->isVisible());
    QVERIFY(animation->movie());
    QCOMPARE(animation->movie()->state(), QMovie::Running);
    QVERIFY(!addButton()->isVisible());
    QVERIFY(!list()->isEnabled());
    m_editor->stopLoading();
    QVERIFY(!animation->isVisible());
    QCOMPARE(animation->movie()->state(), QMovie::NotRunning);
    QVERIFY(addButton()->isVisible());
    QVERIFY(list()->isEnabled());
}

void tst_EasyListEdit::addButtonTakesNoFocus()
{
    make(1, -1);
    // A NoFocus button takes no focus when clicked, so clicking Add leaves focus where it was.
    QCOMPARE(addButton()->focusPolicy(), Qt::NoFocus);
}

QTEST_MAIN(tst_EasyListEdit)
#include "tst_easylistedit.moc"
