#include "plaintooltip.h"

#include <QTextDocument>

QString plainToolTip(const QString &text)
{
    // Text that does not look like markup is shown as it is; escaping it would show the entities instead.
    if (!Qt::mightBeRichText(text))
        return text;
    // One line as typed, spaces kept: a rich tooltip would otherwise wrap a long name at a width of its own.
    return QLatin1String("<p style=\"white-space:pre\">") + text.toHtmlEscaped() + QLatin1String("</p>");
}
