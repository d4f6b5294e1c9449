#ifndef VELMOR_DNS_CLIENTOWNERS_H
#define VELMOR_DNS_CLIENTOWNERS_H

#include "platform/socketowner.h"

#include <QHostAddress>

namespace Velmor {
namespace DNS {

// The local users that own the proxy's UDP clients' sockets, asked of the kernel for every datagram: a port its owner
// closes can be bound by another user at once, so an owner found for one datagram says nothing of the next.
class ClientOwners
{
public:
    // The user of the socket at address:port that sent a datagram to server:serverPort; -1 when none is found.
    qint64 owner(const QHostAddress &address, quint16 port, const QHostAddress &server, quint16 serverPort);

private:
    Platform::UdpSocketOwners m_kernel;
};

} // namespace DNS
} // namespace Velmor

#endif // VELMOR_DNS_CLIENTOWNERS_H
