#ifndef VELMOR_DNS_PROXYRULES_H
#define VELMOR_DNS_PROXYRULES_H

#include "packet.h"

namespace Velmor {
namespace DNS {

// What the proxy does with a client's request, the same over UDP and TCP: whether it goes upstream, is answered at
// once or is dropped, and how an answer made here looks.
namespace ProxyRules {

// prepare's outcome for a message that gets no answer at all.
constexpr int NoAnswer = -1;

// What becomes of a client's request before it goes upstream, in this order: a response (QR set) is dropped
// unanswered, as a server answers only queries and two that answered each other would never stop; with a token
// the identification record is appended, and a request that cannot carry it is refused as malformed; a request
// whose upstream is the proxy itself fails rather than going round in a loop. NoError when the request is to be
// sent, NoAnswer when it is dropped, otherwise the RCODE of the answer it gets at once.
int prepare(Velmor::DNS::Packet &request, quint32 token, bool upstreamIsSelf);

// The request itself sent back as a response with the RCODE, under the client's ID, its counts matching the
// sections it holds.
Velmor::DNS::Packet errorAnswer(const Velmor::DNS::Packet &request, quint16 clientId, int rcode);

} // namespace ProxyRules
} // namespace DNS
} // namespace Velmor

#endif // VELMOR_DNS_PROXYRULES_H
