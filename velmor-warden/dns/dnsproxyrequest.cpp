/*
 * Carries one client request from arrival to answer. forward() lets ProxyRules prepare it, then
 * either drops it, answers at once with an error code, or sends it upstream through a child Query
 * whose finished signal leads to queryFinished. Every answer goes through reply, which marks the
 * request answered, puts back the client's ID and schedules deletion. The destructor then gives
 * the client's transport back the bytes the request took.
 */
#include "dnsproxyrequest.h"

#include "proxyrules.h"
#include "query.h"
#include "transport.h"

#include "base/serverstate.h"

namespace Velmor {

DNSProxyRequest::DNSProxyRequest(
    ServerState *server, DNS::Transport *client, const DNS::Packet &request, QObject *parent)
    : QObject(parent)
    , m_clientId(request.id())
    , m_requestBytes(request.rawData().size())
    , m_request(request)
    , m_client(client)
    , m_server(server)
{ }

DNSProxyRequest::~DNSProxyRequest()
{
    // The transport may already be gone, so nothing is released then.
    if (m_client)
        m_client->releaseRequest(m_requestBytes);
}

void DNSProxyRequest::forward(int mode, bool upstreamIsSelf)
{
    const int rcode = DNS::ProxyRules::prepare(m_request, m_server->profileToken(), upstreamIsSelf);
    // Dropped without any answer to the client; m_answered stops any later reply.
    if (rcode == DNS::ProxyRules::NoAnswer) {
        m_answered = true;
        deleteLater();
        return;
    }
    if (rcode != DNS::Packet::NoError) {
        replyWithCode(rcode);
        return;
    }
    auto *query = new DNS::Query(this);
    m_query = query;
    connect(query, &DNS::Query::finished, this, &DNSProxyRequest::queryFinished);
    // A send that fails at once is answered with ServerFailure right away, without waiting for
    // finished.
    const bool sent = query->send(m_server->upstreamProxyAddress(), m_server->upstreamProxyPort(), m_request, mode);
    if (!sent)
        replyWithCode(DNS::Packet::ServerFailure);
}

void DNSProxyRequest::queryFinished()
{
    DNS::Query *query = m_query;
    // A reply already sent, or a query already gone, leaves nothing to do.
    if (!query || m_answered)
        return;
    if (query->error().isSuccess()) {
        DNS::Packet answer = query->response();
        reply(answer);
        return;
    }
    // A resolver that stays silent fails the request like any other failure: without an answer, a client that waits
    // longer than the proxy hangs on to a request nobody works on any more.
    replyWithCode(DNS::Packet::ServerFailure);
}

void DNSProxyRequest::replyWithCode(int rcode)
{
    if (m_answered)
        return;
    DNS::Packet answer = DNS::ProxyRules::errorAnswer(m_request, m_clientId, rcode);
    reply(answer);
}

void DNSProxyRequest::reply(DNS::Packet &answer)
{
    m_answered = true;
    // Whatever ID the upstream answer carries, the client gets its own back.
    answer.setId(m_clientId);
    if (m_client)
        m_client->write(answer);
    deleteLater();
}

} // namespace Velmor
