#ifndef VELMOR_DNS_UDPANSWERED_H
#define VELMOR_DNS_UDPANSWERED_H

#include <QByteArray>
#include <QHash>

#include <chrono>
#include <deque>

namespace Velmor {
namespace DNS {

class Packet;

// The answers lately relayed to UDP clients, by the client's user and the request as the client sent it, ID included.
// A stub resolver that asks two questions together and hears only one answer asks the answered one again before the
// other (glibc does, for A and AAAA, and from a socket opened anew once it has waited twice); the very request sent
// again within Memory gets the answer it had, rather than one more round trip on a path that has just lost a
// datagram. Only answers and denials of a name are kept, no failures. Each user keeps at most MaxPerUser; when MaxCount
// are kept in all, the user who keeps the most forgets his oldest.
class UdpAnswered
{
public:
    // As long as such a client keeps asking: two tries of two waits each.
    static constexpr std::chrono::milliseconds Memory { 20000 };
    static constexpr int MaxCount = 2048;
    static constexpr int MaxPerUser = 512;
    // Larger answers are not kept.
    static constexpr int MaxSize = 512;

    bool isEmpty() const { return m_answers.isEmpty(); }
    // A client of the user was answered request (as sent upstream, under clientId) with answer (under clientId too).
    void remember(const Velmor::DNS::Packet &request, qint64 owner, quint16 clientId, const QByteArray &answer);
    // The answer the very request of the user, as it would go upstream under the client's ID, had lately; empty when
    // none.
    QByteArray answerFor(const Velmor::DNS::Packet &request, qint64 owner);

private:
    // The user, the client's ID and the request as sent but for the ID it went upstream with.
    static QByteArray key(const Velmor::DNS::Packet &request, qint64 owner, quint16 clientId);

    struct Answer
    {
        QByteArray bytes;
        // When it is forgotten, on the DNS clock.
        qint64 expires = 0;
    };
    struct Kept
    {
        QByteArray key;
        qint64 expires = 0;
    };

    void forgetExpired(qint64 time);
    // Forgets the oldest answer of the user.
    void forgetOldest(qint64 owner);

    QHash<QByteArray, Answer> m_answers;
    // Each user's keys, oldest first, with when each was kept: a key kept anew is found again by its time.
    QHash<qint64, std::deque<Kept>> m_byUser;
};

} // namespace DNS
} // namespace Velmor

#endif // VELMOR_DNS_UDPANSWERED_H
