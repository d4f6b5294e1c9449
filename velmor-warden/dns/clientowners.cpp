/*
 * Finds the local user that owns the UDP socket behind each datagram the proxy received, by asking
 * the kernel through Platform::UdpSocketOwners. owners() takes the senders in batches, asks once
 * per distinct sender within a batch, and copies each answer back to every datagram from that
 * sender.
 */
#include "clientowners.h"

#include <cstring>

#include <netinet/in.h>

namespace Velmor {
namespace DNS {

namespace {

// Two ends match on family, port and address only; IPv6 flow info and scope id are ignored, and
// any other family never matches.
bool sameEnd(const sockaddr_storage &one, const sockaddr_storage &other)
{
    if (one.ss_family != other.ss_family)
        return false;
    if (one.ss_family == AF_INET) {
        const auto &a = reinterpret_cast<const sockaddr_in &>(one);
        const auto &b = reinterpret_cast<const sockaddr_in &>(other);
        return a.sin_port == b.sin_port && a.sin_addr.s_addr == b.sin_addr.s_addr;
    }
    if (one.ss_family == AF_INET6) {
        const auto &a = reinterpret_cast<const sockaddr_in6 &>(one);
        const auto &b = reinterpret_cast<const sockaddr_in6 &>(other);
        return a.sin6_port == b.sin6_port && std::memcmp(&a.sin6_addr, &b.sin6_addr, sizeof a.sin6_addr) == 0;
    }
    return false;
}

} // namespace

qint64 ClientOwners::owner(const QHostAddress &address, quint16 port, const QHostAddress &server, quint16 serverPort)
{
    return m_kernel.find(address, port, server, serverPort);
}

void ClientOwners::owners(const sockaddr_storage *senders, int count, const sockaddr *server, qint64 *users)
{
    // With count MaxBatch + 1, one full batch is asked, then a batch of one.
    for (int done = 0; done < count; done += MaxBatch) {
        const int size = qMin(MaxBatch, count - done);
        Platform::UdpSocketOwners::Datagram asked[MaxBatch];
        qint64 found[MaxBatch];
        int sameAs[MaxBatch];
        int distinct = 0;
        for (int i = 0; i < size; ++i) {
            const sockaddr_storage &sender = senders[done + i];
            int j = 0;
            // asked[j].sender points back into senders, so it can be compared as a
            // sockaddr_storage.
            while (j < distinct && !sameEnd(*reinterpret_cast<const sockaddr_storage *>(asked[j].sender), sender))
                ++j;
            if (j == distinct)
                asked[distinct++] = { reinterpret_cast<const sockaddr *>(&sender), server };
            // Each datagram remembers which distinct sender it was, so the answer can be copied
            // back to it.
            sameAs[i] = j;
        }
        m_kernel.find(asked, distinct, found);
        for (int i = 0; i < size; ++i)
            users[done + i] = found[sameAs[i]];
    }
}

} // namespace DNS
} // namespace Velmor
