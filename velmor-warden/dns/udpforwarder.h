#ifndef VELMOR_DNS_UDPFORWARDER_H
#define VELMOR_DNS_UDPFORWARDER_H

#include "clientowners.h"
#include "packet.h"
#include "udpsocketpool.h"

#include <QByteArray>
#include <QHash>
#include <QHostAddress>
#include <QObject>
#include <QPointer>
#include <QTimer>

#include <array>
#include <deque>
#include <list>
#include <memory>
#include <vector>

class QUdpSocket;

namespace Velmor {
namespace DNS {

// The requests of the proxy's UDP clients. Each one is answered at once with an error code, or sent upstream through
// the server's pooled sockets, where it waits as a plain record rather than as objects of its own: at thousands of
// requests a second their making, signals and deferred deletion would cost more than the forwarding. The response
// goes back through the proxy's socket under the client's ID; a request that gets none within the UDP deadline
// is answered SERVFAIL.
class UdpForwarder : public QObject, private UdpSocketPool::Batcher
{
    Q_OBJECT

public:
    static constexpr int MaxWaiting = 2048;
    static constexpr int MaxWaitingPerUser = 512;
    // Milliseconds a request that went unanswered is answered SERVFAIL at once when its user sends it again, unless the
    // same request was answered since; how many such requests are kept in all (the oldest goes first), and the
    // largest kept.
    static constexpr qint64 UnansweredMemory = 5000;
    static constexpr int MaxUnanswered = 1024;
    static constexpr int MaxUnansweredSize = 512;

    // Answers go out through socket, the proxy's.
    explicit UdpForwarder(QUdpSocket *socket, QObject *parent = nullptr);
    ~UdpForwarder() override;

    // The socket was bound anew; said once a bind, so no datagram asks again.
    void socketBound();

    // Reads the next datagram of the proxy's socket; false when none is left, and only then does the socket tell of
    // the next one. destination is the address the datagram was sent to when the socket listens on an any-address,
    // else null. owner is the local user of the socket that sent it, asked of the system once the datagram was read
    // (-1: none found).
    bool receive(Velmor::DNS::Packet *datagram, QHostAddress *sender, quint16 *port,
        QHostAddress *destination = nullptr, qint64 *owner = nullptr);
    // Handles a well-formed request of the client at address and port as the proxy does (DNSProxyRequest::prepare)
    // and, unless it is answered at once, sends it to the pool's server. Its answer leaves from destination unless
    // that is null. owner is the local user that sent it (-1: not known, which is one more share).
    void forward(const QHostAddress &address, quint16 port, Velmor::DNS::Packet request, quint32 token,
        UdpSocketPool *pool, bool upstreamIsSelf, const QHostAddress &destination = QHostAddress(), qint64 owner = -1);
    // Requests waiting for their response.
    int pendingCount() const { return int(m_pending.size()); }
    // Those of one user.
    int pendingCount(qint64 owner) const;

public Q_SLOTS:
    // Answers SERVFAIL to the requests whose deadline has passed.
    void expire();

private:
    struct Pending;
    // One user's requests, oldest first, linked through their records.
    struct Share
    {
        int count = 0;
        Pending *oldest = nullptr;
        Pending *newest = nullptr;
    };

    bool offered(Pending &pending, Velmor::DNS::Packet &message);
    // Takes the request out of the list and its user's share; it must already be answered or cancelled.
    void erase(Pending &pending);
    // Ends the request with SERVFAIL to make room.
    void evict(Pending &pending);
    void makeRoom(qint64 owner);
    // The user and the request as sent but for its ID: what an unanswered request is remembered by.
    static QByteArray unansweredKey(const Velmor::DNS::Packet &request, qint64 owner);
    // The place of such a key among the last answers.
    static size_t answeredSlot(const Velmor::DNS::Packet &request, qint64 owner);
    bool recentlyUnanswered(const Velmor::DNS::Packet &request, qint64 owner);
    void rememberUnanswered(const Pending &pending);
    // Held back when hold is set and from is null, until flush sends all those held together.
    void answer(const QHostAddress &address, quint16 port, const QHostAddress &from, const QByteArray &bytes,
        bool hold = false);
    void flush() override;
    // Sends what the pools hold of the queries of the datagrams read together.
    void flushHeld();
    void sendFailed(Pending &pending);
    void arm();

    // Guarded: the proxy's socket may go before the requests that answer through it.
    QPointer<QUdpSocket> m_socket;
    // In the order sent, which is the order of their deadlines: they all wait equally long.
    std::list<Pending> m_pending;
    std::list<Pending> m_spare;
    QHash<qint64, Share> m_shares;
    struct Unanswered
    {
        // When it is forgotten.
        qint64 expires = 0;
        quint64 sequence = 0;
    };
    // Requests that went unanswered, in the order remembered.
    QHash<QByteArray, Unanswered> m_unanswered;
    std::deque<QByteArray> m_unansweredOrder;
    // Requests sent so far; each request's number tells what was answered after it was sent.
    quint64 m_sequence = 0;
    // For each slot, the request count when a request whose key falls there was last answered: a request answered
    // since another was sent is found at no cost per request, and a key that shares the slot only makes the memory
    // forget more, never fail an answered one.
    static constexpr int AnsweredSlots = 4096;
    std::array<quint64, AnsweredSlots> m_answeredAt = {};
    QTimer m_timer;
    QByteArray m_buffer;
    // Datagrams read together in one system call, handed out one by one.
    struct Batch;
    std::unique_ptr<Batch> m_batch;
    // Answers held back, sent together.
    struct Outgoing;
    std::unique_ptr<Outgoing> m_outgoing;
    // While the datagrams read together are handed out, their queries are held by the pools that send them, and sent
    // together once the last was forwarded.
    bool m_holding = false;
    std::vector<QPointer<UdpSocketPool>> m_heldPools;
    bool m_anyAddress = false;
    ClientOwners m_owners;
    // The socket's own end, where the datagrams read together came to.
    sockaddr_storage m_localEnd = {};
};

} // namespace DNS
} // namespace Velmor

#endif // VELMOR_DNS_UDPFORWARDER_H
