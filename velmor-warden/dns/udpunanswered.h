#ifndef VELMOR_DNS_UDPUNANSWERED_H
#define VELMOR_DNS_UDPUNANSWERED_H

#include <QByteArray>
#include <QHash>

#include <array>
#include <chrono>
#include <deque>

namespace Velmor {
namespace DNS {

class Packet;

// The UDP requests that went unanswered upstream, by their user, the client's port and the request as the client
// sent it, ID included. A client that sends the very request again within Memory, once its deadline has passed, is
// answered SERVFAIL at once rather than made to wait as long again, unless the same question was answered since.
// Any other lookup of the name, another ID or another program's, goes upstream: it may well get through.
class UdpUnanswered
{
public:
    // How long a request is remembered; how many are kept in all (the oldest goes first), and the largest kept.
    static constexpr std::chrono::milliseconds Memory { 5000 };
    static constexpr int MaxCount = 1024;
    static constexpr int MaxSize = 512;

    bool isEmpty() const { return m_unanswered.isEmpty(); }
    // A request is sent upstream; its number, which tells what was answered after it was sent.
    quint64 sent() { return ++m_sequence; }
    // The request, as sent upstream by the user, got its response.
    void answered(const Velmor::DNS::Packet &request, qint64 owner);
    // The request, as it would go upstream under the client's ID, from port went unanswered lately and was not
    // answered since.
    bool isRecentlyUnanswered(const Velmor::DNS::Packet &request, qint64 owner, quint16 port);
    // The request of the user from port under clientId, numbered sequence when sent, got no response in time.
    void remember(const Velmor::DNS::Packet &request, qint64 owner, quint16 port, quint16 clientId, quint64 sequence);

    // A plain query of one question and nothing else, read to its last byte: what its user sends again byte for
    // byte when it retries, and the size of a name rather than of what a sender packs into a datagram.
    static bool isPlainQuery(const Velmor::DNS::Packet &request);

private:
    // The user, the client's port and ID and the request as sent but for the ID it went upstream with: what an
    // unanswered request is remembered by.
    static QByteArray key(const Velmor::DNS::Packet &request, qint64 owner, quint16 port, quint16 clientId);
    // The place of such a key among the last answers.
    static size_t answeredSlot(const Velmor::DNS::Packet &request, qint64 owner);

    struct Unanswered
    {
        // When it is forgotten, on the DNS clock.
        qint64 expires = 0;
        quint64 sequence = 0;
    };
    // Requests that went unanswered, in the order remembered.
    QHash<QByteArray, Unanswered> m_unanswered;
    std::deque<QByteArray> m_order;
    // Requests sent so far.
    quint64 m_sequence = 0;
    // For each slot, the request count when a request whose key falls there was last answered: a request answered
    // since another was sent is found at no cost per request, and a key that shares the slot only makes the memory
    // forget more, never fail an answered one.
    static constexpr int AnsweredSlots = 4096;
    std::array<quint64, AnsweredSlots> m_answeredAt = {};
};

} // namespace DNS
} // namespace Velmor

#endif // VELMOR_DNS_UDPUNANSWERED_H
