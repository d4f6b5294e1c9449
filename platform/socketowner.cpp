#include "socketowner.h"

#include <QtEndian>

#include <cerrno>
#include <cstring>

#include <linux/inet_diag.h>
#include <linux/netlink.h>
#include <linux/sock_diag.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>
#include <unistd.h>

namespace Velmor {
namespace Platform {

namespace {

struct Request
{
    nlmsghdr header;
    inet_diag_req_v2 body;
};

// Room for one answer of the kernel: the socket's record and the few attributes it always adds.
const int ReplySize = 512;

// Writes an address as the socket-diagnostics request holds it: four network-order words, the first alone for IPv4.
void putAddress(const QHostAddress &address, int family, __be32 *words)
{
    if (family == AF_INET) {
        words[0] = qToBigEndian(address.toIPv4Address());
        return;
    }
    // An IPv4 address becomes its mapped IPv6 form, as a dual-stack socket holds it.
    const Q_IPV6ADDR bytes = address.toIPv6Address();
    std::memcpy(words, &bytes, sizeof bytes);
}

// The same from a socket address; its port in network order.
__be16 putAddress(const sockaddr *address, int family, __be32 *words)
{
    if (address->sa_family == AF_INET) {
        const auto *v4 = reinterpret_cast<const sockaddr_in *>(address);
        if (family == AF_INET) {
            words[0] = v4->sin_addr.s_addr;
        } else {
            words[2] = qToBigEndian(quint32(0xffff));
            words[3] = v4->sin_addr.s_addr;
        }
        return v4->sin_port;
    }
    const auto *v6 = reinterpret_cast<const sockaddr_in6 *>(address);
    std::memcpy(words, &v6->sin6_addr, sizeof v6->sin6_addr);
    return v6->sin6_port;
}

// A request for the one socket of the protocol, in the family given; its ends are written by the caller.
void prepare(Request *request, int protocol, int family)
{
    *request = {};
    request->header.nlmsg_len = sizeof *request;
    request->header.nlmsg_type = SOCK_DIAG_BY_FAMILY;
    // No dump flag: the kernel looks the socket up in its hash tables rather than walking them.
    request->header.nlmsg_flags = NLM_F_REQUEST;
    request->body.sdiag_family = quint8(family);
    request->body.sdiag_protocol = quint8(protocol);
    request->body.idiag_states = ~0U;
    request->body.id.idiag_cookie[0] = INET_DIAG_NOCOOKIE;
    request->body.id.idiag_cookie[1] = INET_DIAG_NOCOOKIE;
}

// The user in one answer of the kernel, -1 for an error or a TCP socket that is not connected.
qint64 userOf(const nlmsghdr *header, int length, int protocol)
{
    if (!NLMSG_OK(header, length) || header->nlmsg_type != SOCK_DIAG_BY_FAMILY
        || header->nlmsg_len < NLMSG_LENGTH(sizeof(inet_diag_msg)))
        return -1;
    const auto *socket = static_cast<const inet_diag_msg *>(NLMSG_DATA(header));
    // A closing TCP socket (the peer went before it was looked up) shows user 0 once it waits out its time.
    if (protocol == IPPROTO_TCP && socket->idiag_state != TCP_ESTABLISHED)
        return -1;
    return qint64(socket->idiag_uid);
}

int openDiagnostics()
{
    return ::socket(AF_NETLINK, SOCK_DGRAM | SOCK_CLOEXEC, NETLINK_SOCK_DIAG);
}

bool sendToKernel(int fd, const void *bytes, size_t size)
{
    sockaddr_nl kernel = {};
    kernel.nl_family = AF_NETLINK;
    ssize_t sent;
    do {
        sent = ::sendto(fd, bytes, size, 0, reinterpret_cast<const sockaddr *>(&kernel), sizeof kernel);
    } while (sent < 0 && errno == EINTR);
    return sent == ssize_t(size);
}

// Asks the kernel for the one socket of the protocol whose local end is local:localPort and whose peer is remote (for
// UDP: that a datagram from remote would reach). -1 when it finds none, or a TCP socket that is not connected.
qint64 socketOwner(
    int protocol, const QHostAddress &local, quint16 localPort, const QHostAddress &remote, quint16 remotePort, int fd)
{
    if (local.isNull() || remote.isNull())
        return -1;
    const bool v4
        = local.protocol() == QAbstractSocket::IPv4Protocol && remote.protocol() == QAbstractSocket::IPv4Protocol;
    const int family = v4 ? AF_INET : AF_INET6;
    Request request;
    prepare(&request, protocol, family);
    inet_diag_sockid &id = request.body.id;
    // For UDP the kernel reads the pair as a datagram's source and destination and finds the socket that would
    // receive it: the socket's own end comes second.
    const bool swapped = protocol == IPPROTO_UDP;
    id.idiag_sport = qToBigEndian(swapped ? remotePort : localPort);
    id.idiag_dport = qToBigEndian(swapped ? localPort : remotePort);
    putAddress(swapped ? remote : local, family, id.idiag_src);
    putAddress(swapped ? local : remote, family, id.idiag_dst);

    const bool own = fd < 0;
    if (own && (fd = openDiagnostics()) < 0)
        return -1;
    qint64 user = -1;
    if (sendToKernel(fd, &request, sizeof request)) {
        // The kernel answers within the send: one message with the socket, or an error.
        alignas(nlmsghdr) char buffer[ReplySize];
        ssize_t size;
        do {
            size = ::recv(fd, buffer, sizeof buffer, MSG_DONTWAIT);
        } while (size < 0 && errno == EINTR);
        if (size > 0)
            user = userOf(reinterpret_cast<const nlmsghdr *>(buffer), int(size), protocol);
    }
    if (own)
        ::close(fd);
    return user;
}

} // namespace

qint64 tcpSocketOwner(const QHostAddress &address, quint16 port, const QHostAddress &peer, quint16 peerPort)
{
    return socketOwner(IPPROTO_TCP, address, port, peer, peerPort, -1);
}

qint64 udpSocketOwner(const QHostAddress &address, quint16 port, const QHostAddress &peer, quint16 peerPort)
{
    return socketOwner(IPPROTO_UDP, address, port, peer, peerPort, -1);
}

UdpSocketOwners::UdpSocketOwners()
{
    // At once, so the descriptor is there from the start rather than appearing with the first datagram.
    open();
}

UdpSocketOwners::~UdpSocketOwners()
{
    if (m_fd >= 0)
        ::close(m_fd);
}

bool UdpSocketOwners::open()
{
    if (m_fd >= 0)
        return true;
    m_fd = openDiagnostics();
    return m_fd >= 0;
}

qint64 UdpSocketOwners::find(const QHostAddress &address, quint16 port, const QHostAddress &peer, quint16 peerPort)
{
    if (!open())
        return -1;
    // Whatever a batch left unread is read first, so this answer is not taken for one of its.
    alignas(nlmsghdr) char stale[ReplySize];
    while (::recv(m_fd, stale, sizeof stale, MSG_DONTWAIT) > 0) { }
    return socketOwner(IPPROTO_UDP, address, port, peer, peerPort, m_fd);
}

void UdpSocketOwners::find(const Datagram *datagrams, int count, qint64 *users)
{
    for (int done = 0; done < count; done += MaxBatch)
        findBatch(datagrams + done, qMin(MaxBatch, count - done), users + done);
}

void UdpSocketOwners::findBatch(const Datagram *datagrams, int count, qint64 *users)
{
    Request requests[MaxBatch];
    // Each answer names its request by sequence number; answers to an earlier batch have other numbers.
    const quint32 first = m_sequence;
    m_sequence += quint32(count);
    int asked = 0;
    for (int i = 0; i < count; ++i) {
        users[i] = -1;
        const sockaddr *sender = datagrams[i].sender;
        const sockaddr *receiver = datagrams[i].receiver;
        if (!sender || !receiver || (sender->sa_family != AF_INET && sender->sa_family != AF_INET6)
            || (receiver->sa_family != AF_INET && receiver->sa_family != AF_INET6))
            continue;
        const int family = sender->sa_family == AF_INET && receiver->sa_family == AF_INET ? AF_INET : AF_INET6;
        Request &request = requests[asked++];
        prepare(&request, IPPROTO_UDP, family);
        request.header.nlmsg_seq = first + quint32(i);
        // As the source and destination of an answer to the datagram: the socket that would receive it is found.
        request.body.id.idiag_sport = putAddress(receiver, family, request.body.id.idiag_src);
        request.body.id.idiag_dport = putAddress(sender, family, request.body.id.idiag_dst);
    }
    if (asked == 0 || !open())
        return;
    if (!sendToKernel(m_fd, requests, sizeof(Request) * size_t(asked))) {
        // Opened again at the next look-up, with nothing of this one left in it.
        ::close(m_fd);
        m_fd = -1;
        return;
    }
    // The kernel answered every request within the send, each with the socket or an error.
    alignas(nlmsghdr) static thread_local char replies[MaxBatch][ReplySize];
    iovec parts[MaxBatch];
    mmsghdr headers[MaxBatch];
    int answered = 0;
    while (answered < asked) {
        for (int i = 0; i < asked; ++i) {
            parts[i] = { replies[i], ReplySize };
            headers[i] = {};
            headers[i].msg_hdr.msg_iov = &parts[i];
            headers[i].msg_hdr.msg_iovlen = 1;
        }
        int got;
        do {
            got = ::recvmmsg(m_fd, headers, unsigned(asked), MSG_DONTWAIT, nullptr);
        } while (got < 0 && errno == EINTR);
        if (got <= 0)
            return;
        for (int i = 0; i < got; ++i) {
            const auto *header = reinterpret_cast<const nlmsghdr *>(replies[i]);
            const int length = int(headers[i].msg_len);
            if (length < int(sizeof(nlmsghdr)))
                continue;
            const quint32 index = header->nlmsg_seq - first;
            if (index >= quint32(count))
                continue;
            users[index] = userOf(header, length, IPPROTO_UDP);
            ++answered;
        }
    }
}

} // namespace Platform
} // namespace Velmor
