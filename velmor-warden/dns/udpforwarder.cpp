#include "udpforwarder.h"

#include "dnsclock.h"
#include "proxyrules.h"
#include "udpsocketpool.h"

#include <QNetworkDatagram>
#include <QUdpSocket>
#include <QtEndian>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <optional>

#include <netinet/in.h>
#include <sys/socket.h>

namespace Velmor {
namespace DNS {

namespace {

// Datagrams read with one system call.
const int BatchSize = 32;
// Records of finished requests kept for the next ones.
const int MaxSpare = 256;

// The socket address of an IPv4 or IPv6 address and port; its length, 0 for neither.
socklen_t socketAddress(const QHostAddress &address, quint16 port, sockaddr_storage *storage)
{
    if (address.protocol() == QAbstractSocket::IPv4Protocol) {
        auto *v4 = reinterpret_cast<sockaddr_in *>(storage);
        v4->sin_family = AF_INET;
        v4->sin_port = qToBigEndian(port);
        v4->sin_addr.s_addr = qToBigEndian(address.toIPv4Address());
        return sizeof(sockaddr_in);
    }
    if (address.protocol() == QAbstractSocket::IPv6Protocol) {
        auto *v6 = reinterpret_cast<sockaddr_in6 *>(storage);
        v6->sin6_family = AF_INET6;
        v6->sin6_port = qToBigEndian(port);
        const Q_IPV6ADDR bytes = address.toIPv6Address();
        std::memcpy(&v6->sin6_addr, &bytes, sizeof bytes);
        return sizeof(sockaddr_in6);
    }
    return 0;
}

// Where a client's waiting requests are found by their user and ID; those that share it are told apart there.
quint32 clientKey(qint64 owner, quint16 id)
{
    return quint32(owner) << 16 ^ id;
}

bool isAnyAddress(const QHostAddress &address)
{
    return address == QHostAddress(QHostAddress::AnyIPv4) || address == QHostAddress(QHostAddress::AnyIPv6)
        || address == QHostAddress(QHostAddress::Any);
}

// The message's one control record: the packet information that names the source address.
template<typename Info>
void setPacketInfo(msghdr &message, int level, int type, const Info &info)
{
    message.msg_controllen = CMSG_SPACE(sizeof(Info));
    cmsghdr *header = CMSG_FIRSTHDR(&message);
    header->cmsg_level = level;
    header->cmsg_type = type;
    header->cmsg_len = CMSG_LEN(sizeof(Info));
    std::memcpy(CMSG_DATA(header), &info, sizeof info);
}

// Sends the datagram with from as its source address, which a socket bound to an any-address would otherwise choose
// by the route. False when the addresses are not of one family (the caller then sends it the plain way); a failed
// send counts as sent, as a lost datagram would.
bool sendFrom(int fd, const QByteArray &bytes, const QHostAddress &address, quint16 port, const QHostAddress &from)
{
    alignas(cmsghdr) char control[CMSG_SPACE(sizeof(in6_pktinfo))] = {};
    msghdr message = {};
    message.msg_control = control;
    if (from.protocol() == QAbstractSocket::IPv4Protocol && address.protocol() == QAbstractSocket::IPv4Protocol) {
        in_pktinfo info = {};
        info.ipi_spec_dst.s_addr = qToBigEndian(from.toIPv4Address());
        setPacketInfo(message, IPPROTO_IP, IP_PKTINFO, info);
    } else if (from.protocol() == QAbstractSocket::IPv6Protocol
        && address.protocol() == QAbstractSocket::IPv6Protocol) {
        in6_pktinfo info = {};
        const Q_IPV6ADDR fromBytes = from.toIPv6Address();
        std::memcpy(&info.ipi6_addr, &fromBytes, sizeof fromBytes);
        setPacketInfo(message, IPPROTO_IPV6, IPV6_PKTINFO, info);
    } else {
        return false;
    }
    sockaddr_storage to = {};
    iovec part = { const_cast<char *>(bytes.constData()), size_t(bytes.size()) };
    message.msg_name = &to;
    message.msg_namelen = socketAddress(address, port, &to);
    message.msg_iov = &part;
    message.msg_iovlen = 1;
    while (::sendmsg(fd, &message, MSG_NOSIGNAL) < 0 && errno == EINTR) { }
    return true;
}

} // namespace

struct UdpForwarder::Batch
{
    Batch()
        : bytes(BatchSize * UdpSocketPool::MaxDatagramSize, Qt::Uninitialized)
    { }

    // Read anew: the names' room and the parts.
    void prepare()
    {
        for (int i = 0; i < BatchSize; ++i) {
            parts[i] = { bytes.data() + qsizetype(i) * UdpSocketPool::MaxDatagramSize,
                size_t(UdpSocketPool::MaxDatagramSize) };
            headers[i] = {};
            headers[i].msg_hdr.msg_name = &names[i];
            headers[i].msg_hdr.msg_namelen = sizeof names[i];
            headers[i].msg_hdr.msg_iov = &parts[i];
            headers[i].msg_hdr.msg_iovlen = 1;
        }
        count = 0;
        next = 0;
    }

    // The sender of a datagram, as an address object made again only when it differs from the last one's: a
    // client that asks again and again costs no new one.
    const QHostAddress &sender(const sockaddr_storage &name, quint16 *port)
    {
        if (name.ss_family == AF_INET) {
            const auto &v4 = reinterpret_cast<const sockaddr_in &>(name);
            *port = qFromBigEndian(v4.sin_port);
            if (lastFamily != AF_INET || std::memcmp(&lastAddress, &v4.sin_addr, sizeof v4.sin_addr) != 0) {
                lastSender = QHostAddress(qFromBigEndian(v4.sin_addr.s_addr));
                std::memcpy(&lastAddress, &v4.sin_addr, sizeof v4.sin_addr);
            }
        } else {
            const auto &v6 = reinterpret_cast<const sockaddr_in6 &>(name);
            *port = qFromBigEndian(v6.sin6_port);
            if (lastFamily != AF_INET6 || std::memcmp(&lastAddress, &v6.sin6_addr, sizeof v6.sin6_addr) != 0) {
                lastSender = QHostAddress(reinterpret_cast<const sockaddr *>(&v6));
                std::memcpy(&lastAddress, &v6.sin6_addr, sizeof v6.sin6_addr);
            }
        }
        lastFamily = name.ss_family;
        return lastSender;
    }

    QByteArray bytes;
    mmsghdr headers[BatchSize];
    iovec parts[BatchSize];
    sockaddr_storage names[BatchSize];
    qint64 owners[BatchSize];
    int count = 0;
    int next = 0;
    QHostAddress lastSender;
    in6_addr lastAddress = {};
    sa_family_t lastFamily = AF_UNSPEC;
};

struct UdpForwarder::Outgoing
{
    static constexpr int MaxCount = 64;

    Outgoing()
        : bytes(2 * UdpSocketPool::MaxDatagramSize, Qt::Uninitialized)
    { }

    QByteArray bytes;
    qsizetype used = 0;
    int count = 0;
    mmsghdr headers[MaxCount];
    iovec parts[MaxCount];
    sockaddr_storage names[MaxCount];
};

struct UdpForwarder::Pending final : UdpSocketPool::Waiter, UdpShares::Entry
{
    Pending(UdpForwarder *owningForwarder, Packet &&message, const QHostAddress &client, const QHostAddress &from)
        : forwarder(owningForwarder)
        , request(std::move(message))
        , address(client)
        , destination(from)
    { }

    bool offer(Packet &message) override { return forwarder->offered(*this, message); }
    UdpSocketPool::Batcher *batcher() override { return forwarder; }
    void sendFailed(const Error &) override { forwarder->sendFailed(*this); }

    UdpForwarder *forwarder = nullptr;
    std::list<Pending>::iterator self;
    QPointer<UdpSocketPool> pool;
    UdpSocketPool::Ticket ticket;
    // As sent upstream: record appended, upstream ID.
    Packet request;
    QHostAddress address;
    QHostAddress destination;
    qint64 deadline = 0;
    quint64 sequence = 0;
    quint16 port = 0;
    quint16 clientId = 0;
};

UdpForwarder::UdpForwarder(QUdpSocket *socket, QObject *parent)
    : QObject(parent)
    , m_socket(socket)
    , m_buffer(UdpSocketPool::MaxDatagramSize, Qt::Uninitialized)
{
    m_deadlines.onDue(this, &UdpForwarder::expire);
    if (socket && socket->state() == QAbstractSocket::BoundState)
        socketBound();
}

void UdpForwarder::socketBound()
{
    m_anyAddress = m_socket && isAnyAddress(m_socket->localAddress());
    m_localEnd = {};
    socklen_t length = sizeof m_localEnd;
    if (m_socket
        && ::getsockname(int(m_socket->socketDescriptor()), reinterpret_cast<sockaddr *>(&m_localEnd), &length))
        m_localEnd = {};
    // What was read before belongs to the socket's last binding.
    if (m_batch)
        m_batch->count = m_batch->next = 0;
}

UdpForwarder::~UdpForwarder()
{
    flushHeld();
    for (Pending &pending : m_pending) {
        if (pending.pool)
            pending.pool->cancel(&pending.ticket);
    }
}

bool UdpForwarder::receive(
    Packet *datagram, QHostAddress *sender, quint16 *port, QHostAddress *destination, qint64 *owner)
{
    if (!m_batch || m_batch->next >= m_batch->count)
        flushHeld();
    if (!m_socket)
        return false;
    // Cleared only when set: a fresh null address would be one more object per datagram.
    if (destination && !destination->isNull())
        destination->clear();
    if (m_anyAddress) {
        // A client drops an answer that comes from another address than the one it asked, so the answer must leave
        // from where the request came in; only the slower path of whole datagrams tells that address.
        const QNetworkDatagram received = m_socket->receiveDatagram();
        if (!received.isValid())
            return false;
        QByteArray bytes;
        bytes.reserve(received.data().size() + Packet::IdentificationRecordSize);
        bytes.append(received.data());
        *datagram = Packet(bytes);
        *sender = received.senderAddress();
        *port = quint16(received.senderPort());
        if (destination)
            *destination = received.destinationAddress();
        if (owner) {
            const QHostAddress to = received.destinationAddress();
            *owner = m_owners.owner(*sender, *port, to.isNull() ? m_socket->localAddress() : to, m_socket->localPort());
        }
        return true;
    }
    // Read until nothing is left rather than asking first, which would cost a system call per datagram; many at a
    // time where they wait together.
    if (!m_batch) {
        m_batch = std::make_unique<Batch>();
        m_batch->prepare();
    }
    Batch &batch = *m_batch;
    if (batch.next >= batch.count) {
        batch.prepare();
        int got;
        do {
            got = ::recvmmsg(int(m_socket->socketDescriptor()), batch.headers, BatchSize, MSG_DONTWAIT, nullptr);
        } while (got < 0 && errno == EINTR);
        if (got <= 0) {
            // Nothing waits, as the socket's own read finds too; that read also has the socket tell of the next
            // datagram, which it holds back until its owner has read. The read that finds nothing reports a
            // temporary error, which nothing here acts on.
            const qint64 size = m_socket->readDatagram(m_buffer.data(), m_buffer.size(), sender, port);
            if (size < 0)
                return false;
            QByteArray bytes;
            bytes.reserve(size + Packet::IdentificationRecordSize);
            bytes.append(m_buffer.constData(), size);
            *datagram = Packet(bytes);
            if (owner)
                *owner = m_owners.owner(*sender, *port, m_socket->localAddress(), m_socket->localPort());
            return true;
        }
        batch.count = got;
        m_owners.owners(batch.names, got, reinterpret_cast<const sockaddr *>(&m_localEnd), batch.owners);
    }
    m_holding = true;
    const int index = batch.next++;
    const qsizetype size = qsizetype(batch.headers[index].msg_len);
    // With room for the identification record, so appending it does not move the bytes again.
    QByteArray bytes;
    bytes.reserve(size + Packet::IdentificationRecordSize);
    bytes.append(static_cast<const char *>(batch.parts[index].iov_base), size);
    *datagram = Packet(bytes);
    *sender = batch.sender(batch.names[index], port);
    if (owner)
        *owner = batch.owners[index];
    return true;
}

void UdpForwarder::forward(const QHostAddress &address, quint16 port, Packet request, quint32 token,
    UdpSocketPool *pool, bool upstreamIsSelf, const QHostAddress &destination, qint64 owner)
{
    const quint16 clientId = request.id();
    // Kept only while something is remembered, so the usual path pays nothing for it: a request that fails from
    // memory is answered as its client sent it.
    std::optional<Packet> asReceived;
    if (!m_unanswered.isEmpty())
        asReceived = request;
    const int rcode = ProxyRules::prepare(request, token, upstreamIsSelf);
    if (rcode != Packet::NoError) {
        if (rcode != ProxyRules::NoAnswer)
            answer(address, port, destination, ProxyRules::errorAnswer(request, clientId, rcode).rawData());
        return;
    }
    if (Pending *waiting = resent(request, address, destination, owner)) {
        askAgain(*waiting, port, pool);
        return;
    }
    if (!m_answered.isEmpty()) {
        const QByteArray again = m_answered.answerFor(request, owner);
        if (!again.isEmpty()) {
            answer(address, port, destination, again);
            return;
        }
    }
    // Remembered as it went upstream, record appended.
    if (asReceived && m_unanswered.isRecentlyUnanswered(request, owner, port)) {
        answer(address, port, destination,
            ProxyRules::errorAnswer(*asReceived, clientId, Packet::ServerFailure).rawData());
        return;
    }
    makeRoom(owner);
    // A record that went before is used again, so a request costs no new one.
    if (m_spare.empty()) {
        m_pending.emplace_back(this, std::move(request), address, destination);
    } else {
        m_pending.splice(m_pending.end(), m_spare, m_spare.begin());
        // Whole, so nothing of the request before is left in it.
        m_pending.back() = Pending(this, std::move(request), address, destination);
    }
    Pending &pending = m_pending.back();
    pending.self = std::prev(m_pending.end());
    pending.port = port;
    pending.clientId = clientId;
    pending.deadline = UdpDeadlines::ofRequestSentNow();
    pending.sequence = m_unanswered.sent();
    Error error;
    const auto send = [&] {
        if (!m_holding)
            return pool->send(pending.request, &pending, &pending.ticket, &error, owner);
        if (!pool->hold(pending.request, &pending, &pending.ticket, &error, owner))
            return false;
        if (std::find(m_heldPools.begin(), m_heldPools.end(), pool) == m_heldPools.end())
            m_heldPools.emplace_back(pool);
        return true;
    };
    bool sent = pool && send();
    // Every socket to the server is taken: the user whose queries wait on the most of them gives up his oldest until
    // one of his sockets is free, and the query is tried again.
    while (!sent && pool && pool->socketCount() >= UdpSocketPool::MaxSockets) {
        const qint64 holder = pool->largestSocketHolder();
        const int held = pool->socketsHeldBy(holder);
        if (held == 0 || m_shares.count(holder) == 0)
            break;
        while (pool->socketsHeldBy(holder) == held && m_shares.count(holder) > 0)
            evict(static_cast<Pending &>(*m_shares.oldest(holder)));
        sent = send();
    }
    if (!sent) {
        fail(pending);
        m_spare.splice(m_spare.begin(), m_pending, pending.self);
        return;
    }
    pending.pool = pool;
    m_shares.add(&pending, owner);
    m_byClient.insert(clientKey(owner, clientId), &pending);
    if (!m_deadlines.isArmed())
        arm();
}

UdpForwarder::Pending *UdpForwarder::resent(
    const Packet &request, const QHostAddress &address, const QHostAddress &destination, qint64 owner) const
{
    const QByteArray &again = request.rawData();
    const auto [first, last] = m_byClient.equal_range(clientKey(owner, request.id()));
    for (auto it = first; it != last; ++it) {
        Pending *pending = it.value();
        // All but the ID as it went upstream. The port may differ: a stub resolver may ask again from a socket it
        // opened anew.
        const QByteArray &asked = pending->request.rawData();
        if (pending->owner == owner && pending->clientId == request.id() && pending->address == address
            && pending->destination == destination && asked.size() == again.size()
            && std::memcmp(asked.constData() + 2, again.constData() + 2, size_t(asked.size() - 2)) == 0)
            return pending;
    }
    return nullptr;
}

void UdpForwarder::askAgain(Pending &pending, quint16 port, UdpSocketPool *pool)
{
    // The client asks again because it heard nothing, most often since a datagram was lost on the way: the question
    // goes up once more under the ID it already waits with, so the answer to either copy serves, and the request
    // waits as long again rather than fail while the client still waits. It keeps its one place, now its user's
    // newest. The answer goes where the client now waits.
    pending.port = port;
    pending.deadline = UdpDeadlines::ofRequestSentNow();
    pending.sequence = m_unanswered.sent();
    m_pending.splice(m_pending.end(), m_pending, pending.self);
    const qint64 owner = pending.owner;
    m_shares.remove(&pending);
    m_shares.add(&pending, owner);
    // A resend that cannot go is as lost as the first datagram may have been; the request waits on.
    if (pool && pending.pool == pool)
        pool->resend(pending.ticket, pending.request);
    if (!m_deadlines.isArmed())
        arm();
}

void UdpForwarder::makeRoom(qint64 owner)
{
    if (m_shares.count(owner) >= MaxWaitingPerUser) {
        evict(static_cast<Pending &>(*m_shares.oldest(owner)));
        return;
    }
    // As many wait as the pool lets wait.
    if (int(m_pending.size()) < UdpSocketPool::MaxWaiting)
        return;
    // Full: the user who holds the most gives up his oldest.
    if (UdpShares::Entry *oldest = m_shares.oldestOfLargest())
        evict(static_cast<Pending &>(*oldest));
}

void UdpForwarder::evict(Pending &pending)
{
    if (pending.pool)
        pending.pool->cancel(&pending.ticket);
    fail(pending);
    erase(pending);
}

void UdpForwarder::fail(const Pending &pending)
{
    answer(pending.address, pending.port, pending.destination,
        ProxyRules::errorAnswer(pending.request, pending.clientId, Packet::ServerFailure).rawData());
}

void UdpForwarder::erase(Pending &pending)
{
    m_shares.remove(&pending);
    m_byClient.remove(clientKey(pending.owner, pending.clientId), &pending);
    if (int(m_spare.size()) < MaxSpare)
        m_spare.splice(m_spare.begin(), m_pending, pending.self);
    else
        m_pending.erase(pending.self);
}

void UdpForwarder::expire()
{
    const qint64 time = now();
    while (!m_pending.empty() && m_pending.front().deadline < time) {
        Pending &pending = m_pending.front();
        if (pending.pool)
            pending.pool->cancel(&pending.ticket);
        fail(pending);
        m_unanswered.remember(pending.request, pending.owner, pending.port, pending.clientId, pending.sequence);
        erase(pending);
    }
    arm();
}

bool UdpForwarder::offered(Pending &pending, Packet &message)
{
    if (!message.isResponseTo(pending.request))
        return false;
    m_unanswered.answered(pending.request, pending.owner);
    message.setId(pending.clientId);
    m_answered.remember(pending.request, pending.owner, pending.clientId, message.rawData());
    answer(pending.address, pending.port, pending.destination, message.rawData(), true);
    // The pool forgets the ticket itself.
    erase(pending);
    return true;
}

void UdpForwarder::answer(
    const QHostAddress &address, quint16 port, const QHostAddress &from, const QByteArray &bytes, bool hold)
{
    // After the proxy's stop: a closed socket would bind itself anew to some port and answer from there.
    if (!m_socket || m_socket->state() != QAbstractSocket::BoundState)
        return;
    const int fd = int(m_socket->socketDescriptor());
    if (!from.isNull() && sendFrom(fd, bytes, address, port, from))
        return;
    if (hold && from.isNull()) {
        if (!m_outgoing)
            m_outgoing = std::make_unique<Outgoing>();
        Outgoing &out = *m_outgoing;
        if (out.count == Outgoing::MaxCount || out.bytes.size() - out.used < bytes.size())
            flush();
        const int index = out.count;
        const socklen_t length = socketAddress(address, port, &out.names[index]);
        if (length == 0)
            return;
        std::memcpy(out.bytes.data() + out.used, bytes.constData(), size_t(bytes.size()));
        out.parts[index] = { out.bytes.data() + out.used, size_t(bytes.size()) };
        out.headers[index] = {};
        out.headers[index].msg_hdr.msg_name = &out.names[index];
        out.headers[index].msg_hdr.msg_namelen = length;
        out.headers[index].msg_hdr.msg_iov = &out.parts[index];
        out.headers[index].msg_hdr.msg_iovlen = 1;
        out.used += bytes.size();
        ++out.count;
        return;
    }
    // Straight to the system: the socket's own write makes address objects of its own for every datagram.
    sockaddr_storage to = {};
    const socklen_t length = socketAddress(address, port, &to);
    if (length == 0)
        return;
    while (::sendto(fd, bytes.constData(), size_t(bytes.size()), MSG_NOSIGNAL, reinterpret_cast<const sockaddr *>(&to),
               length)
            < 0
        && errno == EINTR) { }
}

void UdpForwarder::flushHeld()
{
    m_holding = false;
    // A pool may end the query of a datagram it could not send, which touches nothing here but the requests.
    const std::vector<QPointer<UdpSocketPool>> pools = std::move(m_heldPools);
    m_heldPools.clear();
    for (const QPointer<UdpSocketPool> &pool : pools) {
        if (pool)
            pool->flush();
    }
}

void UdpForwarder::sendFailed(Pending &pending)
{
    // The pool has forgotten it already.
    pending.ticket = UdpSocketPool::Ticket();
    pending.pool = nullptr;
    fail(pending);
    erase(pending);
}

void UdpForwarder::flush()
{
    if (!m_outgoing || m_outgoing->count == 0)
        return;
    Outgoing &out = *m_outgoing;
    const int count = out.count;
    out.count = 0;
    out.used = 0;
    if (!m_socket || m_socket->state() != QAbstractSocket::BoundState)
        return;
    const int fd = int(m_socket->socketDescriptor());
    // A datagram the system refuses counts as sent, as a lost one would: the rest still go.
    for (int done = 0; done < count;) {
        const int sent = ::sendmmsg(fd, out.headers + done, unsigned(count - done), MSG_NOSIGNAL);
        if (sent < 0 && errno == EINTR)
            continue;
        done += sent > 0 ? sent : 1;
    }
}

void UdpForwarder::arm()
{
    if (m_pending.empty())
        m_deadlines.stop();
    else
        m_deadlines.arm(m_pending.front().deadline);
}

} // namespace DNS
} // namespace Velmor
