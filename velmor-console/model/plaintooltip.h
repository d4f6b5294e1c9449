#ifndef VELMOR_CONSOLE_PLAINTOOLTIP_H
#define VELMOR_CONSOLE_PLAINTOOLTIP_H

#include <QString>

// The text as a tooltip shows it literally, in the tooltip's own font: a tooltip takes text that looks like markup
// for markup, and the account's names, entries and messages are whatever their authors typed.
QString plainToolTip(const QString &text);

// The text as a desktop notification's body shows it literally: notification services read every body as markup,
// whether it looks like markup or not, and the service's messages and the names typed are whatever their authors wrote.
QString plainNotificationText(const QString &text);

#endif // VELMOR_CONSOLE_PLAINTOOLTIP_H
