#include "backendimpl.h"

#include "networkinterface.h"
#include "networklog.h"

#include "base/hostlisttext.h"
#include "base/serverstate.h"
#include "base/servicesettings.h"

namespace Velmor {
namespace Private {

namespace {

QString addressText(const QHostAddress &address)
{
    return address.isNull() ? QStringLiteral("none") : address.toString();
}

} // namespace

bool BackendImpl::apply(const Change &change)
{
    const QHostAddress active = m_server ? m_server->activeProxyAddress() : QHostAddress();
    switch (change.kind) {
    case Change::Proxy:
        if (!active.isNull() && active == m_applied)
            return true;
        qCDebug(lcNetworkApply, "apply (proxy) %s", qUtf8Printable(addressText(active)));
        return applyTo(active);
    case Change::Adapters:
        return rebuild(active);
    case Change::Protection:
        // Nothing filters: the choice alone is remembered, and the next run with an active address acts on it.
        if (active.isNull())
            return true;
        if (dirty && !rebuild(active))
            return false;
        return switchProtection(change.id, change.on, active);
    }
    return false;
}

bool BackendImpl::rebuild(const QHostAddress &active)
{
    Error reason;
    if (!invalidate(&reason)) {
        // Still dirty: the next refresh tries again.
        setLastError(reason);
        return false;
    }
    dirty = false;
    readDefaultRoute();
    qCDebug(lcNetworkApply, "apply (adapters) %s", qUtf8Printable(addressText(active)));
    return applyTo(active);
}

bool BackendImpl::switchProtection(const QString &id, bool on, const QHostAddress &active)
{
    NetworkInterface *target = knownAdapter(id);
    if (!target)
        return false;
    qCDebug(lcNetworkApply, "apply (protection %s %s) %s", qUtf8Printable(id), on ? "on" : "off",
        qUtf8Printable(addressText(active)));
    const bool ok = target->setProtected(on, active);
    if (!ok)
        setLastError(target->lastError());
    return ok;
}

// Every adapter is visited whatever fails on the way, so one refused write leaves no other adapter on an address
// of this service. The last failure stays in the last error.
bool BackendImpl::applyTo(const QHostAddress &active)
{
    const ServiceSettings settings;
    const QStringList protectedIds = settings.protectedNetworks();
    const HostList fallback = settings.fallbackDns();

    bool ok = true;
    auto fail = [this, &ok](const NetworkInterface *adapter) {
        setLastError(adapter->lastError());
        ok = false;
    };
    const QList<NetworkInterface *> list = adapters;
    for (NetworkInterface *adapter : list) {
        const QHostAddress first = adapter->currentNameServers().value(0);
        const bool ours = adapter->isOurs(first);
        const QString id = adapter->id();

        if (active.isNull()) {
            // Nothing filters: every adapter on an address of this service gets its own servers back.
            if (ours && !adapter->restore(fallback))
                fail(adapter);
            continue;
        }

        const bool isProtected = protectedIds.contains(id);
        if (!ours) {
            if (!isProtected)
                continue;
            adapter->saveOriginalDns();
            if (adapter->pointAt(active)) {
                Q_EMIT protectionChanged(id, true);
            } else {
                // Reported as unprotected; the run goes on and does not fail for it.
                setLastError(adapter->lastError());
                Q_EMIT protectionChanged(id, false);
            }
            continue;
        }
        if (isProtected) {
            if (first != active && !adapter->pointAt(active))
                fail(adapter);
            continue;
        }
        // On an address of this service without being protected: it gets its own servers back.
        if (adapter->originalDns().isEmpty() && !adapter->hasDhcpServers()) {
            // Nothing to give back: it stays filtered, now on the active address, and counts as protected.
            if (first != active && !adapter->pointAt(active))
                setLastError(adapter->lastError());
            Q_EMIT protectionChanged(id, true);
            continue;
        }
        if (!adapter->restore(fallback)) {
            // Still filtered: reported as protected; the run goes on and does not fail for it.
            setLastError(adapter->lastError());
            Q_EMIT protectionChanged(id, true);
        }
    }
    m_applied = ok ? active : QHostAddress();
    return ok;
}

} // namespace Private
} // namespace Velmor
