#ifndef VELMOR_DNS_UDPSHARES_H
#define VELMOR_DNS_UDPSHARES_H

#include <QHash>

namespace Velmor {
namespace DNS {

// The requests of each local user that wait for their response upstream, oldest first: what a user gives up when he
// holds too many, or the most when all room is taken. The requests are linked through their own records, so taking
// one out costs nothing per request that waits.
class UdpShares
{
public:
    // The part of a waiting request that links it into its user's share.
    struct Entry
    {
        qint64 owner = -1;
        // In its user's share: from add until remove.
        bool shared = false;
        Entry *older = nullptr;
        Entry *newer = nullptr;
    };

    // The entry becomes the owner's newest.
    void add(Entry *entry, qint64 owner);
    // Takes the entry out of its user's share, when it is in one.
    void remove(Entry *entry);
    int count(qint64 owner) const;
    // The owner's oldest entry; nullptr when he has none.
    Entry *oldest(qint64 owner) const;
    // The oldest entry of the user with the most; nullptr when none waits.
    Entry *oldestOfLargest() const;

private:
    struct Share
    {
        int count = 0;
        Entry *oldest = nullptr;
        Entry *newest = nullptr;
    };

    QHash<qint64, Share> m_shares;
};

} // namespace DNS
} // namespace Velmor

#endif // VELMOR_DNS_UDPSHARES_H
