/*
 * Creates the label that explains a refused entry: hidden, word-wrapped plain text, coloured
 * through a style sheet from refusalColour.
 */
#include "refusalhint.h"

#include <QColor>
#include <QLabel>

QLabel *newRefusalHint(const QString &objectName, QWidget *parent)
{
    auto *hint = new QLabel(parent);
    hint->setObjectName(objectName);
    hint->setTextFormat(Qt::PlainText);
    hint->setWordWrap(true);
    hint->setStyleSheet(QStringLiteral("color:%1;").arg(refusalColour().name()));
    hint->hide();
    return hint;
}

QColor refusalColour()
{
    return QColor(0xcc, 0, 0);
}
