#ifndef VELMOR_CONSOLE_PROGRAMVERSION_H
#define VELMOR_CONSOLE_PROGRAMVERSION_H

#include <QString>

// The desktop program's version, as the help page shows it and the updater compares it: the product version the
// build hands to both programs.
constexpr char programVersion[] = VELMOR_VERSION;

// A version as the help page shows it: one without any "." gets ".0", so it never reads as a bare number.
QString displayedVersion(const QString &version);

#endif // VELMOR_CONSOLE_PROGRAMVERSION_H
