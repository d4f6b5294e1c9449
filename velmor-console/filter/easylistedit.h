#ifndef VELMOR_CONSOLE_EASYLISTEDIT_H
#define VELMOR_CONSOLE_EASYLISTEDIT_H

#include "listkind.h"

#include <QAbstractItemDelegate>
#include <QColor>
#include <QHostAddress>
#include <QPointer>
#include <QWidget>

class ActionItemDelegeate;
class ActionWidgetItem;
class QAction;
class QLabel;
class QListWidgetItem;
class QMovie;

namespace Ui {
class DomainsEdit;
}

// A titled list of the filter settings: a row counter with the list's limit (and why Add is grey at it), a remove
// icon on the rows the user may delete, an Add button and "Clear list". It never talks to the account: it reports
// what the user asked for, drops its own row at once, and is refilled by its owner when the account's list
// changes. A typed name it refuses stays in its row, to be corrected or removed, with the reason under the list.
class EasyListEdit : public QWidget
{
    Q_OBJECT

public:
    // limit: the most rows allowed, -1 for no limit. An invalid colour gives the title the default blue.
    EasyListEdit(const QString &title, int kind, const QColor &colour, int limit, QWidget *parent = nullptr);
    ~EasyListEdit() override;

    void addItem(quint32 id, const QString &text, bool deletable);
    void addAliasItem(quint32 id, const QString &domain, const QHostAddress &address, bool deletable);
    // Takes ownership.
    void appendItem(ActionWidgetItem *item);
    void startLoading();
    void stopLoading();
    void updateCounter();

public Q_SLOTS:
    void clear(bool onlyDeletable);
    void clear();

Q_SIGNALS:
    void itemRemoved(quint32 id);
    void newItem(const QString &domain);
    void newAlias(const QString &domain, const QHostAddress &ip);
    void cleared();
    void doubleClicked(quint32 id);

private Q_SLOTS:
    void clearTriggered();
    void itemClicked(QListWidgetItem *item);
    void itemDoubleClicked(QListWidgetItem *item);
    void on_btnAdd_clicked();
    void editor_commitData(QWidget *w);
    void itemChanged(QListWidgetItem *item);

private:
    Q_DISABLE_COPY(EasyListEdit)

    // The row the user is typing or left refused (id 0), or null.
    ActionWidgetItem *typedRow() const;
    // The rows of the account's list, without the typed one.
    int entryCount() const;
    bool isFull() const;
    // Opens the in-place editor on the typed row; a row that gets none and holds nothing goes.
    void editRow(ActionWidgetItem *row);
    // Add is offered while the list has room and no row is being typed; a full list says why not.
    void updateAddButton();
    // The reason the typed row was refused, under the list, while there is one.
    void updateRefusal();
    void editor_closeEditor(QWidget *editor, QAbstractItemDelegate::EndEditHint hint);
    void watchEditor(QWidget *editor);
    void stopWatchingEditor();
    // However the in-place edit ended, a row left behind was not taken, unless it holds a refused name.
    void typingEnded();

    Ui::DomainsEdit *ui;
    int m_kind;
    int m_limit;
    QMovie *m_loading;
    QAction *m_clearAction;
    // Beside the counter: why a full list takes no more.
    QLabel *m_limitReason;
    // Under the list: why the typed name was not taken.
    QLabel *m_refusal;
    ActionItemDelegeate *m_delegate;
    // The in-place editor being watched for its end, whichever way the edit ends.
    QPointer<QWidget> m_editor;
    // The edit being watched ended with Escape: its text is dropped, refused or not.
    bool m_abandoned;
    // The edit being watched ended with Return: a refused name is typed on at once.
    bool m_typeOn;
};

#endif // VELMOR_CONSOLE_EASYLISTEDIT_H
