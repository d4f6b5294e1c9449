#ifndef VELMOR_CONSOLE_STATUSPICTURE_H
#define VELMOR_CONSOLE_STATUSPICTURE_H

#include "servicestatus.h"

#include <QString>

// The picture of a status state, as a resource path: the tray's badge and the status page's image. An error for a
// service that does not answer (and a state out of range), a warning when identification or the networks failed,
// information while connecting or while nothing is filtered, and ok while protected. The tray shows its animation
// instead while connecting.
QString statusPicture(ServiceStatus::State state);

#endif // VELMOR_CONSOLE_STATUSPICTURE_H
