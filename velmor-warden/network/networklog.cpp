/*
 * Defines the two categories; with QtInfoMsg their debug messages stay off by default.
 */
#include "networklog.h"

Q_LOGGING_CATEGORY(lcNetworkWrites, "velmor.network.writes", QtInfoMsg)
Q_LOGGING_CATEGORY(lcNetworkApply, "velmor.network.apply", QtInfoMsg)
