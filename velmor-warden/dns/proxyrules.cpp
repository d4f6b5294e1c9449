#include "proxyrules.h"

namespace Velmor {
namespace DNS {
namespace ProxyRules {

int prepare(Packet &request, quint32 token, bool upstreamIsSelf)
{
    if (request.isResponse()) {
        qWarning("DNS proxy dropped a response sent to it as a request");
        return NoAnswer;
    }
    // Without its record the request would be filtered as nobody's; one that cannot carry it is refused as
    // malformed (its additional count is already at the limit, or it is as long as a message can be).
    if (token != 0 && !request.appendIdentification(token))
        return Packet::FormatError;
    if (upstreamIsSelf)
        return Packet::ServerFailure;
    return Packet::NoError;
}

Packet errorAnswer(const Packet &request, quint16 clientId, int rcode)
{
    Packet answer = request;
    // A request that announces records it does not hold (an additional count of 65535, say) must not make the
    // answer announce them too.
    answer.dropUnreadableSections();
    answer.setResponse(true);
    answer.setResponseCode(rcode);
    answer.setId(clientId);
    return answer;
}

} // namespace ProxyRules
} // namespace DNS
} // namespace Velmor
