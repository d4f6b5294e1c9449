/*
 * Maps each service status state to the resource path of its icon; states without a case of their
 * own get the error picture.
 */
#include "statuspicture.h"

QString statusPicture(ServiceStatus::State state)
{
    switch (state) {
    case ServiceStatus::IdentificationFailed:
    case ServiceStatus::NoNetworks:
        return QStringLiteral(":/icons/status-warning");
    case ServiceStatus::Connecting:
    case ServiceStatus::NothingProtected:
    case ServiceStatus::FilteringOff:
        return QStringLiteral(":/icons/status-info");
    case ServiceStatus::Protected:
        return QStringLiteral(":/icons/status-ok");
    // Any state with no case above lands here, whether it is in range or not.
    default:
        return QStringLiteral(":/icons/status-error");
    }
}
