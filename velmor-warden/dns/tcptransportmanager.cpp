/*
 * Keeps a use count for each TCP transport and, on a timer that ticks once per idle limit, deletes
 * every transport that has no users and whose last read is older than the limit. acquire registers
 * a transport and watches for its destruction, so a transport that deletes itself also leaves the
 * count table. The timer runs only while at least one transport is counted.
 */
#include "tcptransportmanager.h"

#include "dnsclock.h"
#include "tcptransport.h"

namespace Velmor {
namespace DNS {

TcpTransportManager::TcpTransportManager(std::chrono::milliseconds idleLimit, QObject *parent)
    : QObject(parent)
    , m_idleLimit(idleLimit)
{
    m_timer.setInterval(idleLimit);
    connect(&m_timer, &QTimer::timeout, this, &TcpTransportManager::killInactiveTransport);
}

void TcpTransportManager::acquire(TcpTransport *transport)
{
    auto found = m_useCounts.find(transport);
    if (found == m_useCounts.end()) {
        connect(transport, &QObject::destroyed, this, &TcpTransportManager::transportDestroyed);
        // A transport starts at zero and counts this acquire below, so a new transport has one
        // user.
        found = m_useCounts.insert(transport, 0);
    }
    ++found.value();
    if (!m_timer.isActive())
        m_timer.start();
}

void TcpTransportManager::release(TcpTransport *transport)
{
    auto found = m_useCounts.find(transport);
    // Never goes below zero, and releasing a transport that was never acquired adds nothing.
    if (found != m_useCounts.end() && found.value() > 0)
        --found.value();
}

int TcpTransportManager::useCount(TcpTransport *transport) const
{
    // -1 marks a transport that is not counted, as distinct from one that is counted with no
    // users.
    return m_useCounts.value(transport, -1);
}

void TcpTransportManager::transportDestroyed(QObject *transport)
{
    m_useCounts.remove(transport);
    if (m_useCounts.isEmpty())
        m_timer.stop();
}

void TcpTransportManager::killInactiveTransport()
{
    const qint64 limit = m_idleLimit.count();
    const qint64 time = now();
    QList<TcpTransport *> idle;
    for (auto it = m_useCounts.cbegin(); it != m_useCounts.cend(); ++it) {
        auto *transport = static_cast<TcpTransport *>(it.key());
        if (it.value() == 0 && time - transport->lastRead() > limit)
            idle.append(transport);
    }
    // Collected first so the hash is not changed while it is walked.
    for (TcpTransport *transport : std::as_const(idle)) {
        // Disconnected before the delete so its destroyed signal does not reach
        // transportDestroyed; the entry is removed here instead.
        disconnect(transport, nullptr, this, nullptr);
        m_useCounts.remove(transport);
        delete transport;
    }
    if (m_useCounts.isEmpty())
        m_timer.stop();
}

} // namespace DNS
} // namespace Velmor
