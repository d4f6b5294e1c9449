/*
 * Turns the service's error codes and messages into the user's sentences. errorCodeText maps a
 * known code to a phrase that QT_TRANSLATE_NOOP only marks for extraction, translated in the
 * context "QObject" when it is returned; errorText joins that phrase with the error's message.
 * identificationErrorText builds a whole paragraph on top of both, and for a refused password
 * hands over to refusedPasswordText, whose clause about filtering comes from
 * filtersWithKeptProfile reading the service's message.
 */
#include "errortext.h"

#include "velmorwire/error.h"

#include <QCoreApplication>

QString errorCodeText(quint32 code)
{
    // Stays null only on the default branch, which returns before translate, so translate always
    // receives one of the literals below.
    const char *text = nullptr;
    switch (code) {
    case Velmor::Error::GeneralFailure:
        text = QT_TRANSLATE_NOOP("QObject", "Generic error");
        break;
    case Velmor::Error::Timeout:
        text = QT_TRANSLATE_NOOP("QObject", "Network timeout");
        break;
    case Velmor::Error::NotConnected:
        text = QT_TRANSLATE_NOOP("QObject", "System service disconnected");
        break;
    case Velmor::Error::NoDhcpServers:
        text = QT_TRANSLATE_NOOP("QObject", "No original DNS addresses");
        break;
    case Velmor::Error::AccessDenied:
        text = QT_TRANSLATE_NOOP("QObject", "Failed to set DNS server addresses");
        break;
    case Velmor::Error::AdapterListUnavailable:
        text = QT_TRANSLATE_NOOP("QObject", "Failed to update connections info");
        break;
    case Velmor::Error::AuthenticationFailed:
        text = QT_TRANSLATE_NOOP("QObject", "Invalid login or password");
        break;
    case Velmor::Error::NetworkFailure:
        text = QT_TRANSLATE_NOOP("QObject", "Failed to connect to cabinet");
        break;
    case Velmor::Error::AddressRefused:
        text = QT_TRANSLATE_NOOP("QObject", "IP address is inaccessible");
        break;
    // An unknown code gives an empty string, which errorText and identificationErrorText treat as
    // no code text at all.
    default:
        return QString();
    }
    return QCoreApplication::translate("QObject", text);
}

QString errorText(const Velmor::Error &error)
{
    // Code AuthenticationFailed with message "x" gives "Invalid login or password: x"; an unknown
    // code with "x" gives "x"; an unknown code with an empty message gives an empty string.
    const QString codeText = errorCodeText(error.code());
    const QString message = error.message();
    if (message.isEmpty())
        return codeText;
    if (codeText.isEmpty())
        return message;
    return codeText + QLatin1String(": ") + message;
}

// The match is exact and case-sensitive, so any other wording of the message yields false and the
// text says filtering is off.
bool filtersWithKeptProfile(const Velmor::Error &error)
{
    // Only the service knows whether it still filters with the profile it kept (none kept by an older version, a
    // kept file it could not read, filtering switched off and on, IP mode): its message says so, in these words.
    return error.code() == Velmor::Error::AuthenticationFailed
        && error.message().contains(QLatin1String("filtering goes on with the last settings"));
}

QString refusedPasswordText(const QString &settings, bool filtering)
{
    // Each case is a whole sentence with its own %1, so a translation can place the settings name
    // where its language needs it.
    if (filtering)
        return QCoreApplication::translate("QObject",
            "The account did not accept the saved password. Sign in again in %1; filtering goes on with the last "
            "settings.")
            .arg(settings);
    return QCoreApplication::translate(
        "QObject", "The account did not accept the saved password. Filtering is off until you sign in again in %1.")
        .arg(settings);
}

QString identificationErrorText(const Velmor::Error &error)
{
    // The account's own words for a refused password say nothing the sentence does not.
    if (error.code() == Velmor::Error::AuthenticationFailed)
        return refusedPasswordText(
            QCoreApplication::translate("QObject", "Authentication settings"), filtersWithKeptProfile(error));
    // NetworkFailure and Timeout share one sentence because the service retries both by itself.
    QString text;
    switch (error.code()) {
    case Velmor::Error::NetworkFailure:
    case Velmor::Error::Timeout:
        text = QCoreApplication::translate("QObject",
            "The account service could not be reached. The service tries again by itself; check the internet "
            "connection if this lasts.");
        break;
    case Velmor::Error::AddressRefused:
        text = QCoreApplication::translate("QObject",
            "The account service did not accept the IP address of this computer. Check the networks of your account "
            "on the web site or contact technical support.");
        break;
    default:
        text = QCoreApplication::translate("QObject",
            "This computer could not be identified on the service. Check your settings or contact technical "
            "support.");
        break;
    }
    // AddressRefused with an empty message adds "Details: IP address is inaccessible"; an unknown
    // code with an empty message adds nothing, and the chosen sentence keeps the text from being
    // empty.
    const QString details = errorText(error);
    if (!details.isEmpty())
        text += QLatin1String("\n\n") + QCoreApplication::translate("QObject", "Details: %1").arg(details);
    return text;
}
