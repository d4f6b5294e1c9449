/*
 * Remembers unanswered plain queries by owner, port, client ID and the request bytes after the ID,
 * each with an expiry and the sequence it was sent under. An answer stamps the current sequence
 * into a hashed slot, and a remembered request counts only while its slot's stamp is older than
 * its own sequence. m_order drives both expiry and the MaxCount eviction.
 */
#include "udpunanswered.h"

#include "dnsclock.h"
#include "packet.h"

namespace Velmor {
namespace DNS {

QByteArray UdpUnanswered::key(const Packet &request, qint64 owner, quint16 port, quint16 clientId)
{
    const QByteArray &bytes = request.rawData();
    QByteArray key;
    key.reserve(qsizetype(sizeof owner + sizeof port + sizeof clientId) + bytes.size() - 2);
    key.append(reinterpret_cast<const char *>(&owner), sizeof owner);
    key.append(reinterpret_cast<const char *>(&port), sizeof port);
    key.append(reinterpret_cast<const char *>(&clientId), sizeof clientId);
    // The first two bytes, the DNS ID, are left out, so the key fits whatever ID went upstream;
    // the client's ID is added separately.
    key.append(bytes.constData() + 2, bytes.size() - 2);
    return key;
}

size_t UdpUnanswered::answeredSlot(const Packet &request, qint64 owner)
{
    const QByteArray &bytes = request.rawData();
    // Seeded with the owner but not the port or client ID, so any answer to the owner's same
    // question clears the slot.
    return qHashBits(bytes.constData() + 2, size_t(bytes.size() - 2), size_t(owner)) % AnsweredSlots;
}

void UdpUnanswered::answered(const Packet &request, qint64 owner)
{
    m_answeredAt[answeredSlot(request, owner)] = m_sequence;
}

bool UdpUnanswered::isRecentlyUnanswered(const Packet &request, qint64 owner, quint16 port)
{
    const qint64 time = now();
    // Expired keys are popped from the front, and keys already erased are skipped; the loop stops
    // at the first live entry.
    while (!m_order.empty()) {
        const auto found = m_unanswered.constFind(m_order.front());
        if (found != m_unanswered.constEnd() && found->expires > time)
            break;
        if (found != m_unanswered.constEnd())
            m_unanswered.erase(found);
        m_order.pop_front();
    }
    const auto found = m_unanswered.find(key(request, owner, port, request.id()));
    if (found == m_unanswered.end())
        return false;
    // Example: remembered at sequence 7 and a slot stamp of 5 gives true; an answer at 9 sets the
    // stamp to 9, so the entry is dropped.
    if (m_answeredAt[answeredSlot(request, owner)] < found->sequence)
        return true;
    // Answered since: asked again.
    m_unanswered.erase(found);
    return false;
}

bool UdpUnanswered::isPlainQuery(const Packet &request)
{
    const QByteArray &bytes = request.rawData();
    // 0x78 masks the opcode bits of the header's third byte.
    if (bytes.size() > MaxSize || request.isResponse() || (quint8(bytes.at(2)) & 0x78) != 0
        || request.questionCount() != 1 || request.answerCount() != 0 || request.authorityCount() != 0)
        return false;
    const Packet::Sections &sections = request.parse(Packet::Additional);
    return !request.hasParseError() && sections.endOffset == bytes.size();
}

void UdpUnanswered::remember(const Packet &request, qint64 owner, quint16 port, quint16 clientId, quint64 sequence)
{
    if (!isPlainQuery(request))
        return;
    if (m_answeredAt[answeredSlot(request, owner)] >= sequence)
        return;
    const QByteArray remembered = key(request, owner, port, clientId);
    const auto found = m_unanswered.find(remembered);
    if (found != m_unanswered.end()) {
        // Keeps the latest send, so only an answer after it clears the entry; the expiry is not
        // renewed.
        found->sequence = qMax(found->sequence, sequence);
        return;
    }
    if (int(m_unanswered.size()) >= MaxCount) {
        m_unanswered.remove(m_order.front());
        m_order.pop_front();
    }
    m_unanswered.insert(remembered, Unanswered { now() + Memory.count(), sequence });
    m_order.push_back(remembered);
}

} // namespace DNS
} // namespace Velmor
