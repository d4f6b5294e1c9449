#include "udpsocketpool.h"

#include "dnsclock.h"
#include "largestholder.h"

#include <QHash>
#include <QNetworkInterface>
#include <QPointer>
#include <QScopeGuard>
#include <QSocketNotifier>
#include <QtEndian>

#include <algorithm>
#include <bitset>
#include <cerrno>
#include <cstring>

#include <netinet/in.h>
#include <unistd.h>

namespace Velmor {
namespace DNS {

namespace {

// Datagrams read per wake-up of one socket, so a flood on it cannot hold up the event loop; the rest come next time.
const int MaxDatagramsPerRead = 64;
// Datagrams read with one system call.
const int BatchSize = 8;

} // namespace

class UdpSocketPool::Socket
{
public:
    explicit Socket(int descriptor)
        : fd(descriptor)
        , notifier(descriptor, QSocketNotifier::Read)
    { }

    ~Socket()
    {
        // The notifier must let go of the descriptor before it is closed and perhaps reused.
        notifier.setEnabled(false);
        ::close(fd);
    }

    const int fd;
    QSocketNotifier notifier;
    qint64 openedAt = 0;
    int uses = 0;
    // Datagrams held for it: it stays open until they went.
    int held = 0;
    bool retired = false;
    struct Entry
    {
        Waiter *waiter;
        qint64 owner;
    };
    QHash<quint16, Entry> waiting;
    // Waiting queries per user.
    QHash<qint64, int> owners;
    std::bitset<0x10000> usedIds;
};

UdpSocketPool::UdpSocketPool(
    const QHostAddress &address, quint16 port, int size, int maxQueriesPerSocket, QObject *parent)
    : QObject(parent)
    , m_address(address)
    , m_port(port)
    , m_random(QRandomGenerator::securelySeeded())
    // A socket that carried every ID would have none left to give.
    , m_maxQueriesPerSocket(qBound(1, maxQueriesPerSocket, 0x8000))
    , m_slots(size_t(qMax(size, 1)))
    , m_buffer(BatchSize * MaxDatagramSize, Qt::Uninitialized)
{
    if (address.protocol() == QAbstractSocket::IPv4Protocol) {
        auto *v4 = reinterpret_cast<sockaddr_in *>(&m_server);
        v4->sin_family = AF_INET;
        v4->sin_port = qToBigEndian(port);
        v4->sin_addr.s_addr = qToBigEndian(address.toIPv4Address());
        m_serverLength = sizeof(sockaddr_in);
    } else if (address.protocol() == QAbstractSocket::IPv6Protocol) {
        auto *v6 = reinterpret_cast<sockaddr_in6 *>(&m_server);
        v6->sin6_family = AF_INET6;
        v6->sin6_port = qToBigEndian(port);
        const Q_IPV6ADDR bytes = address.toIPv6Address();
        std::memcpy(&v6->sin6_addr, &bytes, sizeof bytes);
        v6->sin6_scope_id = quint32(QNetworkInterface::interfaceIndexFromName(address.scopeId()));
        m_serverLength = sizeof(sockaddr_in6);
    }
    m_sweepTimer.setInterval(MaxSocketAge);
    connect(&m_sweepTimer, &QTimer::timeout, this, &UdpSocketPool::sweep);
}

UdpSocketPool::~UdpSocketPool() = default;

UdpSocketPool::Socket *UdpSocketPool::prepare(Packet &message, std::unique_ptr<Socket> **slot, Error *error)
{
    if (m_waiting >= MaxWaiting) {
        *error = Error(Error::GeneralFailure, QStringLiteral("Too many queries wait for the server"));
        return nullptr;
    }
    const int index = pick(now(), error);
    if (index < 0)
        return nullptr;
    *slot = &m_slots[size_t(index)];
    Socket *socket = (*slot)->get();

    quint16 id;
    do {
        id = quint16(m_random.bounded(0x10000));
    } while (socket->usedIds.test(id));
    socket->usedIds.set(id);
    ++socket->uses;
    message.setId(id);
    return socket;
}

void UdpSocketPool::wait(Socket *socket, quint16 id, Waiter *waiter, qint64 owner, Ticket *ticket)
{
    socket->waiting.insert(id, Socket::Entry { waiter, owner });
    if (socket->owners[owner]++ == 0)
        ++m_socketsHeld[owner];
    ++m_waiting;
    *ticket = Ticket { socket, id };
}

bool UdpSocketPool::hold(Packet &message, Waiter *waiter, Ticket *ticket, Error *error, qint64 owner)
{
    *ticket = Ticket();
    std::unique_ptr<Socket> *slot = nullptr;
    Socket *socket = prepare(message, &slot, error);
    if (!socket)
        return false;
    const QByteArray bytes = message.toByteArray();
    m_held.push_back(Held { socket, message.id(), m_heldBytes.size(), bytes.size() });
    m_heldBytes.append(bytes);
    ++socket->held;
    wait(socket, message.id(), waiter, owner, ticket);
    if (socket->uses >= m_maxQueriesPerSocket)
        retire(*slot);
    return true;
}

void UdpSocketPool::flush()
{
    if (m_held.empty())
        return;
    const std::vector<Held> held = std::move(m_held);
    const QByteArray bytes = std::move(m_heldBytes);
    m_held.clear();
    m_heldBytes.clear();
    QPointer<UdpSocketPool> self(this);
    // No socket closes while the held ones go; those freed meanwhile close from the event loop.
    const bool reading = m_reading;
    m_reading = true;
    const auto done = qScopeGuard([&] {
        if (!self)
            return;
        m_reading = reading;
        for (const Held &datagram : held) {
            if (--datagram.socket->held == 0)
                released(datagram.socket);
        }
    });
    const int MaxGroup = 64;
    mmsghdr headers[MaxGroup];
    iovec parts[MaxGroup];
    const Held *group[MaxGroup];
    std::vector<bool> sent(held.size(), false);
    for (size_t first = 0; first < held.size(); ++first) {
        if (sent[first])
            continue;
        // The datagrams of one socket, together.
        Socket *socket = held[first].socket;
        int count = 0;
        for (size_t i = first; i < held.size() && count < MaxGroup; ++i) {
            if (sent[i] || held[i].socket != socket)
                continue;
            sent[i] = true;
            group[count] = &held[i];
            parts[count] = { const_cast<char *>(bytes.constData()) + held[i].offset, size_t(held[i].size) };
            headers[count] = {};
            headers[count].msg_hdr.msg_iov = &parts[count];
            headers[count].msg_hdr.msg_iovlen = 1;
            ++count;
        }
        bool retried = false;
        for (int next = 0; next < count;) {
            const int got = ::sendmmsg(socket->fd, headers + next, unsigned(count - next), MSG_NOSIGNAL);
            if (got > 0) {
                next += got;
                continue;
            }
            if (got < 0 && errno == EINTR)
                continue;
            // A refusal reported now is that of an earlier datagram of the socket (the server's port was closed
            // then); this one has not gone out yet.
            if (got < 0 && errno == ECONNREFUSED && !retried) {
                retried = true;
                continue;
            }
            const Error error(Error::GeneralFailure, got < 0 ? qt_error_string(errno) : QStringLiteral("Not sent"));
            const quint16 id = group[next]->id;
            ++next;
            // Its query may have given up meanwhile.
            const auto found = socket->waiting.constFind(id);
            if (found == socket->waiting.constEnd())
                continue;
            Waiter *waiter = found->waiter;
            forget(socket, id);
            waiter->sendFailed(error);
            if (!self)
                return;
        }
    }
}

ssize_t UdpSocketPool::transmit(Socket *socket, const QByteArray &bytes)
{
    ssize_t sent = -1;
    bool retried = false;
    for (;;) {
        sent = ::send(socket->fd, bytes.constData(), size_t(bytes.size()), MSG_NOSIGNAL);
        if (sent >= 0)
            break;
        if (errno == EINTR)
            continue;
        // A refusal reported now is that of an earlier datagram of the socket (the server's port was closed then);
        // this one has not gone out yet.
        if (errno == ECONNREFUSED && !retried) {
            retried = true;
            continue;
        }
        break;
    }
    return sent;
}

bool UdpSocketPool::send(Packet &message, Waiter *waiter, Ticket *ticket, Error *error, qint64 owner)
{
    *ticket = Ticket();
    std::unique_ptr<Socket> *held = nullptr;
    Socket *socket = prepare(message, &held, error);
    if (!socket)
        return false;
    std::unique_ptr<Socket> &slot = *held;
    const quint16 id = message.id();

    const QByteArray bytes = message.toByteArray();
    const ssize_t sent = transmit(socket, bytes);
    if (sent != bytes.size()) {
        *error = Error(
            Error::GeneralFailure, sent < 0 ? qt_error_string(errno) : QStringLiteral("The datagram was cut short"));
        if (socket->uses >= m_maxQueriesPerSocket)
            retire(slot);
        return false;
    }
    wait(socket, id, waiter, owner, ticket);
    if (socket->uses >= m_maxQueriesPerSocket)
        retire(slot);
    return true;
}

bool UdpSocketPool::resend(const Ticket &ticket, const Packet &message)
{
    if (!ticket.socket || message.id() != ticket.id || !ticket.socket->waiting.contains(ticket.id))
        return false;
    const QByteArray bytes = message.toByteArray();
    return transmit(ticket.socket, bytes) == bytes.size();
}

void UdpSocketPool::cancel(Ticket *ticket)
{
    Socket *socket = ticket->socket;
    const quint16 id = ticket->id;
    *ticket = Ticket();
    if (!socket)
        return;
    forget(socket, id);
    released(socket);
}

bool UdpSocketPool::forget(Socket *socket, quint16 id)
{
    const auto found = socket->waiting.constFind(id);
    if (found == socket->waiting.constEnd())
        return false;
    const qint64 owner = found->owner;
    socket->waiting.erase(found);
    --m_waiting;
    auto count = socket->owners.find(owner);
    if (count != socket->owners.end() && --count.value() == 0) {
        socket->owners.erase(count);
        auto held = m_socketsHeld.find(owner);
        if (held != m_socketsHeld.end() && --held.value() == 0)
            m_socketsHeld.erase(held);
    }
    return true;
}

int UdpSocketPool::socketsHeldBy(qint64 owner) const
{
    return m_socketsHeld.value(owner);
}

qint64 UdpSocketPool::largestSocketHolder() const
{
    // Only users who hold a socket are counted.
    const auto largest = largestHolder(m_socketsHeld);
    return largest == m_socketsHeld.constEnd() ? -1 : largest.key();
}

int UdpSocketPool::socketCount() const
{
    const auto open = std::count_if(m_slots.begin(), m_slots.end(), [](const auto &slot) { return bool(slot); });
    return int(open + qsizetype(m_retired.size()));
}

int UdpSocketPool::waitingCount() const
{
    return m_waiting;
}

void UdpSocketPool::sweep()
{
    const qint64 time = now();
    for (auto &slot : m_slots) {
        if (slot && time - slot->openedAt >= MaxSocketAge.count())
            retire(slot);
    }
    reap();
}

int UdpSocketPool::pick(qint64 time, Error *error)
{
    const int index = int(m_random.bounded(quint32(m_slots.size())));
    std::unique_ptr<Socket> &slot = m_slots[size_t(index)];
    if (slot && time - slot->openedAt >= MaxSocketAge.count())
        retire(slot);
    if (slot || open(slot, time, error))
        return index;
    // At the bound of open sockets a query still takes any socket that is open.
    for (size_t other = 0; other < m_slots.size(); ++other) {
        if (m_slots[other])
            return int(other);
    }
    return -1;
}

bool UdpSocketPool::open(std::unique_ptr<Socket> &slot, qint64 time, Error *error)
{
    if (m_serverLength == 0) {
        *error = Error(Error::GeneralFailure, QStringLiteral("The server address is not valid"));
        return false;
    }
    if (socketCount() >= MaxSockets) {
        *error = Error(Error::GeneralFailure, QStringLiteral("Too many sockets are open to the server"));
        return false;
    }
    const int fd = ::socket(m_server.ss_family, SOCK_DGRAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
    if (fd < 0) {
        *error = Error(Error::GeneralFailure, qt_error_string(errno));
        return false;
    }
    // Connecting also binds the socket to a source port the system picks at random.
    if (::connect(fd, reinterpret_cast<const sockaddr *>(&m_server), m_serverLength) != 0) {
        *error = Error(Error::GeneralFailure, qt_error_string(errno));
        ::close(fd);
        return false;
    }
    slot = std::make_unique<Socket>(fd);
    Socket *socket = slot.get();
    socket->openedAt = time;
    connect(&socket->notifier, &QSocketNotifier::activated, this, [this, socket] { read(socket); });
    if (!m_sweepTimer.isActive())
        m_sweepTimer.start();
    return true;
}

void UdpSocketPool::retire(std::unique_ptr<Socket> &slot)
{
    Socket *socket = slot.get();
    socket->retired = true;
    m_retired.push_back(std::move(slot));
    released(socket);
}

void UdpSocketPool::released(Socket *socket)
{
    if (!socket->retired || !socket->waiting.isEmpty() || socket->held > 0)
        return;
    // Closed at once, so its place is free for the next query, unless a datagram of a socket is being handled further
    // up the stack: then from the event loop.
    if (!m_reading) {
        reap();
        return;
    }
    if (m_reapPosted)
        return;
    m_reapPosted = true;
    QMetaObject::invokeMethod(this, &UdpSocketPool::reap, Qt::QueuedConnection);
}

void UdpSocketPool::read(Socket *socket)
{
    QPointer<UdpSocketPool> self(this);
    // No socket closes under this loop; those freed meanwhile close from the event loop.
    const bool reading = m_reading;
    m_reading = true;
    const auto done = qScopeGuard([&] {
        if (self)
            m_reading = reading;
    });
    mmsghdr headers[BatchSize];
    iovec parts[BatchSize];
    // The batchers of the waiters offered a datagram of the batch, each flushed once at its end.
    Batcher *batchers[BatchSize];
    int batcherCount = 0;
    const auto flush = [&] {
        for (int i = 0; i < batcherCount; ++i)
            batchers[i]->flush();
        batcherCount = 0;
    };
    const auto flushAtEnd = qScopeGuard(flush);
    for (int round = 0; round < MaxDatagramsPerRead / BatchSize; ++round) {
        flush();
        for (int i = 0; i < BatchSize; ++i) {
            parts[i] = { m_buffer.data() + qsizetype(i) * MaxDatagramSize, size_t(MaxDatagramSize) };
            headers[i] = {};
            headers[i].msg_hdr.msg_iov = &parts[i];
            headers[i].msg_hdr.msg_iovlen = 1;
        }
        const int got = ::recvmmsg(socket->fd, headers, BatchSize, MSG_DONTWAIT, nullptr);
        if (got < 0) {
            // A refused port shows once on the socket in place of a datagram; its queries wait on as for a lost reply.
            if (errno == EINTR || errno == ECONNREFUSED)
                continue;
            return;
        }
        for (int i = 0; i < got; ++i) {
            const char *data = static_cast<const char *>(parts[i].iov_base);
            const qsizetype size = qsizetype(headers[i].msg_len);
            if (size < Packet::HeaderSize)
                continue;
            const quint16 id = qFromBigEndian<quint16>(data);
            const auto found = socket->waiting.constFind(id);
            // Late (its query gave up), stray or forged: nothing waits for it.
            if (found == socket->waiting.constEnd())
                continue;
            Waiter *waiter = found->waiter;
            if (Batcher *batcher = waiter->batcher()) {
                if (std::find(batchers, batchers + batcherCount, batcher) == batchers + batcherCount)
                    batchers[batcherCount++] = batcher;
            }
            Packet message(QByteArray(data, size));
            const bool taken = waiter->offer(message);
            if (!self)
                return;
            if (taken) {
                forget(socket, id);
                released(socket);
            }
        }
        // Fewer than asked for: none is left.
        if (got < BatchSize)
            return;
    }
}

void UdpSocketPool::reap()
{
    m_reapPosted = false;
    m_retired.erase(
        std::remove_if(m_retired.begin(), m_retired.end(),
            [](const std::unique_ptr<Socket> &socket) { return socket->waiting.isEmpty() && socket->held == 0; }),
        m_retired.end());
    if (socketCount() == 0)
        m_sweepTimer.stop();
}

} // namespace DNS
} // namespace Velmor
