/*
 * Sends one message to a server and waits for the response that answers it. `send` registers the
 * deadline with `RequestManager`, then takes a transport from `ServersManager`. A routed transport
 * delivers the response through `offer` and failures through `pathFailed`; otherwise the query
 * listens to the transport's `readyRead` and `error` signals itself. After one failure on a
 * resendable transport the message goes once more on a new transport. `requestFinished` runs its
 * work once and stops waiting on the transport.
 */
#include "query.h"

#include "serversmanager.h"
#include "transport.h"
#include "velmorwire/requestmanager.h"

namespace Velmor {
namespace DNS {

Query::Query(QObject *parent)
    : Request(parent)
{ }

Query::~Query()
{
    if (m_transport) {
        if (m_routed)
            m_transport->cancel(m_request.id(), this);
        m_transport->release();
    }
}

bool Query::send(const QHostAddress &server, quint16 port, Packet &message, int mode)
{
    m_request = message;
    // The size of what goes on the wire: a message built from records holds only its header in raw form until
    // its bytes are made.
    const bool udp = mode == Udp || (mode == UdpUnlessLarge && m_request.toByteArray().size() <= 512);
    m_server = server;
    m_port = port;
    m_udp = udp;
    // The deadline is 10 s over UDP or 120 s over TCP, passed as seconds.
    RequestManager::instance()->insert(this, quint16((udp ? UdpTimeout : TcpTimeout).count()));
    const bool sent = use(ServersManager::instance()->transport(server, port, udp));
    // Hands the message back carrying the ID the transport gave it.
    message = m_request;
    return sent;
}

bool Query::use(Transport *transport)
{
    m_transport = transport;
    m_routed = transport->routesResponses();
    if (m_routed)
        return transport->writeAndWait(m_request, this);
    connect(transport, &Transport::readyRead, this, &Query::transport_readyRead);
    connect(transport, &Transport::error, this, &Query::transport_error);
    return transport->write(m_request);
}

void Query::leave()
{
    if (!m_transport)
        return;
    if (m_routed)
        m_transport->cancel(m_request.id(), this);
    else
        disconnect(m_transport, nullptr, this, nullptr);
}

bool Query::offer(const Packet &message)
{
    if (m_done || !message.isResponseTo(m_request))
        return false;
    m_response = message;
    requestFinished(Error());
    return true;
}

void Query::pathFailed()
{
    transport_error();
}

void Query::transport_readyRead()
{
    Transport *transport = m_transport;
    if (m_done || !transport || !transport->hasMessages())
        return;
    // A message that does not answer this request stays queued on the transport.
    if (!transport->firstMessage().isResponseTo(m_request))
        return;
    m_response = transport->takeMessage();
    requestFinished(Error());
}

void Query::transport_error()
{
    Transport *failed = m_transport;
    if (!failed || m_done)
        return;
    // Only one resend per query; a second failure ends the query with the transport's error.
    if (m_resent || !failed->isResendable()) {
        requestFinished(failed->lastError());
        return;
    }
    // The pool has already let go of the failed connection, so this opens a new one.
    m_resent = true;
    leave();
    failed->release();
    if (!use(ServersManager::instance()->transport(m_server, m_port, m_udp)) && m_transport)
        requestFinished(m_transport->lastError());
}

void Query::requestFinished(const Error &error)
{
    // The response, a transport error and the destructor can each reach this, so the `m_done` flag
    // keeps it to one run.
    if (m_done)
        return;
    m_done = true;
    leave();
    Request::requestFinished(error);
}

} // namespace DNS
} // namespace Velmor
