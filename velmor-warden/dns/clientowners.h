#ifndef VELMOR_DNS_CLIENTOWNERS_H
#define VELMOR_DNS_CLIENTOWNERS_H

#include "platform/socketowner.h"

#include <QHostAddress>

#include <sys/socket.h>

namespace Velmor {
namespace DNS {

// The local users that own the proxy's UDP clients' sockets, asked of the kernel for every datagram: a port its owner
// closes can be bound by another user at once, so an owner found for one datagram says nothing of the next.
class ClientOwners
{
public:
    // The most datagrams asked about at once.
    static constexpr int MaxBatch = Platform::UdpSocketOwners::MaxBatch;

    // The user of the socket at address:port that sent a datagram to server:serverPort; -1 when none is found.
    qint64 owner(const QHostAddress &address, quint16 port, const QHostAddress &server, quint16 serverPort);
    // The users of the sockets that sent datagrams from senders[i] to server, all read before this is asked: a
    // sender that sent several of them is asked about once.
    void owners(const sockaddr_storage *senders, int count, const sockaddr *server, qint64 *users);

private:
    Platform::UdpSocketOwners m_kernel;
};

} // namespace DNS
} // namespace Velmor

#endif // VELMOR_DNS_CLIENTOWNERS_H
