#ifndef VELMOR_DNS_LARGESTHOLDER_H
#define VELMOR_DNS_LARGESTHOLDER_H

// The rule is shared with the desktop programs' link, whose library holds it.
#include "velmorwire/largestholder.h"

namespace Velmor {
namespace DNS {

using Velmor::largestHolder;

} // namespace DNS
} // namespace Velmor

#endif // VELMOR_DNS_LARGESTHOLDER_H
