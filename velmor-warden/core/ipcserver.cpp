/*
 * Listens on the loopback IPC port through a raw non-blocking socket watched by a QSocketNotifier,
 * and each readable event accepts every pending descriptor, wraps it in a QTcpSocket and a
 * LocalSocketIpcConnection, and emits newConnection. Admission is metered by the peer's local
 * user: m_peers holds each connection's owner, socket and last-heard time, m_ownerConnections
 * counts per owner, and forget() keeps the two in step on disconnection or destruction. At a
 * limit, gone peers are swept first, then the biggest holder may lose a link, else the newcomer is
 * aborted.
 */
#include "ipcserver.h"

#include "platform/socketowner.h"
#include "velmorwire/ipcport.h"
#include "velmorwire/largestholder.h"
#include "velmorwire/localsocketipcconnection.h"

#include <QSocketNotifier>
#include <QTcpSocket>

#include <arpa/inet.h>
#include <cerrno>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

namespace Velmor {

IpcServer::IpcServer(QObject *parent)
    : QObject(parent)
{
    // Fires repeatedly until listen() succeeds; only start() starts it.
    m_retryTimer.setInterval(listenRetryMs);
    connect(&m_retryTimer, &QTimer::timeout, this, [this] {
        if (listen())
            m_retryTimer.stop();
    });
    // Started here so every lastHeard value shares one origin.
    m_clock.start();
    m_acceptPause.setSingleShot(true);
    m_acceptPause.setInterval(acceptPauseMs);
    // Re-enables the notifier that listener_activated disabled after an accept error.
    connect(&m_acceptPause, &QTimer::timeout, this, [this] {
        if (m_notifier)
            m_notifier->setEnabled(true);
    });
}

IpcServer::~IpcServer()
{
    closeListener();
}

QList<IpcConnection *> IpcServer::connections() const
{
    QList<IpcConnection *> live;
    live.reserve(m_connections.size());
    for (const QPointer<IpcConnection> &connection : m_connections) {
        if (connection)
            live.append(connection);
    }
    return live;
}

bool IpcServer::start()
{
    // An active retry counts as started, so a second call neither logs again nor opens another
    // socket.
    if (isListening() || m_retryTimer.isActive())
        return true;
    if (listen())
        return true;
    // The service goes on protecting DNS without the desktop programs until the port is free.
    qCritical("the desktop programs' link cannot listen on 127.0.0.1:%u (VELMOR_IPC_PORT): %s; trying again every "
              "%d s",
        ipcPort(), qPrintable(m_lastError.message()), listenRetryMs / 1000);
    m_retryTimer.start();
    return true;
}

bool IpcServer::listen()
{
    // Non-blocking so the accept loop ends on EAGAIN; SO_REUSEADDR lets a restart bind while old
    // connections on the port linger.
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
    sockaddr_in address = {};
    address.sin_family = AF_INET;
    address.sin_port = htons(ipcPort());
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    const int on = 1;
    if (fd < 0 || ::setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on) != 0
        || ::bind(fd, reinterpret_cast<const sockaddr *>(&address), sizeof address) != 0 || ::listen(fd, 64) != 0) {
        // errno is read before close(), which may change it.
        m_lastError = Error(Error::GeneralFailure, qt_error_string(errno));
        if (fd >= 0)
            ::close(fd);
        return false;
    }
    m_listener = fd;
    m_notifier = new QSocketNotifier(fd, QSocketNotifier::Read, this);
    connect(m_notifier, &QSocketNotifier::activated, this, &IpcServer::listener_activated);
    m_lastError = Error();
    return true;
}

bool IpcServer::stop()
{
    m_retryTimer.stop();
    closeListener();
    return true;
}

void IpcServer::closeListener()
{
    // The notifier goes before the descriptor is closed, so nothing watches a closed or reused
    // descriptor.
    m_acceptPause.stop();
    delete m_notifier;
    m_notifier = nullptr;
    if (m_listener >= 0)
        ::close(m_listener);
    m_listener = -1;
}

bool IpcServer::isListening() const
{
    return m_listener >= 0;
}

quint16 IpcServer::serverPort() const
{
    sockaddr_in address = {};
    socklen_t length = sizeof address;
    // Zero when not listening or when the address cannot be read.
    if (m_listener < 0 || ::getsockname(m_listener, reinterpret_cast<sockaddr *>(&address), &length) != 0)
        return 0;
    return ntohs(address.sin_port);
}

void IpcServer::listener_activated()
{
    // Drains every pending connection in one activation; a success clears m_acceptFailing so the
    // next failure is warned about again.
    forever {
        const int descriptor = ::accept4(m_listener, nullptr, nullptr, SOCK_NONBLOCK | SOCK_CLOEXEC);
        if (descriptor >= 0) {
            m_acceptFailing = false;
            accept(descriptor);
            // A connection's handler may have stopped the server.
            if (m_listener < 0)
                return;
            continue;
        }
        if (errno == EINTR || errno == ECONNABORTED)
            continue;
        if (errno == EAGAIN || errno == EWOULDBLOCK)
            return;
        // Out of descriptors, for one: the listener stays readable, and trying again at once would only spin.
        if (!m_acceptFailing)
            qWarning("the desktop programs' link cannot accept a connection: %s", qPrintable(qt_error_string(errno)));
        m_acceptFailing = true;
        m_notifier->setEnabled(false);
        m_acceptPause.start();
        return;
    }
}

void IpcServer::accept(int descriptor)
{
    auto *socket = new QTcpSocket;
    // When the socket does not take the descriptor, it is closed here, or it would leak.
    if (!socket->setSocketDescriptor(descriptor)) {
        ::close(descriptor);
        delete socket;
        return;
    }
    qint64 owner = Platform::tcpSocketOwner(
        socket->peerAddress(), socket->peerPort(), socket->localAddress(), socket->localPort());
    // An owner that cannot be found falls into the unknown room of 2; a known user gets 8.
    if (owner < 0)
        owner = unknownOwner;
    const int share = owner == unknownOwner ? maximumUnknownConnections : maximumConnectionsPerUser;
    // Connections accepted in one go may include some whose peer has gone since: they make room first.
    if (m_ownerConnections.value(owner) >= share)
        dropGone(owner, false);
    // Example: 64 links, the newcomer's user holds 3 and another holds 20; if no peer has gone,
    // makeRoomFor aborts one of the 20, forget drops the count to 63, and the newcomer fits.
    if (m_peers.size() >= maximumConnections)
        dropGone(owner, true);
    if (m_peers.size() >= maximumConnections && owner != unknownOwner && m_ownerConnections.value(owner) < share)
        makeRoomFor(owner);
    // Rechecked because the sweeps and makeRoomFor shrink m_peers synchronously through the abort.
    const bool full = m_peers.size() >= maximumConnections;
    if (full || m_ownerConnections.value(owner) >= share) {
        // The newest goes: a flood cannot push out the links already there. Said once until this user is let in
        // again.
        if (!m_refusing.contains(owner)) {
            m_refusing.insert(owner);
            const char *why
                = full ? "the service has the most connections it takes" : "that user has the most connections it may";
            if (owner == unknownOwner)
                qWarning("the desktop programs' link refuses connections whose peer is gone: %s", why);
            else
                qWarning("the desktop programs' link refuses connections of user %lld: %s", owner, why);
        }
        socket->abort();
        delete socket;
        return;
    }
    // Being let in re-arms both one-time warnings for this owner.
    m_refusing.remove(owner);
    m_givingRoom.remove(owner);
    auto *connection = new LocalSocketIpcConnection(socket, this);
    connection->setPeerOwner(owner);
    connection->setCallRateLimited(true);
    m_connections.append(connection);
    m_peers.insert(connection, { owner, socket, m_clock.elapsed() });
    // Keeps lastHeard current for makeRoomFor's choice of the stalest link.
    connect(socket, &QIODevice::readyRead, this, [this, connection] {
        const auto peer = m_peers.find(connection);
        if (peer != m_peers.end())
            peer->lastHeard = m_clock.elapsed();
    });
    ++m_ownerConnections[owner];
    connect(connection, &IpcConnection::disconnected, this, &IpcServer::connectionDisconnected);
    // Covers connections deleted elsewhere; forget ignores any connection already removed.
    connect(connection, &QObject::destroyed, this, [this, connection] { forget(connection); });
    Q_EMIT newConnection(connection);
}

qint64 IpcServer::owner(const IpcConnection *connection) const
{
    // The default Peer makes an unlisted connection report unknownOwner.
    return m_peers.value(connection, { unknownOwner, nullptr }).owner;
}

void IpcServer::dropGone(qint64 owner, bool allOwners)
{
    QList<QPointer<QTcpSocket>> gone;
    for (auto it = m_peers.cbegin(); it != m_peers.cend(); ++it) {
        if ((!allOwners && it.value().owner != owner) || !it.value().socket)
            continue;
        // A zero-timeout poll: POLLRDHUP, POLLHUP or POLLERR means the peer has closed before the
        // event loop read it.
        pollfd peer = { int(it.value().socket->socketDescriptor()), POLLRDHUP, 0 };
        if (peer.fd >= 0 && ::poll(&peer, 1, 0) == 1 && (peer.revents & (POLLRDHUP | POLLHUP | POLLERR)) != 0)
            gone.append(it.value().socket);
    }
    // Each abort reports the link lost, which takes the connection out of the tables at once.
    for (const QPointer<QTcpSocket> &socket : std::as_const(gone)) {
        // An earlier abort may already have deleted this socket.
        if (socket)
            socket->abort();
    }
}

void IpcServer::makeRoomFor(qint64 owner)
{
    const auto largest = largestHolder(m_ownerConnections);
    // The holder must hold at least two more than owner: owner at 3 and holder at 5 leaves 4 and 4
    // after the swap, while a holder at 4 would only trade places; this also returns when owner is
    // the largest holder.
    if (largest == m_ownerConnections.cend() || largest.value() <= m_ownerConnections.value(owner) + 1)
        return;
    const qint64 holder = largest.key();
    QTcpSocket *chosen = nullptr;
    bool chosenStalled = false;
    qint64 chosenHeard = 0;
    for (const Peer &peer : std::as_const(m_peers)) {
        if (peer.owner != holder || !peer.socket)
            continue;
        const bool stalled = peer.socket->bytesToWrite() > 0;
        // A link with unwritten answers is preferred; among equals, the one heard from least
        // recently.
        if (!chosen || (stalled && !chosenStalled) || (stalled == chosenStalled && peer.lastHeard < chosenHeard)) {
            chosen = peer.socket;
            chosenStalled = stalled;
            chosenHeard = peer.lastHeard;
        }
    }
    if (!chosen)
        return;
    // Warned once per holder until that holder is admitted again.
    if (!m_givingRoom.contains(holder)) {
        m_givingRoom.insert(holder);
        qWarning("the desktop programs' link closes connections of user %lld, who holds the most, to let in another "
                 "user's",
            holder);
    }
    // The abort reports the link lost, which takes the connection out of the tables at once.
    chosen->abort();
}

void IpcServer::forget(IpcConnection *connection)
{
    const auto peer = m_peers.constFind(connection);
    if (peer == m_peers.cend())
        return;
    auto count = m_ownerConnections.find(peer.value().owner);
    // An owner's entry is erased at zero, so largestHolder and the per-user checks never see empty
    // owners.
    if (--count.value() <= 0)
        m_ownerConnections.erase(count);
    m_peers.erase(peer);
}

void IpcServer::connectionDisconnected()
{
    auto *connection = qobject_cast<IpcConnection *>(sender());
    // A connection not in the list was already handled, so a repeated signal does nothing.
    if (!connection || !m_connections.removeOne(connection))
        return;
    forget(connection);
    // deleteLater because this runs inside the connection's own signal; removeAll(nullptr) prunes
    // guards of connections deleted elsewhere.
    connection->deleteLater();
    m_connections.removeAll(nullptr);
}

} // namespace Velmor
