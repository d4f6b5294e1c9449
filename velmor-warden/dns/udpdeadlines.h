#ifndef VELMOR_DNS_UDPDEADLINES_H
#define VELMOR_DNS_UDPDEADLINES_H

#include "query.h"

#include <QTimer>

#include <chrono>

namespace Velmor {
namespace DNS {

// When the requests forwarded over UDP give up waiting for their response. They all wait equally long, so the order
// they were sent in is the order of their deadlines, and one timer set just past the first serves them all.
class UdpDeadlines
{
public:
    // As long as a query of the service's own over UDP.
    static constexpr std::chrono::milliseconds Wait = Query::UdpTimeout;

    UdpDeadlines() { m_timer.setSingleShot(true); }

    // Calls slot of context when the deadline the timer was set for has passed.
    template<typename Receiver, typename Slot>
    void onDue(const Receiver *context, Slot slot)
    {
        QObject::connect(&m_timer, &QTimer::timeout, context, slot);
    }

    // The deadline, on the DNS clock, of a request sent now.
    static qint64 ofRequestSentNow();
    // Sets the timer just past first, the earliest deadline of those that wait.
    void arm(qint64 first);
    void stop() { m_timer.stop(); }
    bool isArmed() const { return m_timer.isActive(); }

private:
    QTimer m_timer;
};

} // namespace DNS
} // namespace Velmor

#endif // VELMOR_DNS_UDPDEADLINES_H
