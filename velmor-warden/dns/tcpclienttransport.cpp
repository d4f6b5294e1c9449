#include "tcpclienttransport.h"

#include "serversmanager.h"

#include <QNetworkProxy>
#include <QPointer>
#include <QTcpSocket>

namespace Velmor {
namespace DNS {

TcpClientTransport::TcpClientTransport(const QHostAddress &address, quint16 port, QObject *parent)
    : TcpTransport(parent)
    , m_serverAddress(address)
    , m_serverPort(port)
    , m_nextId(ServersManager::instance()->nextQueryId())
{ }

void TcpClientTransport::release()
{
    ServersManager::instance()->releaseTransport(this);
}

bool TcpClientTransport::write(Packet &message)
{
    return writeAndWait(message, nullptr);
}

bool TcpClientTransport::writeAndWait(Packet &message, Waiter *waiter)
{
    // An ID whose response is still awaited is passed over, so a response can only ever reach its own query.
    quint16 id = m_nextId++;
    for (int passed = 0; m_waiting.contains(id); ++passed) {
        if (passed == 0xffff) {
            m_lastError = Error(Error::GeneralFailure, QStringLiteral("Every message ID of the connection is in use"));
            return false;
        }
        id = m_nextId++;
    }
    m_lastId = id;
    message.setId(id);
    if (m_failed) {
        m_lastError = Error(Error::GeneralFailure, QStringLiteral("The connection to the server failed"));
        return false;
    }
    if (waiter)
        m_waiting.insert(id, waiter);
    if (m_socket && m_socket->state() == QAbstractSocket::ConnectedState)
        return send(message);
    m_pending.append({ message, waiter });
    if (m_socket)
        return true;

    auto *socket = new QTcpSocket(this);
    socket->setProxy(QNetworkProxy::NoProxy);
    connect(socket, &QTcpSocket::connected, this, &TcpClientTransport::socket_connected);
    setSocket(socket);
    socket->connectToHost(m_serverAddress, m_serverPort);
    return socket->state() == QAbstractSocket::ConnectingState || socket->state() == QAbstractSocket::ConnectedState;
}

void TcpClientTransport::cancel(quint16 id, Waiter *waiter)
{
    const auto found = m_waiting.constFind(id);
    if (found != m_waiting.constEnd() && found.value() == waiter)
        m_waiting.erase(found);
}

void TcpClientTransport::socket_connected()
{
    m_connected = true;
    qsizetype done = 0;
    for (; done < m_pending.size(); ++done) {
        const Pending &pending = m_pending.at(done);
        // The message of a query that has gone meanwhile is not sent at all.
        const bool wanted = !pending.waiter || m_waiting.value(pending.message.id()) == pending.waiter;
        if (wanted && !send(pending.message))
            break;
    }
    // Taken off together: one at a time from the front would cost each of thousands queued all the others.
    m_pending.remove(0, done);
}

void TcpClientTransport::socket_error(QAbstractSocket::SocketError socketError)
{
    Q_UNUSED(socketError);
    if (m_failed)
        return;
    // A refused or broken connection answers nothing more: its queries end now, and it leaves the pool so the
    // next query opens a fresh one.
    m_failed = true;
    m_pending.clear();
    m_lastError = Error(Error::GeneralFailure,
        m_socket ? m_socket->errorString() : QStringLiteral("The connection to the server failed"));
    QPointer<TcpClientTransport> self(this);
    // The pool lets go of the connection first, so a query that sends again gets a new one.
    Q_EMIT error();
    // One at a time, as a query that ends may take others with it.
    while (self && !m_waiting.isEmpty()) {
        const auto first = m_waiting.begin();
        Waiter *waiter = first.value();
        m_waiting.erase(first);
        waiter->pathFailed();
    }
    if (self)
        deleteLater();
}

bool TcpClientTransport::isAcceptable(const Packet &message) const
{
    return message.isQuestionlessError() || TcpTransport::isAcceptable(message);
}

bool TcpClientTransport::deliver(const Packet &message)
{
    if (!isAcceptable(message))
        return false;
    // Only the query that wrote the ID looks at the message. A response for a query that ended or went (a client
    // that closed, for one) finds nobody; like any other message nobody takes, it is announced and then dropped.
    Waiter *waiter = m_waiting.take(message.id());
    if (waiter) {
        if (waiter->offer(message))
            return true;
        m_waiting.insert(message.id(), waiter);
    }
    return Transport::deliver(message);
}

void TcpClientTransport::messageOffered()
{
    // So that it cannot hold back the ones behind it.
    m_received.clear();
}

} // namespace DNS
} // namespace Velmor
