#ifndef VELMOR_BACKENDIMPL_H
#define VELMOR_BACKENDIMPL_H

#include "backendimplbase.h"

#include <QHostAddress>
#include <QList>

namespace Velmor {

class ServerState;

namespace Private {

class NetworkInterface;

// The network configuration of this machine: its Ethernet, wireless and PPP adapters, rebuilt at start and after
// every address change, each time followed by an apply. apply() is the one place that reads the server's active
// address: every change reads it once and hands it down.
class BackendImpl : public BackendImplBase
{
    Q_OBJECT
public:
    // The active address and the addresses of this service are read from server, which outlives the object.
    explicit BackendImpl(const ServerState *server, QObject *parent = nullptr);
    ~BackendImpl() override;

    bool start() override;
    bool stop() override;
    QList<Network> networks() override;
    bool setOriginalDns(const QString &id, const HostList &servers) override;
    HostList originalDns(const QString &id) const override;
    // A protection change: the adapter is switched at once when there is an active address; without one there is
    // nothing to switch and the answer is true.
    bool setProtection(const QString &id, bool on) override;
    // Proxy: runs over every adapter unless they already use the active address of the last successful run (a null
    // address is never taken as used, so it always runs). Adapters: rebuilds the list and runs over it.
    // Protection: switches the one adapter, after rebuilding a stale list.
    bool apply(const Change &change) override;
    QString defaultRouteId() const override;

    // An adapter change, when forced or when an address change made the list stale.
    bool refresh(bool force);

public Q_SLOTS:
    void qncm_configurationChanged();

private:
    Q_DISABLE_COPY(BackendImpl)

    // Rebuilds the adapter list, then runs over it.
    bool rebuild(const QHostAddress &active);
    bool switchProtection(const QString &id, bool on, const QHostAddress &active);
    // Brings every adapter's DNS servers in line with active and the protected networks.
    bool applyTo(const QHostAddress &active);
    bool invalidate(Error *reason);
    void readDefaultRoute();
    void clearAdapters();
    NetworkInterface *adapter(const QString &id) const;
    // The adapter, or null with "Adapter unavailable" in the last error.
    NetworkInterface *knownAdapter(const QString &id);

    const ServerState *m_server;
    NetworkInterface *defaultRouteAdapter = nullptr;
    QList<NetworkInterface *> adapters;
    bool dirty = false;
    // The active address of the last successful run over every adapter; null when there is none to trust.
    QHostAddress m_applied;
    // Between start and stop; an address change reported after the stop is not acted on.
    bool started = false;
    int listener = 0;
};

} // namespace Private
} // namespace Velmor

#endif // VELMOR_BACKENDIMPL_H
