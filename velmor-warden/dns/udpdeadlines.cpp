#include "udpdeadlines.h"

#include "dnsclock.h"

namespace Velmor {
namespace DNS {

qint64 UdpDeadlines::ofRequestSentNow()
{
    return now() + Wait.count();
}

void UdpDeadlines::arm(qint64 first)
{
    // Just past the first deadline: a request ends once its deadline is behind it.
    m_timer.start(std::chrono::milliseconds(qBound<qint64>(0, first - now() + 1, qint64(Wait.count()) + 1)));
}

} // namespace DNS
} // namespace Velmor
