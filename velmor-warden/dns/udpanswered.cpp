/*
 * Remembers the answers given to plain UDP queries for a while, so a repeated request can be
 * answered from memory. m_answers holds each answer by a key made of the owner, the client's ID
 * and the request without its ID. m_byUser lists each owner's keys in the order they were kept,
 * with their expiry times, so expiry and eviction take the oldest first. Limits on the whole store
 * and on each user bound the memory used.
 */
#include "udpanswered.h"

#include "dnsclock.h"
#include "largestholder.h"
#include "packet.h"
#include "udpunanswered.h"

namespace Velmor {
namespace DNS {

namespace {
// The resolver's word that the name does not exist.
const int NameError = 3;
} // namespace

// The request's first two bytes (its ID) are left out and clientId takes their place. For example,
// a 30-byte request gives 8 + 2 + 28 = 38 key bytes.
QByteArray UdpAnswered::key(const Packet &request, qint64 owner, quint16 clientId)
{
    const QByteArray &bytes = request.rawData();
    QByteArray key;
    key.reserve(qsizetype(sizeof owner + sizeof clientId) + bytes.size() - 2);
    key.append(reinterpret_cast<const char *>(&owner), sizeof owner);
    key.append(reinterpret_cast<const char *>(&clientId), sizeof clientId);
    key.append(bytes.constData() + 2, bytes.size() - 2);
    return key;
}

void UdpAnswered::remember(const Packet &request, qint64 owner, quint16 clientId, const QByteArray &answer)
{
    // A failure may not last: the client that asks again gets the resolver's word anew.
    const int rcode = answer.size() > 3 ? quint8(answer.at(3)) & 0x0f : -1;
    // The response code is the low four bits of the answer's fourth byte; an answer of three bytes
    // or fewer gets -1 and is never kept.
    if (answer.size() > MaxSize || (rcode != Packet::NoError && rcode != NameError)
        || !UdpUnanswered::isPlainQuery(request))
        return;
    const qint64 time = now();
    forgetExpired(time);
    std::deque<Kept> &mine = m_byUser[owner];
    // A user at its own limit loses its oldest entry; otherwise a full store evicts the oldest
    // entry of the user who keeps the most.
    if (int(mine.size()) >= MaxPerUser) {
        forgetOldest(owner);
    } else if (int(m_answers.size()) >= MaxCount) {
        const auto largest = largestHolder(m_byUser, [](const std::deque<Kept> &kept) { return kept.size(); });
        forgetOldest(largest.key());
    }
    const QByteArray kept = key(request, owner, clientId);
    const qint64 expires = time + Memory.count();
    m_answers.insert(kept, Answer { answer, expires });
    // Looked up again because forgetOldest may have erased this user's deque. An earlier answer
    // under the same key is replaced, and its older deque entry stays.
    m_byUser[owner].push_back(Kept { kept, expires });
}

QByteArray UdpAnswered::answerFor(const Packet &request, qint64 owner)
{
    forgetExpired(now());
    // The request's own ID stands in as the client ID, matching the clientId given to remember.
    const auto found = m_answers.constFind(key(request, owner, request.id()));
    return found == m_answers.constEnd() ? QByteArray() : found->bytes;
}

void UdpAnswered::forgetOldest(qint64 owner)
{
    const auto user = m_byUser.find(owner);
    if (user == m_byUser.end())
        return;
    std::deque<Kept> &kept = user.value();
    if (!kept.empty()) {
        const auto found = m_answers.constFind(kept.front().key);
        // Kept anew since, the key is forgotten with its newer time.
        if (found != m_answers.constEnd() && found->expires == kept.front().expires)
            m_answers.erase(found);
        kept.pop_front();
    }
    if (kept.empty())
        m_byUser.erase(user);
}

void UdpAnswered::forgetExpired(qint64 time)
{
    for (auto user = m_byUser.begin(); user != m_byUser.end();) {
        std::deque<Kept> &kept = user.value();
        // Each entry is appended with now() plus the same Memory, so checking from the front stops
        // at the first entry that has not expired.
        while (!kept.empty() && kept.front().expires <= time) {
            const auto found = m_answers.constFind(kept.front().key);
            if (found != m_answers.constEnd() && found->expires == kept.front().expires)
                m_answers.erase(found);
            kept.pop_front();
        }
        // A user with nothing left is dropped, so m_byUser holds only users with kept entries.
        user = kept.empty() ? m_byUser.erase(user) : std::next(user);
    }
}

} // namespace DNS
} // namespace Velmor
