// The changes of the account's settings that the account service has not taken yet: kept, in the store too, and
// sent again ahead of anything newer until a POST carrying them is answered.
#include "legacyhttpcabinet.h"

#include "cabinetprofiledata.h"
#include "jsoncache.h"

#include "velmorwire/json.h"
#include "velmorwire/jsonrpc.h"

#include <QSet>
#include <QVariantMap>
#include <QtDebug>

#include <algorithm>
#include <chrono>
#include <limits>
#include <utility>

namespace Velmor {

namespace {

const char storedChanges[] = "unsentchanges";

// Only these are read back from the store: the notifications that change the account's settings.
bool isChangeMethod(const QByteArray &method)
{
    static const QSet<QByteArray> methods { "setFilterCat", "clearDomains", "removeDomain", "removeProfile",
        "setScheduleEnabled", "setSchedule", "setWhiteListOnly", "setSafeSearchEnabled" };
    return methods.contains(method);
}

// A setting's change replaces an earlier one of the same setting; removals and clearings are kept once.
QVariantList settingOf(const QByteArray &method, const QVariantList &params)
{
    if (method == "setFilterCat")
        return params.mid(0, 2);
    if (method.startsWith("set"))
        return params.mid(0, 1);
    return params;
}

// The setting a change sets, as one key.
QByteArray settingKey(const QByteArray &method, const QVariantList &params)
{
    return method + ' ' + Json::stringify(settingOf(method, params)).toUtf8();
}

// The profile id and the list type, the list a clearing or an addition is about.
QVariantList listOf(const QVariantList &params)
{
    return params.mid(0, 2);
}

// However many changes arrive while the account service is away, the kept ones stay within this.
const qsizetype mostUnsentChanges = 4096;

// The shortest time between two attempts that changes make to reach an account service that is away.
constexpr std::chrono::milliseconds changeAttemptGap = std::chrono::seconds(30);

} // namespace

void LegacyHttpCabinet::notify(const char *method, const QVariantList &params)
{
    const QByteArray name(method);
    const QVariantList setting = settingOf(name, params);
    m_unsentChanges.removeIf([&name, &setting](const Change &change) {
        return change.method == name && settingOf(change.method, change.params) == setting;
    });
    if (m_unsentChanges.size() >= mostUnsentChanges) {
        qWarning("cabinet: %d changes are waiting for the account service; the oldest is dropped",
            int(m_unsentChanges.size()));
        m_unsentChanges.removeFirst();
    }
    const Change change { ++m_changeSerial, name, params, false };
    m_latestChanges.insert(settingKey(name, params), { change, false });
    if (isWaitingToReconnect()) {
        m_unsentChanges.append({ change.serial, name, params, true });
        attemptWithChanges();
    } else {
        resendChanges();
        m_queuedChanges.append(change);
        m_jsonrpc->notify(method, params);
    }
    saveChanges();
}

void LegacyHttpCabinet::attemptWithChanges()
{
    if (!isWaitingToReconnect() || m_unsentChanges.isEmpty())
        return;
    // While the account service cannot be reached, a change is itself an attempt to reach it, paced so that
    // clicking does not hammer a service that is away: once it answers, the changes kept arrive at once. A failed
    // attempt leaves the reconnect delay as it was.
    const qint64 now = m_clock();
    const qint64 gap = changeAttemptGap.count();
    if (m_lastAttempt && now - *m_lastAttempt < gap) {
        if (!m_changeAttemptTimer.isActive())
            m_changeAttemptTimer.start(int(gap - (now - *m_lastAttempt)));
        return;
    }
    m_changeAttemptTimer.stop();
    m_lastAttempt = now;
    resendChanges();
}

void LegacyHttpCabinet::resendChanges()
{
    const QList<Change> unsent = std::exchange(m_unsentChanges, {});
    for (const Change &change : unsent) {
        m_queuedChanges.append(change);
        m_jsonrpc->notify(change.method.constData(), change.params);
        if (change.method == "clearDomains")
            addAgainAfter(change);
    }
    for (Addition &addition : m_additions) {
        if (addition.again && !addition.inFlight)
            addAgain(addition);
    }
}

void LegacyHttpCabinet::settleChanges(QList<Change> changes, bool taken)
{
    // In the order made: a newer change of a setting settles after the older one it replaces.
    std::stable_sort(
        changes.begin(), changes.end(), [](const Change &a, const Change &b) { return a.serial < b.serial; });
    for (const Change &change : std::as_const(changes)) {
        const auto latest = m_latestChanges.find(settingKey(change.method, change.params));
        if (latest != m_latestChanges.end() && latest->change.serial > change.serial) {
            if (latest->taken) {
                latest->taken = false;
                keepBack(latest->change);
            }
            continue;
        }
        if (!taken) {
            keepBack(change);
            continue;
        }
        if (latest != m_latestChanges.end())
            latest->taken = true;
        if (change.method == "clearDomains")
            addAgainAfter(change);
    }
    // POSTs end in any order; the account service must still see the changes in the order they were made.
    std::stable_sort(m_unsentChanges.begin(), m_unsentChanges.end(),
        [](const Change &a, const Change &b) { return a.serial < b.serial; });
    pruneHistory();
}

void LegacyHttpCabinet::keepUnsent(const QList<Change> &changes)
{
    settleChanges(changes, false);
    // Some may be dropped, and a newer one taken back.
    saveChanges();
}

void LegacyHttpCabinet::keepBack(const Change &change)
{
    const auto same = [&change](const Change &other) { return other.serial == change.serial; };
    if (std::any_of(m_unsentChanges.cbegin(), m_unsentChanges.cend(), same)
        || std::any_of(m_queuedChanges.cbegin(), m_queuedChanges.cend(), same))
        return;
    for (const QList<Change> &posted : std::as_const(m_postedChanges)) {
        if (std::any_of(posted.cbegin(), posted.cend(), same))
            return;
    }
    Change kept = change;
    kept.kept = true;
    m_unsentChanges.append(kept);
}

void LegacyHttpCabinet::addAgainAfter(const Change &clearing)
{
    const QVariantList list = listOf(clearing.params);
    for (Addition &addition : m_additions) {
        if (addition.serial > clearing.serial && !addition.inFlight && addition.domainId != 0
            && listOf(addition.params) == list)
            addAgain(addition);
    }
}

void LegacyHttpCabinet::addAgain(Addition &addition)
{
    addition.inFlight = true;
    addition.again = false;
    const quint64 serial = addition.serial;
    const quint32 profileId = addition.params.value(0).toUInt();
    const auto type = CabinetDomain::listTypeFromString(addition.params.value(1).toString());
    // A clearing answered late may have been taken before the entry all the same: the entry then is still there
    // and goes first, so that the account holds it once.
    m_jsonrpc->notify("removeDomain",
        { addition.params.value(0), addition.params.value(1), QVariant::fromValue<uint>(addition.domainId) });
    CabinetDomainAddRequest *request = sendAddition(profileId, type, addition.params);
    connect(request, &Request::finished, this, [this, request, serial, profileId, type] {
        const auto it = std::find_if(m_additions.begin(), m_additions.end(),
            [serial](const Addition &addition) { return addition.serial == serial; });
        const quint32 newId = request->result.id;
        if (it == m_additions.end()) {
            // Removed meanwhile: the parent's last word is that it goes.
            if (request->error().isSuccess())
                removeDomain(profileId, type, newId);
            return;
        }
        it->inFlight = false;
        if (!request->error().isSuccess()) {
            // Not taken for want of the service, it goes with the next POST; refused, it stays as it was.
            const unsigned int code = request->error().code();
            it->again = code == Error::NetworkFailure || code == Error::AuthenticationFailed;
            updatePendingChanges();
            return;
        }
        const quint32 oldId = std::exchange(it->domainId, newId);
        saveChanges();
        if (ProfileData *record = profileData(profileId)) {
            record->removeDomain(type, oldId);
            record->removeDomain(type, newId);
            record->addDomain(type, request->result);
            Q_EMIT domainsChanged(profileId, int(type));
        }
    });
}

void LegacyHttpCabinet::trackAddition(CabinetDomainAddRequest *request, const QVariantList &params)
{
    if (m_additions.size() >= mostUnsentChanges)
        m_additions.removeFirst();
    const quint64 serial = ++m_changeSerial;
    m_additions.append({ serial, params, 0, true, false });
    connect(request, &Request::finished, this, [this, request, serial] {
        const auto it = std::find_if(m_additions.begin(), m_additions.end(),
            [serial](const Addition &addition) { return addition.serial == serial; });
        if (it == m_additions.end())
            return;
        // Refused, the entry is not the parent's: nothing brings it back.
        if (!request->error().isSuccess()) {
            m_additions.erase(it);
            return;
        }
        it->domainId = request->result.id;
        it->inFlight = false;
        // Only a change still waiting can wipe it.
        if (!m_unsentChanges.isEmpty() || !m_queuedChanges.isEmpty() || !m_postedChanges.isEmpty())
            saveChanges();
    });
}

void LegacyHttpCabinet::forgetAddition(quint32 profileId, CabinetDomain::Type type, quint32 domainId)
{
    const QVariantList list { QVariant::fromValue<uint>(profileId),
        QString::fromLatin1(CabinetDomain::listTypeToString(type)) };
    m_additions.removeIf([&list, domainId](const Addition &addition) {
        return addition.domainId == domainId && listOf(addition.params) == list;
    });
}

void LegacyHttpCabinet::pruneHistory()
{
    quint64 oldest = std::numeric_limits<quint64>::max();
    const auto consider = [&oldest](const QList<Change> &changes) {
        for (const Change &change : changes)
            oldest = std::min(oldest, change.serial);
    };
    consider(m_unsentChanges);
    consider(m_queuedChanges);
    for (const QList<Change> &posted : std::as_const(m_postedChanges))
        consider(posted);
    m_latestChanges.removeIf([oldest](QHash<QByteArray, Latest>::iterator it) { return it->change.serial < oldest; });
    m_additions.removeIf([oldest](const Addition &addition) {
        return !addition.inFlight && !addition.again && addition.serial < oldest;
    });
}

void LegacyHttpCabinet::updatePendingChanges()
{
    const auto kept = [](const QList<Change> &changes) {
        return int(std::count_if(changes.cbegin(), changes.cend(), [](const Change &change) { return change.kept; }));
    };
    int count = kept(m_unsentChanges) + kept(m_queuedChanges)
        + int(std::count_if(
            m_additions.cbegin(), m_additions.cend(), [](const Addition &addition) { return addition.again; }));
    for (const QList<Change> &posted : std::as_const(m_postedChanges))
        count += kept(posted);
    setPendingChanges(count);
}

void LegacyHttpCabinet::saveChanges()
{
    QList<Change> pending = m_unsentChanges + m_queuedChanges;
    for (const QList<Change> &posted : std::as_const(m_postedChanges))
        pending += posted;
    std::stable_sort(
        pending.begin(), pending.end(), [](const Change &a, const Change &b) { return a.serial < b.serial; });
    // With the entries a waiting clearing of their list would wipe, in the order made, so that after a restart
    // they still go again behind it.
    QList<std::pair<quint64, QVariant>> entries;
    for (const Change &change : std::as_const(pending)) {
        entries.append({ change.serial,
            QVariantMap { { QStringLiteral("method"), QString::fromLatin1(change.method) },
                { QStringLiteral("params"), change.params } } });
    }
    for (const Addition &addition : std::as_const(m_additions)) {
        const bool follows = std::any_of(pending.cbegin(), pending.cend(), [&addition](const Change &change) {
            return change.method == "clearDomains" && change.serial < addition.serial
                && listOf(change.params) == listOf(addition.params);
        });
        if (!follows || addition.domainId == 0)
            continue;
        entries.append({ addition.serial,
            QVariantMap { { QStringLiteral("method"), QStringLiteral("addDomain") },
                { QStringLiteral("params"), addition.params },
                { QStringLiteral("id"), QVariant::fromValue<uint>(addition.domainId) } } });
    }
    std::stable_sort(entries.begin(), entries.end(), [](const auto &a, const auto &b) { return a.first < b.first; });
    QVariantList document;
    document.reserve(entries.size());
    for (const auto &entry : std::as_const(entries))
        document.append(entry.second);
    m_store->put(storedChanges, document);
    updatePendingChanges();
}

void LegacyHttpCabinet::loadChanges()
{
    const QVariantList document = m_store->get(storedChanges).toList();
    for (const QVariant &entry : document) {
        const QVariantMap change = entry.toMap();
        const QByteArray method = change.value(QStringLiteral("method")).toString().toLatin1();
        const QVariant params = change.value(QStringLiteral("params"));
        if (params.typeId() != QMetaType::QVariantList)
            continue;
        if (method == "addDomain") {
            const QVariantList addition = params.toList();
            const quint32 domainId = CabinetProfileData::storedNumber(change.value(QStringLiteral("id")));
            const bool known = addition.size() >= 3 && addition.size() <= 4
                && CabinetProfileData::storedNumber(addition.at(0)) != 0
                && CabinetDomain::listTypeToString(CabinetDomain::listTypeFromString(addition.at(1).toString()));
            if (domainId != 0 && known)
                m_additions.append({ ++m_changeSerial, addition, domainId, false, false });
            continue;
        }
        if (!isChangeMethod(method))
            continue;
        const Change kept { ++m_changeSerial, method, params.toList(), true };
        m_unsentChanges.append(kept);
        m_latestChanges.insert(settingKey(kept.method, kept.params), { kept, false });
    }
    updatePendingChanges();
}

} // namespace Velmor
