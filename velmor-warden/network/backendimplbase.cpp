/*
 * Default implementation whose operations change nothing: they answer success or empty values, and
 * the only state it keeps is the last error, which subclasses set through setLastError().
 */
#include "backendimplbase.h"

namespace Velmor {
namespace Private {

BackendImplBase::BackendImplBase(QObject *parent)
    : QObject(parent)
{ }

BackendImplBase::~BackendImplBase() = default;

bool BackendImplBase::start()
{
    return true;
}

bool BackendImplBase::stop()
{
    return true;
}

QList<Network> BackendImplBase::networks()
{
    return QList<Network>();
}

bool BackendImplBase::setOriginalDns(const QString &id, const HostList &servers)
{
    Q_UNUSED(id);
    Q_UNUSED(servers);
    return true;
}

HostList BackendImplBase::originalDns(const QString &id) const
{
    Q_UNUSED(id);
    return HostList();
}

bool BackendImplBase::setProtection(const QString &id, bool on)
{
    Q_UNUSED(id);
    Q_UNUSED(on);
    setLastError(Error(Error::NotSupported, QStringLiteral("setProtection is not supported by backend")));
    return true;
}

bool BackendImplBase::apply(const Change &change)
{
    Q_UNUSED(change);
    return true;
}

QString BackendImplBase::defaultRouteId() const
{
    return QString();
}

void BackendImplBase::setLastError(const Error &error)
{
    // Replaces any earlier reason; only the latest failure is kept.
    m_lastError = error;
}

void BackendImplBase::unsetError()
{
    // A default-constructed Error is what lastError() returns until the next failure.
    m_lastError = Error();
}

} // namespace Private
} // namespace Velmor
