#ifndef VELMOR_DNS_UDPFORWARDER_H
#define VELMOR_DNS_UDPFORWARDER_H

#include "clientowners.h"
#include "packet.h"
#include "udpanswered.h"
#include "udpdeadlines.h"
#include "udpshares.h"
#include "udpsocketpool.h"
#include "udpunanswered.h"

#include <QByteArray>
#include <QHash>
#include <QHostAddress>
#include <QObject>
#include <QPointer>

#include <list>
#include <memory>
#include <vector>

class QUdpSocket;

namespace Velmor {
namespace DNS {

// The requests of the proxy's UDP clients. Each one is answered at once with an error code, or sent upstream through
// the server's pooled sockets, where it waits as a plain record rather than as objects of its own: at thousands of
// requests a second their making, signals and deferred deletion would cost more than the forwarding. The response
// goes back through the proxy's socket under the client's ID. A client that sends its request again (same ID and
// question, from its socket or one opened anew, as a stub resolver does when an answer is late) has it asked upstream
// once more and waits as long again, in the place it holds; one that sends an answered request again gets its answer
// again (UdpAnswered). A request that gets no response by its deadline (UdpDeadlines) is answered SERVFAIL, and for a
// while again at once when the client sends that very request again (UdpUnanswered). While all may wait (as many as
// the pool lets wait), each user's requests wait in his share (UdpShares), which is what he gives up first when there
// is no more room.
class UdpForwarder : public QObject, private UdpSocketPool::Batcher
{
    Q_OBJECT

public:
    static constexpr int MaxWaitingPerUser = 512;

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
    // Handles a well-formed request of the client at address and port by the proxy's rules (ProxyRules::prepare)
    // and, unless it is answered at once, sends it to the pool's server. Its answer leaves from destination unless
    // that is null. owner is the local user that sent it (-1: not known, which is one more share).
    void forward(const QHostAddress &address, quint16 port, Velmor::DNS::Packet request, quint32 token,
        UdpSocketPool *pool, bool upstreamIsSelf, const QHostAddress &destination = QHostAddress(), qint64 owner = -1);
    // Requests waiting for their response.
    int pendingCount() const { return int(m_pending.size()); }
    // Those of one user.
    int pendingCount(qint64 owner) const { return m_shares.count(owner); }

public Q_SLOTS:
    // Answers SERVFAIL to the requests whose deadline has passed.
    void expire();

private:
    struct Pending;

    bool offered(Pending &pending, Velmor::DNS::Packet &message);
    // The waiting request that request, from the client at address, sends again; nullptr when none.
    Pending *resent(const Velmor::DNS::Packet &request, const QHostAddress &address, const QHostAddress &destination,
        qint64 owner) const;
    // Asks the request upstream once more and lets it wait as long again, its answer due to the client's port.
    void askAgain(Pending &pending, quint16 port, UdpSocketPool *pool);
    // Takes the request out of the list and its user's share; it must already be answered or cancelled.
    void erase(Pending &pending);
    // Ends the request with SERVFAIL to make room.
    void evict(Pending &pending);
    void makeRoom(qint64 owner);
    // Answers SERVFAIL for the request.
    void fail(const Pending &pending);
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
    UdpShares m_shares;
    // The waiting requests by their user and the client's ID, for finding a client's resend.
    QMultiHash<quint32, Pending *> m_byClient;
    UdpUnanswered m_unanswered;
    UdpAnswered m_answered;
    UdpDeadlines m_deadlines;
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
