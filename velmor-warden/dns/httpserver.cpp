/*
 * Accepts loopback connections on the block-page port, wraps each in an HttpServerRequest child
 * and answers it once its header is complete. The counts in m_connections and m_connectionsOfUser
 * rise on accept and fall only through each request's destroyed signal, so deleting a request
 * frees its place. A one-second timer, started on an accept and stopped when no request is left,
 * answers requests whose header has not come in time.
 */
#include "httpserver.h"

#include "blockpagerequest.h"
#include "dnsclock.h"
#include "httpserverrequest.h"
#include "largestholder.h"

#include "base/serverstate.h"
#include "base/servicesettings.h"
#include "platform/settingsstore.h"
#include "platform/socketowner.h"

#include <QDateTime>
#include <QNetworkProxy>
#include <QTcpServer>
#include <QTcpSocket>

#include <algorithm>

namespace Velmor {

HttpServer::HttpServer(ServerState *server)
    : QObject(server)
    , m_server(server)
    , m_tcpServer(new QTcpServer(this))
{
    // NoProxy makes the server listen directly rather than through any application proxy.
    m_tcpServer->setProxy(QNetworkProxy::NoProxy);
    connect(m_tcpServer, &QTcpServer::newConnection, this, &HttpServer::socket_newConnection);
    m_stallTimer.setInterval(std::chrono::seconds(1));
    connect(&m_stallTimer, &QTimer::timeout, this, &HttpServer::closeStalledRequests);
}

HttpServer::~HttpServer() = default;

bool HttpServer::start()
{
    if (m_tcpServer->isListening())
        return true;
    QString text;
    quint16 port = 0;
    // On a port that does not parse, the raw setting text goes into the message.
    if (!ServiceSettings().httpdPort(&port, &text)) {
        m_errorString = QStringLiteral("Failed to start http server on 127.0.0.1:%1: %2")
                            .arg(text, QStringLiteral("the port is not a number from 0 to 65535"));
        qWarning("%s", qPrintable(m_errorString));
        return false;
    }
    if (!m_tcpServer->listen(QHostAddress::LocalHost, port)) {
        m_errorString = QStringLiteral("Failed to start http server on 127.0.0.1:%1: %2")
                            .arg(port)
                            .arg(m_tcpServer->errorString());
        qWarning("%s", qPrintable(m_errorString));
        return false;
    }
    return true;
}

void HttpServer::close()
{
    m_tcpServer->close();
}

bool HttpServer::isListening() const
{
    return m_tcpServer->isListening();
}

quint16 HttpServer::serverPort() const
{
    return m_tcpServer->serverPort();
}

void HttpServer::socket_newConnection()
{
    while (QTcpSocket *socket = m_tcpServer->nextPendingConnection()) {
        // The owner is found from both ends of the connection; the half-open limit and the choice
        // of whom to evict both go by it.
        const qint64 owner = Platform::tcpSocketOwner(
            socket->peerAddress(), socket->peerPort(), socket->localAddress(), socket->localPort());
        // A user who holds nothing, root's browser above all, always gets a place: one of the largest holder's.
        if (halfOpenRequests(owner) >= MaxHalfOpenPerUser
            || (m_connections >= MaxConnections && !closeOneOfLargestHolder())) {
            // Refused before any request object exists, so no count has to be undone.
            socket->abort();
            delete socket;
            continue;
        }
        ++m_connections;
        ++m_connectionsOfUser[owner];
        auto *request = new HttpServerRequest(socket, this);
        request->setOwner(owner);
        // The counts fall only here, so every deletion gives its place back, whether by
        // deleteLater on finished or by closeOneOfLargestHolder. A user's entry is removed when he
        // holds none.
        connect(request, &QObject::destroyed, this, [this, owner] {
            --m_connections;
            const auto held = m_connectionsOfUser.find(owner);
            if (held != m_connectionsOfUser.end() && --held.value() <= 0)
                m_connectionsOfUser.erase(held);
        });
        connect(request, &HttpServerRequest::requestReady, this, &HttpServer::requestReady);
        connect(request, &HttpServerRequest::finished, request, &QObject::deleteLater);
        if (!m_stallTimer.isActive())
            m_stallTimer.start();
    }
}

bool HttpServer::closeOneOfLargestHolder()
{
    const auto largest = DNS::largestHolder(m_connectionsOfUser);
    // No user holds any connection, so there is nothing to evict.
    if (largest == m_connectionsOfUser.constEnd())
        return false;
    const QList<HttpServerRequest *> requests
        = findChildren<HttpServerRequest *>(QString(), Qt::FindDirectChildrenOnly);
    HttpServerRequest *chosen = nullptr;
    // Example: of that user's requests, one ready since 10 and two waiting since 20 and 30, the
    // one waiting since 20 is chosen, because not ready beats ready and then the earlier
    // acceptedAt wins.
    for (HttpServerRequest *request : requests) {
        if (request->owner() != largest.key())
            continue;
        // One still waiting for its header has cost the others a place longest without a word from its client.
        if (!chosen || (!request->isReady() && chosen->isReady())
            || (request->isReady() == chosen->isReady() && request->acceptedAt() < chosen->acceptedAt()))
            chosen = request;
    }
    if (!chosen)
        return false;
    // Its destruction gives back its place at once.
    delete chosen;
    return true;
}

int HttpServer::halfOpenRequests(qint64 owner) const
{
    const QList<HttpServerRequest *> requests
        = findChildren<HttpServerRequest *>(QString(), Qt::FindDirectChildrenOnly);
    // Lingering requests count too, since they still hold a connection after their answer.
    return int(std::count_if(requests.cbegin(), requests.cend(), [owner](const HttpServerRequest *request) {
        return (!request->isReady() || request->isLingering()) && request->owner() == owner;
    }));
}

void HttpServer::requestReady()
{
    // sender() is the request that emitted requestReady; a null result means the slot was not
    // reached through that signal.
    auto *request = qobject_cast<HttpServerRequest *>(sender());
    if (!request)
        return;
    const QDateTime now = QDateTime::currentDateTimeUtc();
    // A bad or oversized header gets its error page; a good one gets the block-page answer, with a
    // body except for HEAD.
    if (request->status() != BlockPage::Ok)
        request->writeAnswer(BlockPage::errorAnswer(BlockPage::Status(request->status()), now));
    else
        request->writeAnswer(
            BlockPage::answer(request->path(), request->version(), m_server->profileToken(), now, !request->isHead()));
}

void HttpServer::closeStalledRequests()
{
    const QList<HttpServerRequest *> requests
        = findChildren<HttpServerRequest *>(QString(), Qt::FindDirectChildrenOnly);
    // With no requests left the timer stops until the next accept starts it again.
    if (requests.isEmpty()) {
        m_stallTimer.stop();
        return;
    }
    // On the DNS clock in milliseconds: with now at 12000 and HeaderTimeout at 5 s, unanswered
    // requests accepted before 7000 get RequestTimeout.
    const qint64 deadline = DNS::now() - std::chrono::milliseconds(HeaderTimeout).count();
    for (HttpServerRequest *request : requests) {
        if (!request->isAnswered() && request->acceptedAt() < deadline)
            request->writeAnswer(BlockPage::errorAnswer(BlockPage::RequestTimeout, QDateTime::currentDateTimeUtc()));
    }
}

} // namespace Velmor
