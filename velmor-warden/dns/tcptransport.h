#ifndef VELMOR_DNS_TCPTRANSPORT_H
#define VELMOR_DNS_TCPTRANSPORT_H

#include "tcpframer.h"
#include "transport.h"

#include <QAbstractSocket>

namespace Velmor {
namespace DNS {

// One TCP connection carrying length-prefixed messages. Deletes itself when its socket disconnects.
class TcpTransport : public Transport
{
    Q_OBJECT

public:
    // The most taken from the socket at once.
    static constexpr qint64 ReadChunkBytes = 64 * 1024;

    explicit TcpTransport(QObject *parent = nullptr);

    bool write(Velmor::DNS::Packet &message) override;
    QHostAddress peerAddress() const override;
    quint16 peerPort() const override;

    // Wires the socket, which becomes the transport's child.
    void setSocket(QAbstractSocket *socket);
    QAbstractSocket *socket() const { return m_socket; }
    // When data last arrived (or the transport was made), on the DNS clock.
    qint64 lastRead() const { return m_lastRead; }

Q_SIGNALS:
    void disconnected();

protected Q_SLOTS:
    void socket_readyRead();
    // Deletes the transport later.
    virtual void socket_disconnected();

protected:
    // Whether the next message may be framed now; while false the socket's bytes wait where they are.
    virtual bool acceptsMessages() const { return true; }
    // Called after each message was offered to the receivers.
    virtual void messageOffered() { }
    // Sends the message as it is, behind its length.
    bool send(const Velmor::DNS::Packet &message);

    QAbstractSocket *m_socket = nullptr;
    qint64 m_lastRead;
    TcpFramer m_framer;
};

// A client's connection to the proxy. Each request taken from it counts as in flight until its holder releases
// it; with 64 in flight, further bytes are left unread until one is released. What the connection holds for its
// client, the requests in flight and the answers not sent yet, is bounded too: past the first bound no more requests
// are read until half of it has gone, and when the unsent answers alone pass the second the connection is closed,
// as a client that does not read its answers would otherwise have the proxy keep them all. A client that closes its
// sending side after its requests (as a client may, to say it has no more) still gets their answers: the connection
// closes once the last of them is written.
class TcpServerTransport : public TcpTransport
{
    Q_OBJECT

public:
    static constexpr int MaxInFlight = 64;
    static constexpr qint64 HeldBytesPauseBound = 64 * 1024;
    static constexpr qint64 UnsentBytesCloseBound = 1024 * 1024;

    TcpServerTransport(QAbstractSocket *accepted, QObject *parent = nullptr);
    ~TcpServerTransport() override;

    bool write(Velmor::DNS::Packet &message) override;

    // One more request of this connection, of that many bytes, is being answered.
    void beginRequest(qsizetype requestBytes);
    // One request is done; reading resumes when it was held back.
    void release() override;
    void releaseRequest(qsizetype requestBytes) override;
    int inFlight() const { return m_inFlight; }
    // The bytes of the requests in flight and of the answers that wait to be sent.
    qint64 heldBytes() const { return m_requestBytes + unsentBytes(); }
    // Closes the connection at once, with what waits to be sent; the transport is deleted later.
    void abort();
    bool isClosing() const { return m_closing; }

Q_SIGNALS:
    void released();
    // heldBytes() changed by delta; the last one comes from the destructor and gives back what was left.
    void heldBytesChanged(qint64 delta);

protected Q_SLOTS:
    void socket_disconnected() override;

protected:
    bool acceptsMessages() const override;

private:
    // With nothing in flight: ends a connection whose client closed, or lets go of the spare descriptor.
    void settle();
    qint64 unsentBytes() const;
    // Tells of a change of heldBytes(), and holds back reading, resumes it (when it was held before the change) or
    // closes the connection by it.
    void checkHeldBytes(bool wasHeld);

    int m_inFlight = 0;
    qint64 m_requestBytes = 0;
    // heldBytes() as last told.
    qint64 m_reportedBytes = 0;
    bool m_paused = false;
    bool m_closing = false;
    // While requests are in flight: a second descriptor of the connection, for their answers after the socket gave
    // up its own.
    int m_spare = -1;
    bool m_halfClosed = false;
};

} // namespace DNS
} // namespace Velmor

#endif // VELMOR_DNS_TCPTRANSPORT_H
