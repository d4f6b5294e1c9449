#include "profilecombobox.h"

#include "model/plaintooltip.h"

#include <QAbstractItemView>
#include <QEvent>
#include <QScreen>
#include <QScrollBar>
#include <QStyle>
#include <QStyleOptionComboBox>

ProfileComboBox::ProfileComboBox(QWidget *parent)
    : QComboBox(parent)
{
    connect(this, &QComboBox::currentIndexChanged, this, &ProfileComboBox::updateToolTip);
}

void ProfileComboBox::addProfile(const QString &name, quint32 id)
{
    addItem(name, QVariant::fromValue<uint>(id));
    setItemData(count() - 1, plainToolTip(name), Qt::ToolTipRole);
}

QString ProfileComboBox::shownText() const
{
    QStyleOptionComboBox option;
    initStyleOption(&option);
    return option.currentText;
}

void ProfileComboBox::initStyleOption(QStyleOptionComboBox *option) const
{
    QComboBox::initStyleOption(option);
    const QRect field = style()->subControlRect(QStyle::CC_ComboBox, option, QStyle::SC_ComboBoxEditField, this);
    // The label is drawn a pixel in from each side of the field.
    option->currentText = option->fontMetrics.elidedText(option->currentText, Qt::ElideRight, field.width() - 4);
}

bool ProfileComboBox::event(QEvent *event)
{
    // A refill with the box's signals blocked changes the current name unannounced.
    if (event->type() == QEvent::ToolTip)
        updateToolTip();
    return QComboBox::event(event);
}

void ProfileComboBox::resizeEvent(QResizeEvent *event)
{
    QComboBox::resizeEvent(event);
    updateToolTip();
}

void ProfileComboBox::updateToolTip()
{
    const QString shown = shownText();
    setToolTip(shown == currentText() ? QString() : plainToolTip(currentText()));
}

void ProfileComboBox::showPopup()
{
    QAbstractItemView *list = view();
    const QRect screen = this->screen()->availableGeometry();
    const int frame = 2 * list->frameWidth() + list->verticalScrollBar()->sizeHint().width();
    list->setMinimumWidth(qMin(list->sizeHintForColumn(0) + frame, screen.width()));
    QComboBox::showPopup();
    // A list wider than the box grows to the right, and never off the screen.
    QWidget *popup = list->window();
    if (popup->geometry().right() > screen.right())
        popup->move(qMax(screen.left(), screen.right() - popup->width() + 1), popup->y());
}
