/*
 * Reads and writes <root>/machine.json as a MachineNetwork. parseMachineNetwork checks the whole
 * document and refuses it at the first bad adapter, route or failure entry; loadMachineNetwork
 * seeds a missing file, reads it and resets the result on any error, so a caller never sees half a
 * network. loadMachineNetworkFor adds the failure listed for one call name. formatMachineNetwork
 * writes the same shape back, and the address helpers accept only texts that inet_pton takes
 * whole.
 */
#include "machinenetwork.h"

#include "root.h"
#include "winerror.h"

#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

#include <cmath>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <string.h>

namespace Velmor {
namespace Platform {

namespace {

// Only a JSON number that is whole and lies within [low, high] passes, so 7.5, or -1 against a low
// of 0, is refused; *number is written only on success.
bool readNumber(const QJsonValue &value, double low, double high, double *number)
{
    if (!value.isDouble())
        return false;
    const double d = value.toDouble();
    if (std::floor(d) != d || d < low || d > high)
        return false;
    *number = d;
    return true;
}

bool readUnsigned(const QJsonObject &object, const char *key, quint32 *number)
{
    double d = 0;
    // A missing key reads as an undefined value, which is not a number, so every field read here
    // is required.
    if (!readNumber(object.value(QLatin1String(key)), 0, 4294967295.0, &d))
        return false;
    *number = quint32(d);
    return true;
}

bool readAdapter(const QJsonValue &value, MachineAdapter *adapter)
{
    const QJsonObject object = value.toObject();
    // toObject() gives an empty object for any non-object, so the isObject test is what refuses
    // it.
    if (!value.isObject() || !object.value(QLatin1String("id")).isString())
        return false;
    adapter->id = object.value(QLatin1String("id")).toString();
    // The id is the adapter's ASCII name and a registry key name.
    for (const QChar c : std::as_const(adapter->id)) {
        // Refuses blanks, control and non-ASCII characters and both slashes.
        if (c.unicode() < 0x21 || c.unicode() > 0x7e || c == QLatin1Char('\\') || c == QLatin1Char('/'))
            return false;
    }
    if (adapter->id.isEmpty() || adapter->id.size() > 255)
        return false;
    // Index 0 is refused, so every listed adapter has a nonzero index.
    if (!readUnsigned(object, "index", &adapter->index) || adapter->index == 0)
        return false;
    if (!readUnsigned(object, "type", &adapter->type))
        return false;
    const QJsonValue name = object.value(QLatin1String("name"));
    if (!name.isUndefined() && !name.isString())
        return false;
    adapter->name = name.toString();
    const QJsonValue up = object.value(QLatin1String("up"));
    if (!up.isUndefined() && !up.isBool())
        return false;
    // An absent "up" means the adapter is up.
    adapter->up = up.toBool(true);
    const QJsonValue addresses = object.value(QLatin1String("addresses"));
    if (!addresses.isUndefined() && !addresses.isArray())
        return false;
    const QJsonArray list = addresses.toArray();
    for (const QJsonValue &address : list) {
        sockaddr_storage storage;
        qint32 length = 0;
        // Each text must parse as an IPv4 or IPv6 address; only the text is kept, the parsed
        // storage is thrown away.
        if (!address.isString() || !parseSocketAddress(address.toString(), &storage, &length))
            return false;
        adapter->addresses.append(address.toString());
    }
    return true;
}

bool readRoute(const QJsonValue &value, MachineRoute *route)
{
    const QJsonObject object = value.toObject();
    if (!value.isObject())
        return false;
    // A missing or non-string field reads as an empty text, which parseIPv4NetworkOrder refuses,
    // so all three addresses and the index are required.
    if (!parseIPv4NetworkOrder(object.value(QLatin1String("destination")).toString(), &route->destination)
        || !parseIPv4NetworkOrder(object.value(QLatin1String("mask")).toString(), &route->mask)
        || !parseIPv4NetworkOrder(object.value(QLatin1String("nextHop")).toString(), &route->nextHop)
        || !readUnsigned(object, "index", &route->index))
        return false;
    const QJsonValue metric = object.value(QLatin1String("metric"));
    double d = 0;
    // The metric is optional and stays 0 when absent; otherwise it must be a whole number in the
    // qint32 range.
    if (!metric.isUndefined() && !readNumber(metric, -2147483648.0, 2147483647.0, &d))
        return false;
    route->metric = qint32(d);
    return true;
}

// Appends to machine without clearing it; loadMachineNetwork resets it before and after a failed
// parse.
bool parseMachineNetwork(const QByteArray &bytes, MachineNetwork *machine)
{
    QJsonParseError error;
    const QJsonDocument document = QJsonDocument::fromJson(bytes, &error);
    if (error.error != QJsonParseError::NoError || !document.isObject())
        return false;
    const QJsonObject root = document.object();
    const QJsonValue adapters = root.value(QLatin1String("adapters"));
    const QJsonValue routes = root.value(QLatin1String("routes"));
    const QJsonValue failures = root.value(QLatin1String("failures"));
    // Each section may be absent: toArray() and toObject() of an undefined value are empty, giving
    // a network with no adapters, routes or failures.
    if ((!adapters.isUndefined() && !adapters.isArray()) || (!routes.isUndefined() && !routes.isArray())
        || (!failures.isUndefined() && !failures.isObject()))
        return false;
    for (const QJsonValue &value : adapters.toArray()) {
        MachineAdapter adapter;
        if (!readAdapter(value, &adapter))
            return false;
        machine->adapters.append(adapter);
    }
    for (const QJsonValue &value : routes.toArray()) {
        MachineRoute route;
        if (!readRoute(value, &route))
            return false;
        machine->routes.append(route);
    }
    const QJsonObject failureMap = failures.toObject();
    for (auto it = failureMap.constBegin(); it != failureMap.constEnd(); ++it) {
        double code = 0;
        // A failure status must be at least 1, so no call can be listed as failing with
        // ErrorSuccess.
        if (!readNumber(it.value(), 1, 4294967295.0, &code))
            return false;
        machine->failures.insert(it.key(), quint32(code));
    }
    return true;
}

} // namespace

QString machineNetworkPath()
{
    return rootPath(QStringLiteral("machine.json"));
}

quint32 loadMachineNetwork(MachineNetwork *machine)
{
    *machine = MachineNetwork();
    QFile file(machineNetworkPath());
    // The file is seeded only when missing; an existing file, valid or not, is never replaced
    // here.
    if (!file.exists()) {
        const quint32 status = seedMachineNetwork();
        if (status != ErrorSuccess)
            return status;
    }
    if (!file.open(QIODevice::ReadOnly))
        return file.exists() ? ErrorAccessDenied : ErrorFileNotFound;
    if (!parseMachineNetwork(file.readAll(), machine)) {
        *machine = MachineNetwork();
        return ErrorInvalidData;
    }
    return ErrorSuccess;
}

quint32 loadMachineNetworkFor(const QString &call, MachineNetwork *machine)
{
    const quint32 status = loadMachineNetwork(machine);
    // The failure is looked up only when the load succeeded: with
    // "failures":{"GetAdaptersAddresses":232}, that call gets 232 while the network itself is
    // loaded, and any other call gets ErrorSuccess.
    return status == ErrorSuccess ? machine->failures.value(call, ErrorSuccess) : status;
}

QByteArray formatMachineNetwork(const MachineNetwork &machine)
{
    QJsonArray adapters;
    for (const MachineAdapter &adapter : machine.adapters) {
        // Every field is written, including name and up, in the form parseMachineNetwork reads
        // back.
        adapters.append(QJsonObject { { QStringLiteral("id"), adapter.id },
            { QStringLiteral("index"), double(adapter.index) }, { QStringLiteral("name"), adapter.name },
            { QStringLiteral("type"), double(adapter.type) }, { QStringLiteral("up"), adapter.up },
            { QStringLiteral("addresses"), QJsonArray::fromStringList(adapter.addresses) } });
    }
    QJsonArray routes;
    for (const MachineRoute &route : machine.routes) {
        routes.append(QJsonObject { { QStringLiteral("destination"), formatIPv4NetworkOrder(route.destination) },
            { QStringLiteral("mask"), formatIPv4NetworkOrder(route.mask) },
            { QStringLiteral("nextHop"), formatIPv4NetworkOrder(route.nextHop) },
            { QStringLiteral("index"), double(route.index) }, { QStringLiteral("metric"), double(route.metric) } });
    }
    QJsonObject root { { QStringLiteral("adapters"), adapters }, { QStringLiteral("routes"), routes } };
    // The "failures" object is left out when empty, which reads back as no failures.
    if (!machine.failures.isEmpty()) {
        QJsonObject failures;
        for (auto it = machine.failures.constBegin(); it != machine.failures.constEnd(); ++it)
            failures.insert(it.key(), double(it.value()));
        root.insert(QStringLiteral("failures"), failures);
    }
    return QJsonDocument(root).toJson();
}

bool parseSocketAddress(const QString &text, sockaddr_storage *address, qint32 *length)
{
    ::memset(address, 0, sizeof *address);
    const QByteArray latin = text.toLatin1();
    // Refuses a text whose Latin-1 form differs in length or holds a NUL, since inet_pton reads a
    // C string and would stop at it.
    if (latin.size() != text.size() || latin.contains('\0'))
        return false;
    // IPv4 is tried first; the first call only checks, the second writes the address.
    if (parseIPv4NetworkOrder(text, nullptr)) {
        auto *in = reinterpret_cast<sockaddr_in *>(address);
        in->sin_family = AF_INET;
        parseIPv4NetworkOrder(text, &in->sin_addr.s_addr);
        *length = qint32(sizeof(sockaddr_in));
        return true;
    }
    auto *in6 = reinterpret_cast<sockaddr_in6 *>(address);
    // An IPv6 text must hold a colon and be taken whole by inet_pton.
    if (!text.contains(QLatin1Char(':')) || ::inet_pton(AF_INET6, latin.constData(), &in6->sin6_addr) != 1)
        return false;
    in6->sin6_family = AF_INET6;
    *length = qint32(sizeof(sockaddr_in6));
    return true;
}

bool parseIPv4NetworkOrder(const QString &text, quint32 *address)
{
    // inet_pton takes exactly four decimal parts and refuses leading zeros, unlike inet_aton.
    const QByteArray latin = text.toLatin1();
    in_addr in;
    if (latin.size() != text.size() || latin.contains('\0') || ::inet_pton(AF_INET, latin.constData(), &in) != 1)
        return false;
    if (address)
        *address = in.s_addr;
    return true;
}

QString formatIPv4NetworkOrder(quint32 address)
{
    // INET_ADDRSTRLEN holds the longest dotted quad and its NUL; the buffer is zeroed, so a failed
    // conversion gives an empty text.
    char text[INET_ADDRSTRLEN] = {};
    in_addr in;
    in.s_addr = address;
    ::inet_ntop(AF_INET, &in, text, sizeof text);
    return QString::fromLatin1(text);
}

} // namespace Platform
} // namespace Velmor
