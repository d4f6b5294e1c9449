#ifndef VELMOR_CONSOLE_ERRORTEXT_H
#define VELMOR_CONSOLE_ERRORTEXT_H

#include <QString>

namespace Velmor {
class Error;
}

// The user's words for the error codes the service and the IPC link report, translated in the context
// "QObject"; empty for a code the desktop does not know.
QString errorCodeText(quint32 code);

// The code's text and the error's message, joined with ": " when both are there.
QString errorText(const Velmor::Error &error);

// Whether the service, whose saved password the account refused with this error, still filters with the profile
// it kept.
bool filtersWithKeptProfile(const Velmor::Error &error);

// The account refused the password the service keeps, whether filtering goes on meanwhile, and what to do: settings
// names the place to sign in again, a link where the text is rich.
QString refusedPasswordText(const QString &settings, bool filtering);

// Why this computer is not identified and what the user can do about it, then the code's text and the service's
// message as details: never only the error's name, and never empty.
QString identificationErrorText(const Velmor::Error &error);

#endif // VELMOR_CONSOLE_ERRORTEXT_H
