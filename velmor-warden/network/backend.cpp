/*
 * Forwards each request to a BackendImpl it creates as its child. Between start() and stop() it
 * turns the server's activeProxyChanged() into a Proxy apply with a cleared error. It keeps the
 * protected-networks setting in step with protection changes, whether they come from the
 * implementation's runs or from setNetworkProtection().
 */
#include "backend.h"

#include "backendimpl.h"

#include "base/serverstate.h"
#include "base/servicesettings.h"

namespace Velmor {

Backend::Backend(ServerState *server)
    : QObject(server)
    , m_server(server)
    , impl(new Private::BackendImpl(server, this))
{
    connect(impl, &Private::BackendImplBase::configurationChanged, this, &Backend::configurationChanged);
    // Runs of the implementation report each adapter they switch; routed through here, the setting
    // follows what the run did.
    connect(impl, &Private::BackendImplBase::protectionChanged, this, &Backend::rememberNetworkProtection);
}

// impl is a QObject child of this object and is deleted with it.
Backend::~Backend() = default;

Error Backend::lastError() const
{
    return impl->lastError();
}

bool Backend::start()
{
    impl->unsetError();
    // UniqueConnection: a second start() without stop() would otherwise apply each proxy change
    // twice.
    if (m_server)
        connect(m_server, &ServerState::activeProxyChanged, this, &Backend::server_activeProxyChanged,
            Qt::UniqueConnection);
    return impl->start();
}

bool Backend::stop()
{
    if (m_server)
        disconnect(m_server, nullptr, this, nullptr);
    return impl->stop();
}

void Backend::server_activeProxyChanged()
{
    impl->unsetError();
    impl->apply({ Private::BackendImplBase::Change::Proxy });
}

void Backend::rememberNetworkProtection(const QString &networkId, bool state)
{
    ServiceSettings settings;
    QStringList list = settings.protectedNetworks();
    // Already listed and turned on: no write and no signal.
    if (state) {
        if (list.contains(networkId))
            return;
        list.append(networkId);
    } else {
        if (!list.contains(networkId))
            return;
        list.removeAll(networkId);
    }
    settings.setProtectedNetworks(list);
    Q_EMIT protectionChanged(networkId, state);
}

bool Backend::setNetworkProtection(const QString &id, bool on)
{
    // Switched wherever the server points protected connections now: the proxy, or the resolver itself while the
    // proxy waits for its address. Without an active address only the choice is remembered.
    if (!impl->setProtection(id, on))
        return false;
    // Reached only when impl succeeded, so a refused switch leaves the setting unchanged.
    rememberNetworkProtection(id, on);
    return true;
}

QList<Network> Backend::networks()
{
    return impl->networks();
}

QString Backend::defaultRouteId() const
{
    return impl->defaultRouteId();
}

bool Backend::setOriginalDns(const QString &id, const HostList &servers)
{
    return impl->setOriginalDns(id, servers);
}

HostList Backend::originalDns(const QString &id) const
{
    return impl->originalDns(id);
}

} // namespace Velmor
