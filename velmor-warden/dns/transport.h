#ifndef VELMOR_DNS_TRANSPORT_H
#define VELMOR_DNS_TRANSPORT_H

#include "packet.h"

#include "velmorwire/error.h"

#include <QAbstractSocket>
#include <QHostAddress>
#include <QList>
#include <QObject>

namespace Velmor {
namespace DNS {

// Carries whole DNS messages over one UDP or TCP path and collects the well-formed ones that arrive.
class Transport : public QObject
{
    Q_OBJECT

public:
    // One query waiting on a transport that routes responses for the response to the message it wrote.
    class Waiter
    {
    public:
        // A message with the ID of the waiter's message came. True when it is the response: the waiter is done and the
        // transport has forgotten it. False leaves it waiting, so a stray message cannot end its query.
        virtual bool offer(const Velmor::DNS::Packet &message) = 0;
        // The path failed (lastError says why); the transport has already forgotten the waiter.
        virtual void pathFailed() = 0;

    protected:
        ~Waiter() = default;
    };

    explicit Transport(QObject *parent = nullptr);
    ~Transport() override;

    // The holder is done with the transport.
    virtual void release() = 0;
    // The holder of a request that the transport delivered, of that many bytes, is done with it and the transport.
    virtual void releaseRequest(qsizetype requestBytes)
    {
        Q_UNUSED(requestBytes);
        release();
    }
    // Sends the message; the client kinds first write their own ID into it.
    virtual bool write(Velmor::DNS::Packet &message) = 0;
    // Whether the transport hands each response to the waiter of its ID alone (write with a waiter); otherwise
    // whoever waits on it looks at every message, on readyRead().
    virtual bool routesResponses() const { return false; }
    // As write; on a transport that routes responses, the waiter then waits for the response to the message, by the
    // ID written into it, until it is offered the response, the path fails or cancel.
    virtual bool writeAndWait(Velmor::DNS::Packet &message, Waiter *waiter)
    {
        Q_UNUSED(waiter);
        return write(message);
    }
    // The waiter of the ID stops waiting; a response with that ID is dropped from now on.
    virtual void cancel(quint16 id, Waiter *waiter)
    {
        Q_UNUSED(id);
        Q_UNUSED(waiter);
    }
    virtual QHostAddress peerAddress() const;
    virtual quint16 peerPort() const;
    // After error(): whether the messages in flight may be sent again on a new path, because the path worked and
    // then went (a server that closes its end).
    virtual bool isResendable() const { return false; }

    // Removes and returns the oldest message; an empty message when none waits.
    Velmor::DNS::Packet takeMessage();
    // The oldest message without taking it; an empty message when none waits.
    Velmor::DNS::Packet firstMessage() const;
    bool hasMessages() const { return !m_received.isEmpty(); }

    quint16 lastId() const { return m_lastId; }
    const Velmor::Error &lastError() const { return m_lastError; }

Q_SIGNALS:
    // After each message added to the received ones.
    void readyRead();
    // The path failed; lastError says why. Queries waiting on it end at once.
    void error();

protected Q_SLOTS:
    virtual void socket_error(QAbstractSocket::SocketError socketError);

protected:
    // Whether deliver keeps the message: a well-formed one.
    virtual bool isAcceptable(const Velmor::DNS::Packet &message) const;
    // Keeps an acceptable message and announces it; false for any other message.
    virtual bool deliver(const Velmor::DNS::Packet &message);

    quint16 m_lastId = 0;
    Velmor::Error m_lastError;
    QList<Velmor::DNS::Packet> m_received;
};

} // namespace DNS
} // namespace Velmor

#endif // VELMOR_DNS_TRANSPORT_H
