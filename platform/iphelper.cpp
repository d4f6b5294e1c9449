/*
 * Answers the adapter-address and route-table calls from a loaded machine network description and
 * interface values kept in the registry. For adapter addresses, one Entry per adapter gathers its
 * names and filtered addresses and reports the exact bytes it needs; the sizes are summed, and
 * when the caller's buffer holds them all, each record, its address chains and its names are
 * placed one after another, with each record linked to the next through its next field. Both calls
 * follow the two-call pattern: with no buffer or one too small they store the needed size and
 * fail. Every return passes through finish, which also sets the last error.
 */
#include "iphelper.h"

#include "machinenetwork.h"
#include "registry.h"
#include "winerror.h"

#include <QRegularExpression>

#include <cstring>

namespace Velmor {
namespace Platform {
namespace IpHelper {

namespace {

// Storing the status as the last error here keeps it matched to the returned value on every path.
quint32 finish(quint32 status)
{
    setLastError(WinError(status));
    return status;
}

// Rounds up to a multiple of 8: 13 becomes 16, 16 stays 16, so every piece placed after another
// starts 8-aligned relative to the buffer start.
constexpr quint32 align8(size_t n)
{
    return quint32((n + 7) & ~size_t(7));
}

struct Address
{
    sockaddr_storage storage;
    qint32 length = 0;
};

// One adapter as it goes into the caller's buffer.
struct Entry
{
    const MachineAdapter *adapter = nullptr;
    QByteArray name;
    std::u16string friendlyName;
    QList<Address> unicast;
    QList<Address> dnsServers;
    quint32 flags = 0;

    // Must equal what place advances the cursor by, since the sum sizes the caller's buffer. A
    // name of 38 bytes takes align8(39) = 40; a friendly name "Ethernet" takes align8(9 * 2) = 24.
    quint32 bytes() const
    {
        return align8(sizeof(AdapterAddresses))
            + quint32(unicast.size() + dnsServers.size()) * align8(sizeof(SocketAddressEntry))
            + align8(size_t(name.size()) + 1) + align8((friendlyName.size() + 1) * sizeof(char16_t));
    }
};

bool wanted(quint32 family, const Address &address)
{
    // With the IPv4 family only AF_INET addresses pass; unspecified passes every address.
    return family == FamilyUnspecified || address.storage.ss_family == AF_INET;
}

QList<Address> addressesOf(const QStringList &texts, quint32 family)
{
    QList<Address> addresses;
    for (const QString &text : texts) {
        Address address;
        // Texts that do not parse as a socket address are dropped silently.
        if (parseSocketAddress(text, &address.storage, &address.length) && wanted(family, address))
            addresses.append(address);
    }
    return addresses;
}

QString stringValue(const QString &key, const char *name)
{
    Registry::Value value;
    if (Registry::queryValue(key, QLatin1String(name), &value) != ErrorSuccess)
        return QString();
    // Multi-string values are joined with spaces, which splitServerList splits again.
    return value.type == Registry::MultiString ? value.texts.join(QLatin1Char(' ')) : value.text;
}

// The servers in force: those set on the interface, else those DHCP gave it.
QList<Address> dnsServersOf(const QString &adapterId, quint32 family)
{
    const QString key = interfaceKey(adapterId);
    // Interface-set servers win; DHCP servers are read only when NameServer yields no wanted
    // address, so under IPv4 a NameServer of IPv6 servers alone falls back to DHCP.
    const QList<Address> own = addressesOf(splitServerList(stringValue(key, "NameServer")), family);
    return own.isEmpty() ? addressesOf(splitServerList(stringValue(key, "DhcpNameServer")), family) : own;
}

Entry entryOf(const MachineAdapter &adapter, quint32 family)
{
    Entry entry;
    entry.adapter = &adapter;
    entry.name = adapter.id.toLatin1();
    entry.friendlyName = adapter.name.toStdU16String();
    // Flags are taken from every address regardless of the requested family, so an IPv4 request
    // still reports IPv6 enabled; only the unicast list is filtered.
    const QList<Address> all = addressesOf(adapter.addresses, FamilyUnspecified);
    for (const Address &address : all) {
        entry.flags |= address.storage.ss_family == AF_INET ? FlagIPv4Enabled : FlagIPv6Enabled;
        if (wanted(family, address))
            entry.unicast.append(address);
    }
    entry.dnsServers = dnsServersOf(adapter.id, family);
    return entry;
}

// Lays a chain of addresses out at cursor; returns its head.
SocketAddressEntry *placeChain(const QList<Address> &addresses, char *&cursor)
{
    SocketAddressEntry *head = nullptr;
    // Writing through a pointer to the last next field keeps the input order; an empty list
    // returns null and leaves the cursor where it was.
    SocketAddressEntry **link = &head;
    for (const Address &address : addresses) {
        auto *item = new (cursor) SocketAddressEntry;
        cursor += align8(sizeof(SocketAddressEntry));
        item->next = nullptr;
        item->storage = address.storage;
        // The address points at the item's own copy of the storage, so it stays valid inside the
        // caller's buffer.
        item->address = reinterpret_cast<sockaddr *>(&item->storage);
        item->addressLength = address.length;
        *link = item;
        link = &item->next;
    }
    return head;
}

AdapterAddresses *place(const Entry &entry, char *&cursor)
{
    char *start = cursor;
    auto *record = new (cursor) AdapterAddresses;
    cursor += align8(sizeof(AdapterAddresses));
    record->next = nullptr;
    // Holds the size of the record alone, not of the chains and names placed after it.
    record->length = quint32(sizeof(AdapterAddresses));
    record->ifIndex = entry.adapter->index;
    record->flags = entry.flags;
    record->ifType = entry.adapter->type;
    record->operStatus = entry.adapter->up ? StatusUp : StatusDown;
    record->firstUnicastAddress = placeChain(entry.unicast, cursor);
    record->firstDnsServerAddress = placeChain(entry.dnsServers, cursor);
    record->adapterName = cursor;
    // The copy includes the terminating zero byte, which the +1 and the aligned size account for.
    std::memcpy(cursor, entry.name.constData(), size_t(entry.name.size()) + 1);
    cursor += align8(size_t(entry.name.size()) + 1);
    record->friendlyName = reinterpret_cast<char16_t *>(cursor);
    std::memcpy(cursor, entry.friendlyName.c_str(), (entry.friendlyName.size() + 1) * sizeof(char16_t));
    cursor += align8((entry.friendlyName.size() + 1) * sizeof(char16_t));
    // A layout that drifts from bytes() would write past the size the caller was told to allocate.
    Q_ASSERT(cursor - start == qptrdiff(entry.bytes()));
    Q_UNUSED(start);
    return record;
}

} // namespace

quint32 getAdaptersAddresses(quint32 family, quint32 flags, AdapterAddresses *buffer, quint32 *size)
{
    // No anycast, multicast or prefix chains are kept, so the flags that skip or add them change nothing.
    Q_UNUSED(flags);
    // Only unspecified and IPv4 are accepted; an IPv6 request fails here.
    if (!size || (family != FamilyUnspecified && family != FamilyIPv4))
        return finish(ErrorInvalidParameter);
    MachineNetwork machine;
    const quint32 status = loadMachineNetworkFor(QStringLiteral("GetAdaptersAddresses"), &machine);
    if (status != ErrorSuccess)
        return finish(status);

    QList<Entry> entries;
    quint64 needed = 0;
    for (const MachineAdapter &adapter : std::as_const(machine.adapters)) {
        // Loopback adapters are left out of IPv4 requests only.
        if (family == FamilyIPv4 && adapter.type == TypeSoftwareLoopback)
            continue;
        // Creates the interface key with an empty NameServer when it is missing, before entryOf
        // reads that key; loopback adapters get no key.
        if (adapter.type != TypeSoftwareLoopback)
            ensureInterfaceKey(adapter.id, QString(), QStringList());
        entries.append(entryOf(adapter, family));
        needed += entries.last().bytes();
    }
    if (entries.isEmpty())
        return finish(ErrorNoData);
    // Summing in 64 bits lets a total beyond what the 32-bit size can report fail here instead of
    // wrapping.
    if (needed > 0xffffffffu)
        return finish(ErrorNotEnoughMemory);
    // A null or short buffer gets the exact size needed, so a second call with that size succeeds
    // unless the adapters change in between.
    if (!buffer || *size < needed) {
        *size = quint32(needed);
        return finish(ErrorBufferOverflow);
    }
    char *cursor = reinterpret_cast<char *>(buffer);
    // The first record lands at the start of the caller's buffer and so is the head; each later
    // one is written into its predecessor's next field.
    AdapterAddresses **link = nullptr;
    for (const Entry &entry : std::as_const(entries)) {
        AdapterAddresses *record = place(entry, cursor);
        if (link)
            *link = record;
        link = &record->next;
    }
    return finish(ErrorSuccess);
}

quint32 getIpForwardTable(ForwardTable *table, quint32 *size)
{
    if (!size)
        return finish(ErrorInvalidParameter);
    MachineNetwork machine;
    const quint32 status = loadMachineNetworkFor(QStringLiteral("GetIpForwardTable"), &machine);
    if (status != ErrorSuccess)
        return finish(status);
    const quint32 needed = forwardTableSize(quint32(machine.routes.size()));
    if (!table || *size < needed) {
        *size = needed;
        return finish(ErrorInsufficientBuffer);
    }
    table->numEntries = quint32(machine.routes.size());
    ForwardRow *rows = table->table;
    for (const MachineRoute &route : std::as_const(machine.routes))
        *rows++ = ForwardRow { route.destination, route.mask, route.nextHop, route.index, route.metric };
    return finish(ErrorSuccess);
}

QString interfaceKey(const QString &adapterId)
{
    return QStringLiteral("HKEY_LOCAL_MACHINE\\SYSTEM\\CurrentControlSet\\services\\Tcpip\\Parameters\\Interfaces\\")
        + adapterId;
}

QStringList splitServerList(const QString &text)
{
    static const QRegularExpression separators(QStringLiteral("[,\\s]+"));
    return text.split(separators, Qt::SkipEmptyParts);
}

} // namespace IpHelper

void ensureInterfaceKey(const QString &adapterId, const QString &dhcpServers, const QStringList &dhcpGateways)
{
    const QString key = IpHelper::interfaceKey(adapterId);
    // An existing key is left exactly as it is; a key that cannot be created is silently skipped.
    if (Registry::keyExists(key) || Registry::createKey(key) != ErrorSuccess)
        return;
    // An empty NameServer makes dnsServersOf fall back to DhcpNameServer for this adapter.
    Registry::setString(key, QStringLiteral("NameServer"), QString());
    if (!dhcpServers.isEmpty())
        Registry::setString(key, QStringLiteral("DhcpNameServer"), dhcpServers);
    if (!dhcpGateways.isEmpty())
        Registry::setMultiString(key, QStringLiteral("DhcpDefaultGateway"), dhcpGateways);
}

} // namespace Platform
} // namespace Velmor
