#include "clientowners.h"

namespace Velmor {
namespace DNS {

qint64 ClientOwners::owner(const QHostAddress &address, quint16 port, const QHostAddress &server, quint16 serverPort)
{
    return m_kernel.find(address, port, server, serverPort);
}

} // namespace DNS
} // namespace Velmor
