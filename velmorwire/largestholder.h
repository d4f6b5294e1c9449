#ifndef VELMOR_LARGESTHOLDER_H
#define VELMOR_LARGESTHOLDER_H

namespace Velmor {

// Where a resource shared by the local users runs out, the user who holds the most gives up some of his: no user can
// take it all from the others, and one who holds little keeps it. The users are few, whatever each holds, so a walk
// over them costs little. holders maps each user to what he holds, amount tells how much that is; the entry of the
// user who holds the most (of those who hold as much, the first met), or end() when there is none.
template<typename Holders, typename Amount>
typename Holders::const_iterator largestHolder(const Holders &holders, Amount amount)
{
    auto largest = holders.constBegin();
    for (auto it = holders.constBegin(); it != holders.constEnd(); ++it) {
        if (amount(it.value()) > amount(largest.value()))
            largest = it;
    }
    return largest;
}

// The same where each user's value is what he holds.
template<typename Holders>
typename Holders::const_iterator largestHolder(const Holders &holders)
{
    return largestHolder(holders, [](const auto &held) { return held; });
}

} // namespace Velmor

#endif // VELMOR_LARGESTHOLDER_H
