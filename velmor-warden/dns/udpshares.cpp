/*
 * Keeps, for each owner, a doubly linked list of the caller's Entry records, oldest to newest,
 * with a count, in a hash keyed by owner. add links an entry at the newest end and remove unlinks
 * it in constant time. An owner's record is dropped once empty, so oldest and oldestOfLargest read
 * only the heads of non-empty lists.
 */
#include "udpshares.h"

#include "largestholder.h"

namespace Velmor {
namespace DNS {

void UdpShares::add(Entry *entry, qint64 owner)
{
    Share &share = m_shares[owner];
    entry->owner = owner;
    entry->shared = true;
    entry->older = share.newest;
    entry->newer = nullptr;
    if (share.newest)
        share.newest->newer = entry;
    else
        share.oldest = entry;
    share.newest = entry;
    ++share.count;
}

void UdpShares::remove(Entry *entry)
{
    // An entry never added, or already removed, is left alone, so a second remove is harmless.
    if (!entry->shared)
        return;
    entry->shared = false;
    auto found = m_shares.find(entry->owner);
    if (found == m_shares.end())
        return;
    Share &share = found.value();
    (entry->older ? entry->older->newer : share.oldest) = entry->newer;
    (entry->newer ? entry->newer->older : share.newest) = entry->older;
    entry->older = entry->newer = nullptr;
    // Dropping the empty share keeps count() at 0 and out of the largest-holder choice.
    if (--share.count == 0)
        m_shares.erase(found);
}

int UdpShares::count(qint64 owner) const
{
    const auto found = m_shares.constFind(owner);
    return found == m_shares.constEnd() ? 0 : found->count;
}

UdpShares::Entry *UdpShares::oldest(qint64 owner) const
{
    const auto found = m_shares.constFind(owner);
    return found == m_shares.constEnd() ? nullptr : found->oldest;
}

UdpShares::Entry *UdpShares::oldestOfLargest() const
{
    const auto largest = largestHolder(m_shares, [](const Share &share) { return share.count; });
    return largest == m_shares.constEnd() ? nullptr : largest->oldest;
}

} // namespace DNS
} // namespace Velmor
