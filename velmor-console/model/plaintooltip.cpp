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

QString plainNotificationText(const QString &text)
{
    // Only what markup reads in a body's text: quotes stay as they are.
    QString body = text;
    body.replace(QLatin1Char('&'), QLatin1String("&amp;"));
    body.replace(QLatin1Char('<'), QLatin1String("&lt;"));
    body.replace(QLatin1Char('>'), QLatin1String("&gt;"));
    return body;
}
