/*
 * Reads and writes the service's settings store. copySettings walks source's groups without
 * recursion, using a list of pending paths, and prepareServiceSettings uses it to lay the "global"
 * section of service.ini over the store before filling missing keys from defaults().
 * ServiceSettings wraps one QSettings and gives each key a typed getter and setter. Addresses and
 * ports go through parseAddress and portDigits, which accept only strict forms. isProtectedKey
 * names the keys a desktop program may not set through setText.
 */
#include "servicesettings.h"

#include "hostlisttext.h"

#include "platform/settingsstore.h"
#include "velmorwire/ipaddress.h"

#include <QFile>
#include <QVariant>

namespace {

// Depth is counted in the parts of a group's path below the group copySettings starts from.
const int MaximumGroupDepth = 64;

} // namespace

bool copySettings(QSettings &source, QSettings &destination)
{
    // Without recursion, and only so deep: one key of service.ini nested thousands of levels must not exhaust the
    // stack, nor make the copy take the square of its depth.
    bool complete = true;
    // Paths are relative to the caller's current group, the empty one being that group itself;
    // taking the last makes the walk depth-first.
    QStringList pending { QString() };
    while (!pending.isEmpty()) {
        const QString group = pending.takeLast();
        if (!group.isEmpty()) {
            // Each path is entered whole and left again, so every round starts back at the
            // caller's group.
            source.beginGroup(group);
            destination.beginGroup(group);
        }
        // Example: "a/b" has depth 2. At depth 64 the children are not queued and the copy is
        // marked incomplete.
        const int depth = group.isEmpty() ? 0 : int(group.count(QLatin1Char('/'))) + 1;
        const QStringList groups = source.childGroups();
        for (const QString &child : groups) {
            // A key with an empty part ("a//b", "/x") shows as a group without a name, which cannot be entered:
            // descending into it would copy the same group again and again. Its keys cannot be read either.
            if (child.isEmpty())
                continue;
            if (depth == MaximumGroupDepth) {
                complete = false;
                continue;
            }
            pending.append(group.isEmpty() ? child : group + QLatin1Char('/') + child);
        }
        const QStringList keys = source.childKeys();
        for (const QString &key : keys) {
            const QVariant value = source.value(key);
            // Equal values are skipped so that a store which already agrees gets no writes.
            if (value != destination.value(key))
                destination.setValue(key, value);
        }
        if (!group.isEmpty()) {
            destination.endGroup();
            source.endGroup();
        }
    }
    return complete;
}

namespace Velmor {

namespace {

// Key names as the store holds them; isProtectedKey compares some of them without regard to case.
const QString upstreamKey = QStringLiteral("vyrproxy-addr");
const QString localProxyKey = QStringLiteral("localproxy-addr");
const QString httpdPortKey = QStringLiteral("httpd-port");
const QString tokensKey = QStringLiteral("tokens-enabled");
const QString protectedKey = QStringLiteral("settings-protected");
const QString networksKey = QStringLiteral("protected-networks");
const QString fallbackKey = QStringLiteral("fallback-dns");
const QString wwwKey = QStringLiteral("www");
const QString ignoreSslKey = QStringLiteral("www-ignore-ssl-errors");
const QString agentNameKey = QStringLiteral("dd-hostname");
const QString userKey = QStringLiteral("user");
const QString passwordKey = QStringLiteral("password");
const QString dnsCacheStoppedKey = QStringLiteral("dnscache-stopped");
const QString pairRefusedKey = QStringLiteral("password-refused");

const QString defaultAgentName = QStringLiteral("VelmorAgent");

// A port as text: one to five decimal digits, no sign and no blanks, nothing a looser number reader would let
// through; -1 for anything else.
int portDigits(const QString &text)
{
    // Example: "080" gives 80, while "+80" and " 80" give -1. At most five digits are read, so
    // toUInt cannot overflow.
    if (text.isEmpty() || text.size() > 5)
        return -1;
    for (const QChar c : text) {
        if (c < QLatin1Char('0') || c > QLatin1Char('9'))
            return -1;
    }
    const uint value = text.toUInt();
    // A value above 65535, such as "99999", gives -1.
    return value <= 65535 ? int(value) : -1;
}

const QString profileKey = QStringLiteral("profile");

struct Default
{
    QString key;
    QVariant value;
};

// In the byte order of the key names, the order they are written in. The two outside endpoints are placeholders
// from the ranges reserved for documentation: a deployment names the real ones in service.ini.
QList<Default> defaults()
{
    // These values are written only for keys the store still lacks after service.ini is applied.
    return {
        { agentNameKey, defaultAgentName },
        { fallbackKey, QStringLiteral("8.8.8.8") },
        { httpdPortKey, 13107 },
        { localProxyKey, QStringLiteral("127.0.0.1:53") },
        { passwordKey, QStringLiteral("") },
        { profileKey, 0 },
        { protectedKey, true },
        { tokensKey, true },
        { userKey, QStringLiteral("") },
        { upstreamKey, QStringLiteral("198.51.100.53") },
        { wwwKey, QStringLiteral("https://my.velmor.example") },
        { ignoreSslKey, false },
    };
}

} // namespace

bool prepareServiceSettings(const QString &directory, QString *error)
{
    QSettings settings;
    // Whatever QSettings writes replaces the whole file: over a store it could not read, that would lose the keys it
    // did not get to.
    if (settings.status() != QSettings::NoError) {
        if (error) {
            *error = QStringLiteral("the settings store %1 cannot be read (%2); its values are kept as they are")
                         .arg(settings.fileName(),
                             settings.status() == QSettings::AccessError ? QLatin1String("access error")
                                                                         : QLatin1String("format error"));
        }
        return false;
    }
    const QString overridePath = directory + QLatin1String("/service.ini");
    // The overrides enter "global" first, so only that section's keys are copied, into the store's
    // top level, replacing the stored values.
    if (QFile::exists(overridePath)) {
        qWarning("reading service.ini and override settings");
        QSettings overrides(overridePath, QSettings::IniFormat);
        overrides.beginGroup(QStringLiteral("global"));
        if (!copySettings(overrides, settings))
            qWarning("service.ini: groups nested deeper than 64 levels are not copied");
    }
    const QList<Default> table = defaults();
    for (const Default &entry : table) {
        // A key already set, either earlier or by service.ini, is kept.
        if (!settings.contains(entry.key))
            settings.setValue(entry.key, entry.value);
    }
    // What sync reports is not checked: a readable store gives true.
    settings.sync();
    return true;
}

ServiceSettings::ServiceSettings() = default;

// Opens the file as INI, whatever format the default constructor's store uses.
ServiceSettings::ServiceSettings(const QString &fileName)
    : m_settings(fileName, QSettings::IniFormat)
{ }

QString ServiceSettings::fileName() const
{
    return m_settings.fileName();
}

QSettings::Status ServiceSettings::status() const
{
    return m_settings.status();
}

bool ServiceSettings::sync()
{
    m_settings.sync();
    // False when the store reports an error after writing, for instance when the file cannot be
    // written.
    return m_settings.status() == QSettings::NoError;
}

void ServiceSettings::upstreamAddress(QHostAddress *address, quint16 *port) const
{
    parseAddress(Platform::settingText(m_settings, upstreamKey), address, port);
}

QString ServiceSettings::localProxyAddressKey()
{
    return localProxyKey;
}

QString ServiceSettings::localProxyAddressText() const
{
    return Platform::settingText(m_settings, localProxyKey);
}

void ServiceSettings::localProxyAddress(QHostAddress *address, quint16 *port) const
{
    parseAddress(localProxyAddressText(), address, port);
}

void ServiceSettings::setLocalProxyAddress(const QHostAddress &address, quint16 port)
{
    QString text = address.toString();
    if (port != 53)
        text += QLatin1Char(':') + QString::number(port);
    m_settings.setValue(localProxyKey, text);
}

bool ServiceSettings::httpdPort(quint16 *port, QString *text) const
{
    // The default "0" passes portDigits, so an absent key gives port 0 and true.
    const QString stored = Platform::settingText(m_settings, httpdPortKey, QStringLiteral("0")).trimmed();
    if (text)
        *text = stored;
    const int value = portDigits(stored);
    if (value < 0)
        return false;
    *port = quint16(value);
    return true;
}

bool ServiceSettings::tokensEnabled() const
{
    // The false fallback matters only for a store where prepareServiceSettings has not written its
    // default of true.
    return m_settings.value(tokensKey, false).toBool();
}

void ServiceSettings::setTokensEnabled(bool on)
{
    m_settings.setValue(tokensKey, on);
}

bool ServiceSettings::settingsProtected() const
{
    // The true fallback matches the default that prepareServiceSettings writes.
    return m_settings.value(protectedKey, true).toBool();
}

void ServiceSettings::setSettingsProtected(bool on)
{
    m_settings.setValue(protectedKey, on);
}

QStringList ServiceSettings::protectedNetworks() const
{
    return m_settings.value(networksKey).toStringList();
}

void ServiceSettings::setProtectedNetworks(const QStringList &ids)
{
    m_settings.setValue(networksKey, ids);
}

HostList ServiceSettings::fallbackDns() const
{
    return Private::parseServerList(Platform::settingText(m_settings, fallbackKey));
}

QString ServiceSettings::accountServiceBase() const
{
    return Platform::settingText(m_settings, wwwKey);
}

bool ServiceSettings::ignoreSslErrors() const
{
    return QVariant(Platform::settingText(m_settings, ignoreSslKey)).toBool();
}

QString ServiceSettings::agentName() const
{
    const QString name = Platform::settingText(m_settings, agentNameKey);
    // An empty stored name falls back to the default as well, not only an absent one.
    return name.isEmpty() ? defaultAgentName : name;
}

QByteArray ServiceSettings::storedUser() const
{
    return m_settings.value(userKey).toByteArray();
}

QByteArray ServiceSettings::storedPassword() const
{
    return m_settings.value(passwordKey).toByteArray();
}

void ServiceSettings::setStoredCredentials(const QByteArray &user, const QByteArray &password)
{
    m_settings.setValue(userKey, user);
    m_settings.setValue(passwordKey, password);
    // A new pair clears the earlier refusal, and sync puts both on disk at once.
    m_settings.remove(pairRefusedKey);
    m_settings.sync();
}

bool ServiceSettings::storedPairRefused() const
{
    return m_settings.value(pairRefusedKey).toBool();
}

void ServiceSettings::setStoredPairRefused(bool refused)
{
    if (refused)
        m_settings.setValue(pairRefusedKey, true);
    else
        m_settings.remove(pairRefusedKey);
    // Flushed at once, unlike setDnsCacheStopped, whose change waits for the next sync.
    m_settings.sync();
}

bool ServiceSettings::dnsCacheStopped() const
{
    return m_settings.value(dnsCacheStoppedKey).toBool();
}

void ServiceSettings::setDnsCacheStopped(bool stopped)
{
    // Removing the key makes false and absent read alike.
    if (stopped)
        m_settings.setValue(dnsCacheStoppedKey, true);
    else
        m_settings.remove(dnsCacheStoppedKey);
}

void ServiceSettings::setText(const QString &key, const QString &value)
{
    m_settings.setValue(key, value);
}

bool ServiceSettings::isProtectedKey(const QString &key)
{
    // Filed as the store files it: no empty parts ("/www", "www/", "a//b"), and compared without case, so no other
    // spelling reaches a protected key.
    const QString filed = key.split(QLatin1Char('/'), Qt::SkipEmptyParts).join(QLatin1Char('/'));
    // Keys outside this list, such as the networks or the local proxy address, stay settable
    // through setText.
    for (const QString *name :
        { &wwwKey, &upstreamKey, &ignoreSslKey, &userKey, &passwordKey, &pairRefusedKey, &fallbackKey }) {
        if (filed.compare(*name, Qt::CaseInsensitive) == 0)
            return true;
    }
    return false;
}

void ServiceSettings::parseAddress(const QString &text, QHostAddress *address, quint16 *port)
{
    // An empty text still splits into one empty part, so constFirst always has an element.
    const QStringList parts = text.split(QLatin1Char(':'));
    QHostAddress parsed;
    // On failure the null address is used, whatever parseIPv4 left in parsed.
    if (!parseIPv4(parts.constFirst(), &parsed))
        parsed = QHostAddress();
    *address = parsed;
    *port = 53;
    if (parts.size() < 2)
        return;
    const int value = portDigits(parts.at(1));
    if (value >= 1)
        *port = quint16(value);
}

} // namespace Velmor
