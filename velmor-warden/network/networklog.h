#ifndef VELMOR_NETWORKLOG_H
#define VELMOR_NETWORKLOG_H

#include <QLoggingCategory>

// Every change the network configuration starts to make to the machine (DNS values, saved servers, DNS client
// restarts), written just before it is made. Off unless enabled, e.g. with QT_LOGGING_RULES.
Q_DECLARE_LOGGING_CATEGORY(lcNetworkWrites)
// Each run that brings the adapters in line with the server's active address: what changed and that address.
// Off unless enabled.
Q_DECLARE_LOGGING_CATEGORY(lcNetworkApply)

#endif // VELMOR_NETWORKLOG_H
