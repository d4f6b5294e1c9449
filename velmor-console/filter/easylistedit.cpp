#include "easylistedit.h"

#include "actionitemdelegeate.h"
#include "actionwidgetitem.h"
#include "adddialog.h"
#include "domainpattern.h"
#include "refusalhint.h"
#include "ui_domainsedit.h"

#include <QAction>
#include <QApplication>
#include <QCursor>
#include <QLabel>
#include <QMovie>

namespace {

const char titleStyle[] = "background: qlineargradient(x1: 0, y1: 0, x2: 0, y2: 1,stop: 0 %1, stop: 1.0 #FFFFFF);"
                          "border-top-left-radius: 10px;border-top-right-radius: 10px;border: 1px solid darkgray;"
                          "border-width: 1px 1px 0px 1px;";

// The remove icon, 16 logical pixels square, drawn from as many device pixels as the screen has.
QPixmap removeIcon()
{
    const qreal ratio = qApp->devicePixelRatio();
    QPixmap icon = QPixmap(QStringLiteral(":/icons/check_off"))
                       .scaled(QSize(16, 16) * ratio, Qt::KeepAspectRatio, Qt::SmoothTransformation);
    icon.setDevicePixelRatio(ratio);
    return icon;
}

} // namespace

EasyListEdit::EasyListEdit(const QString &title, int kind, const QColor &colour, int limit, QWidget *parent)
    : QWidget(parent)
    , ui(new Ui::DomainsEdit)
    , m_kind(kind)
    , m_limit(limit)
    , m_loading(new QMovie(QStringLiteral(":/icons/loading.gif"), QByteArray(), this))
    , m_clearAction(new QAction(QIcon(QStringLiteral(":/icons/status-error")), tr("Clear list"), this))
    , m_limitReason(new QLabel(this))
    , m_refusal(newRefusalHint(QStringLiteral("lblRefusal"), this))
    , m_delegate(new ActionItemDelegeate(kind, removeIcon()))
    , m_abandoned(false)
    , m_typeOn(false)
{
    ui->setupUi(this);
    // Owned here and deleted after the list that uses it.
    m_delegate->setParent(this);
    ui->lblLoading->hide();
    ui->lblLoading->setMovie(m_loading);
    m_limitReason->setObjectName(QStringLiteral("lblLimit"));
    m_limitReason->setTextFormat(Qt::PlainText);
    m_limitReason->setWordWrap(true);
    QFont small = ui->lblCounter->font();
    small.setBold(false);
    m_limitReason->setFont(small);
    m_limitReason->setStyleSheet(ui->lblCounter->styleSheet());
    m_limitReason->setContentsMargins(0, 0, 6, 0);
    m_limitReason->setAlignment(Qt::AlignRight | Qt::AlignBottom);
    // Its room is kept while hidden, so that lists side by side start at the same height, full or not.
    QSizePolicy policy(QSizePolicy::Expanding, QSizePolicy::Preferred);
    policy.setRetainSizeWhenHidden(m_limit >= 0);
    m_limitReason->setSizePolicy(policy);
    if (m_limit >= 0)
        m_limitReason->setText(tr("The plan allows %n entries in this list.", nullptr, m_limit));
    m_limitReason->hide();
    ui->horizontalLayout->insertWidget(ui->horizontalLayout->indexOf(ui->lblCounter), m_limitReason);
    // A refused name's reason runs under the list, across its width, where it hides no entry; the list's own font
    // less a point keeps the reasons to two lines.
    QFont reasonFont = ui->lstDomains->font();
    reasonFont.setPointSizeF(reasonFont.pointSizeF() - 1);
    m_refusal->setFont(reasonFont);
    m_refusal->setContentsMargins(2, 3, 2, 0);
    ui->verticalLayout->insertWidget(ui->verticalLayout->indexOf(ui->lstDomains) + 1, m_refusal);
    // Rows are typed only where the editor opens them: a double click reports the row instead.
    ui->lstDomains->setEditTriggers(QAbstractItemView::NoEditTriggers);
    ui->lblTitle->setText(title);
    ui->lblTitle->setStyleSheet(
        QString::fromLatin1(titleStyle).arg(colour.isValid() ? colour.name() : QStringLiteral("#A1A1FF")));

    // The view connects its own commitData first, so the typed text is in the row when editor_commitData runs.
    ui->lstDomains->setItemDelegate(m_delegate);
    connect(m_delegate, &QAbstractItemDelegate::commitData, this, &EasyListEdit::editor_commitData);
    connect(m_delegate, &QAbstractItemDelegate::closeEditor, this, &EasyListEdit::editor_closeEditor);
    ui->lstDomains->setContextMenuPolicy(Qt::ActionsContextMenu);
    ui->lstDomains->addAction(m_clearAction);

    connect(ui->lstDomains, &QListWidget::itemClicked, this, &EasyListEdit::itemClicked);
    connect(ui->lstDomains, &QListWidget::itemDoubleClicked, this, &EasyListEdit::itemDoubleClicked);
    connect(ui->lstDomains, &QListWidget::itemChanged, this, &EasyListEdit::itemChanged);
    connect(m_clearAction, &QAction::triggered, this, &EasyListEdit::clearTriggered);
    connect(m_clearAction, &QAction::triggered, this, &EasyListEdit::cleared);
    updateCounter();
    updateAddButton();
}

EasyListEdit::~EasyListEdit()
{
    // Qt takes the children down after this: a focused editor then commits, a list reports its rows. None of it
    // may reach an editor that is gone.
    const QList<QObject *> descendants = findChildren<QObject *>();
    for (QObject *object : descendants)
        disconnect(object, nullptr, this, nullptr);
    m_editor = nullptr;
    delete ui;
}

void EasyListEdit::addItem(quint32 id, const QString &text, bool deletable)
{
    appendItem(new ActionWidgetItem(id, text, QHostAddress(), deletable));
}

void EasyListEdit::addAliasItem(quint32 id, const QString &domain, const QHostAddress &address, bool deletable)
{
    appendItem(new ActionWidgetItem(id, domain, address, deletable));
}

void EasyListEdit::appendItem(ActionWidgetItem *item)
{
    ui->lstDomains->addItem(item);
    updateAddButton();
    updateCounter();
}

void EasyListEdit::startLoading()
{
    ui->lblLoading->show();
    ui->btnAdd->hide();
    ui->lstDomains->setEnabled(false);
    m_loading->start();
}

void EasyListEdit::stopLoading()
{
    ui->lblLoading->hide();
    ui->btnAdd->show();
    ui->lstDomains->setEnabled(true);
    m_loading->stop();
}

void EasyListEdit::updateCounter()
{
    const int rows = entryCount();
    ui->lblCounter->setText(m_limit < 0 ? QString::number(rows) : QStringLiteral("%1/%2").arg(rows).arg(m_limit));
}

void EasyListEdit::clear(bool onlyDeletable)
{
    // A refill while a new row is typed ends that edit: the row goes, and Add comes back before the limit rule.
    if (ActionWidgetItem *typed = typedRow()) {
        stopWatchingEditor();
        delete typed;
    }
    int row = 0;
    while (row < ui->lstDomains->count()) {
        auto *item = static_cast<ActionWidgetItem *>(ui->lstDomains->item(row));
        if (onlyDeletable && !item->isDeletable())
            ++row;
        else
            delete item;
    }
    updateAddButton();
    updateCounter();
}

void EasyListEdit::clear()
{
    clear(false);
}

void EasyListEdit::clearTriggered()
{
    clear(true);
}

void EasyListEdit::itemClicked(QListWidgetItem *item)
{
    auto *row = static_cast<ActionWidgetItem *>(item);
    if (!row || !row->isDeletable())
        return;
    const QRect rect = ui->lstDomains->visualItemRect(item);
    const QPoint cursor = ui->lstDomains->viewport()->mapFromGlobal(QCursor::pos());
    const bool onIcon = m_delegate->iconRect(rect).contains(cursor);
    // The typed row is no entry of the account yet: its icon drops a refused name, its text takes it up again.
    if (row == typedRow()) {
        if (m_editor)
            return;
        if (onIcon) {
            delete row;
            updateAddButton();
        } else {
            editRow(row);
        }
        return;
    }
    if (!onIcon)
        return;
    const quint32 id = row->id();
    delete row;
    QPointer<EasyListEdit> guard(this);
    Q_EMIT itemRemoved(id);
    if (!guard)
        return;
    updateAddButton();
    updateCounter();
}

void EasyListEdit::itemDoubleClicked(QListWidgetItem *item)
{
    Q_EMIT doubleClicked(static_cast<ActionWidgetItem *>(item)->id());
}

void EasyListEdit::on_btnAdd_clicked()
{
    if (m_kind == AliasList) {
        // Not exec(): the owner may close under the dialog, which then goes with this editor, and nothing runs
        // after it.
        auto *dialog = new AddDialog(this, m_kind);
        dialog->setAttribute(Qt::WA_DeleteOnClose);
        connect(
            dialog, &QDialog::accepted, this, [this, dialog] { Q_EMIT newAlias(dialog->domain(), dialog->address()); });
        dialog->open();
        return;
    }

    // A refused name left in the list is taken up again rather than typed anew.
    ActionWidgetItem *row = typedRow();
    if (!row) {
        row = new ActionWidgetItem(0, QString(), QHostAddress(), true);
        row->setFlags(row->flags() | Qt::ItemIsEditable);
        ui->lstDomains->addItem(row);
    }
    editRow(row);
}

void EasyListEdit::editRow(ActionWidgetItem *row)
{
    QWidget *before = m_delegate->currentEditor();
    ui->lstDomains->editItem(row);
    QWidget *editor = m_delegate->currentEditor();
    if (!editor || editor == before) {
        if (row->text().isEmpty())
            delete row;
        updateAddButton();
        return;
    }
    m_abandoned = false;
    ui->btnAdd->setEnabled(false);
    ui->lstDomains->scrollToItem(row);
    watchEditor(editor);
}

void EasyListEdit::editor_commitData(QWidget *w)
{
    Q_UNUSED(w)
    // The typed row, taken or empty, goes when its editor does (typingEnded): the view still holds the editor
    // for that row until it has closed it. It counts no more against the limit.
    ui->btnAdd->setEnabled(!isFull());
}

void EasyListEdit::editor_closeEditor(QWidget *editor, QAbstractItemDelegate::EndEditHint hint)
{
    // The view has let the editor go by now; it is deleted later, and the row is decided at once.
    if (!editor || editor != m_editor)
        return;
    m_abandoned = hint == QAbstractItemDelegate::RevertModelCache;
    // Return submits; a click elsewhere, in the list too, takes the focus first and closes the editor without a hint.
    m_typeOn = hint == QAbstractItemDelegate::SubmitModelCache;
    stopWatchingEditor();
    typingEnded();
}

void EasyListEdit::itemChanged(QListWidgetItem *item)
{
    auto *row = static_cast<ActionWidgetItem *>(item);
    if (row != typedRow())
        return;
    const QString text = row->text();
    if (m_kind != DomainList) {
        Q_EMIT newItem(text);
        return;
    }
    // A view commits its editor unchecked when the current row changes: a half-typed domain is not sent. Nor is a
    // name DNS cannot hold, which could never match; the rest goes in its ASCII form.
    QString problem;
    const QString name = asciiDomain(text, &problem);
    if (name.isEmpty() && text.trimmed().isEmpty())
        problem.clear();
    {
        // The reason is the row's, not a new text of it.
        const QSignalBlocker blocker(ui->lstDomains);
        row->setData(ActionWidgetItem::RefusalRole, problem);
    }
    updateRefusal();
    if (!name.isEmpty())
        Q_EMIT newItem(name);
}

ActionWidgetItem *EasyListEdit::typedRow() const
{
    for (int i = ui->lstDomains->count() - 1; i >= 0; --i) {
        auto *row = static_cast<ActionWidgetItem *>(ui->lstDomains->item(i));
        if (row->id() == 0 && (row->flags() & Qt::ItemIsEditable))
            return row;
    }
    return nullptr;
}

int EasyListEdit::entryCount() const
{
    return ui->lstDomains->count() - (typedRow() ? 1 : 0);
}

bool EasyListEdit::isFull() const
{
    return m_limit >= 0 && entryCount() >= m_limit;
}

void EasyListEdit::updateAddButton()
{
    const bool full = isFull();
    ui->btnAdd->setEnabled(!full && !m_editor);
    ui->btnAdd->setToolTip(full ? m_limitReason->text() : QString());
    m_limitReason->setVisible(full);
    // Every change of the rows comes by here: the typed row may have gone, and its reason with it.
    updateRefusal();
}

void EasyListEdit::updateRefusal()
{
    const ActionWidgetItem *row = typedRow();
    const QString reason = row ? row->data(ActionWidgetItem::RefusalRole).toString() : QString();
    m_refusal->setText(reason);
    m_refusal->setVisible(!reason.isEmpty());
}

void EasyListEdit::watchEditor(QWidget *editor)
{
    stopWatchingEditor();
    m_editor = editor;
    connect(editor, &QObject::destroyed, this, &EasyListEdit::typingEnded);
}

void EasyListEdit::stopWatchingEditor()
{
    if (m_editor)
        disconnect(m_editor, nullptr, this, nullptr);
    m_editor = nullptr;
}

void EasyListEdit::typingEnded()
{
    m_editor = nullptr;
    const bool typeOn = m_typeOn;
    m_typeOn = false;
    ActionWidgetItem *row = typedRow();
    if (row && (m_abandoned || row->data(ActionWidgetItem::RefusalRole).toString().isEmpty())) {
        delete row;
        row = nullptr;
    }
    updateAddButton();
    // Return on a refused name goes on with it: the text is there to be corrected. A click elsewhere leaves the row,
    // which a click on it or Add takes up again; an editor opened meanwhile would take the click's release, and a
    // click on another row's remove icon would do nothing.
    if (row && typeOn && ui->lstDomains->hasFocus()) {
        QMetaObject::invokeMethod(
            this,
            [this] {
                ActionWidgetItem *refused = typedRow();
                if (refused && !m_editor)
                    editRow(refused);
            },
            Qt::QueuedConnection);
    }
}
