/*
 * Carries every account call as JSON-RPC. Queries and additions go through send, which ties a
 * request object to its call and frees both once the answer is read. Settings changes go through
 * notify and stay kept until a POST carrying them is answered. Additions are tracked so that a
 * clearing landing late can bring them back. Password checks go strictly one at a time. A call
 * with an invalid list type never goes out and fails on the next turn. Changes update the local
 * profile record straight away, without waiting for the account service.
 */
#include "legacyhttpcabinet.h"

#include "legacycabinetrequests.h"

#include "velmorwire/jsonrpc.h"
#include "velmorwire/jsonrpccall.h"

#include <QTimer>

namespace Velmor {

namespace {

// Ids always go as unsigned int variants, the same form forgetAddition builds when it compares the
// list part of tracked params.
QVariant id(quint32 value)
{
    return QVariant::fromValue<uint>(value);
}

QString listName(CabinetDomain::Type type)
{
    return QString::fromLatin1(CabinetDomain::listTypeToString(type));
}

// A type without a name has no list on the account service, so callers check this before anything
// is queued or tracked.
bool isListType(CabinetDomain::Type type)
{
    return CabinetDomain::listTypeToString(type) != nullptr;
}

// A request that never goes out still finishes once, on the next turn, and is released after its receivers ran.
template<typename RequestType>
RequestType *failLater(QObject *owner, RequestType *request, const QString &text)
{
    // Owned by the cabinet until it finishes. If the cabinet is destroyed first, the request goes
    // with it, and the timer, bound to the request, never fires.
    request->setParent(owner);
    QTimer::singleShot(0, request, [request, text] {
        request->requestFinished(Error(Error::InvalidResponse, text));
        request->deleteLater();
    });
    return request;
}

} // namespace

template<typename RequestType>
RequestType *LegacyHttpCabinet::send(
    const char *method, const QVariantList &params, RequestType *request, void (Cabinet::*finished)())
{
    // Kept changes are queued first, so they reach the account service ahead of this call in the
    // same POST. For example, a setFilterCat made during an outage goes ahead of a later
    // userFilter, so the filter that comes back already includes the change.
    resendChanges();
    JsonRPCCall *call = m_jsonrpc->call(method, params);
    // A call never answered goes with the cabinet; an answered one right after its request's receivers ran.
    call->setParent(this);
    // The request lives exactly as long as its call. The call's deleteLater, queued on finished,
    // takes the request with it after the request's receivers have run.
    request->setParent(call);
    connect(call, &JsonRPCCall::finished, request, &RequestType::callFinished);
    // The request has read the answer: a whole account's lists come in one reply, and each list's part of it is
    // freed as soon as it is held, not with the last call of the reply.
    connect(call, &JsonRPCCall::finished, call, &JsonRPCCall::releaseResult);
    connect(call, &JsonRPCCall::finished, call, &QObject::deleteLater);
    // Null when the caller alone handles the answer, as with register, testAuth, myip and
    // additions sent again.
    if (finished)
        connect(request, &Velmor::Request::finished, this, finished);
    return request;
}

void LegacyHttpCabinet::systemInfo()
{
    send("systemInfo", {}, new LegacyCabinetSystemInfoRequest, &LegacyHttpCabinet::request_systemInfoFinished);
}

CabinetFunction<CabinetUserInfo> *LegacyHttpCabinet::userInfo()
{
    return send("userInfo", {}, new LegacyCabinetUserInfoRequest, &LegacyHttpCabinet::request_userInfoFinished);
}

CabinetFunction<CabinetProfiles> *LegacyHttpCabinet::profiles()
{
    return send("profiles", {}, new LegacyCabinetProfilesRequest, &LegacyHttpCabinet::request_profilesFinished);
}

CabinetRequest *LegacyHttpCabinet::registerUser(const QString &user, const QString &password)
{
    return send("register", { user, password }, new LegacyCabinetRegisterRequest, nullptr);
}

CabinetRequest *LegacyHttpCabinet::testAuth(const QString &user, const QString &password)
{
    // Parented to the cabinet, not to a call, while it waits its turn. send gives it to its call
    // once it goes out.
    auto *request = new LegacyCabinetTestAuthRequest;
    request->setParent(this);
    m_passwordChecks.append({ user, password, request });
    sendNextPasswordCheck();
    return request;
}

void LegacyHttpCabinet::sendNextPasswordCheck()
{
    // One at a time, so that no POST carries a batch of guesses.
    if (m_passwordCheckInFlight)
        return;
    while (!m_passwordChecks.isEmpty()) {
        const PasswordCheck next = m_passwordChecks.takeFirst();
        // A request the caller destroyed before its turn is skipped, because the QPointer has
        // become null.
        if (!next.request)
            continue;
        m_passwordCheckInFlight = next.request;
        connect(next.request, &Request::finished, this, &LegacyHttpCabinet::passwordCheckFinished);
        // Queued: the guard has let go of the request by the time the next one is looked at.
        connect(
            next.request, &QObject::destroyed, this, &LegacyHttpCabinet::sendNextPasswordCheck, Qt::QueuedConnection);
        send("testAuth", { next.user, next.password }, next.request.data(), nullptr);
        return;
    }
}

void LegacyHttpCabinet::passwordCheckFinished()
{
    // Only the check in flight frees the slot. A request that is destroyed without finishing frees
    // it through the queued destroyed connection instead, because by then the guard reads null.
    if (sender() != m_passwordCheckInFlight)
        return;
    m_passwordCheckInFlight.clear();
    sendNextPasswordCheck();
}

void LegacyHttpCabinet::myIp(QObject *receiver, const char *slot)
{
    send("myip", {}, new LegacyCabinetMyIpRequest(receiver, slot), nullptr);
}

CabinetFunction<CabinetCategories> *LegacyHttpCabinet::categories()
{
    return send("categories", {}, new LegacyCabinetCatagoriesRequest, &LegacyHttpCabinet::request_categoriesFinished);
}

CabinetUserFilterRequest *LegacyHttpCabinet::userFilter(quint32 profileId)
{
    return send("userFilter", { id(profileId) }, new LegacyCabinetUserFilterRequest(profileId),
        &LegacyHttpCabinet::request_userFilterFinished);
}

CabinetDomainsRequest *LegacyHttpCabinet::domains(quint32 profileId, CabinetDomain::Type type)
{
    auto *request = new LegacyCabinetDomainsRequest(profileId, type);
    // Nothing is sent and nothing is tracked. The caller still gets a request that finishes once
    // with an error.
    if (!isListType(type))
        return failLater(this, request, QStringLiteral("Invalid list type"));
    return send("domains", { id(profileId), listName(type) }, request, &LegacyHttpCabinet::request_domainsFinished);
}

void LegacyHttpCabinet::setFilterCat(quint32 profileId, quint32 categoryId, bool blocked)
{
    if (ProfileData *record = profileData(profileId))
        record->setFilterCategory(categoryId, blocked);
    // The local record changes first. notify may merge this change with an earlier one for the
    // same profile and category, keeping only the newest.
    notify("setFilterCat", { id(profileId), id(categoryId), blocked });
}

void LegacyHttpCabinet::clearDomains(quint32 profileId, CabinetDomain::Type type)
{
    if (!isListType(type))
        return;
    // Queued before the local list is emptied. notify may also resend kept changes, and
    // addAgainAfter may then send back entries added after an earlier clearing.
    notify("clearDomains", { id(profileId), listName(type) });
    if (ProfileData *record = profileData(profileId)) {
        record->clearDomains(type);
        Q_EMIT domainsChanged(profileId, int(type));
    }
}

CabinetDomainAddRequest *LegacyHttpCabinet::addDomain(
    quint32 profileId, CabinetDomain::Type type, const QString &domain, const QHostAddress &address)
{
    auto *request = new LegacyCabinetAddDomainRequest(profileId, type);
    // The id stays 0 until the account service answers. Tracking uses a domainId of 0 to mean not
    // yet answered.
    request->result.id = 0;
    request->result.domain = domain;
    request->result.ip = address;
    if (!isListType(type))
        return failLater(this, request, QStringLiteral("Invalid list type"));
    QVariantList params { id(profileId), listName(type), domain };
    // Without an address, the params hold 3 items, and with one they hold 4. loadChanges accepts
    // only that range when reading additions back.
    if (!address.isNull())
        params.append(address.toString());
    send("addDomain", params, request, &LegacyHttpCabinet::request_domainAddFinished);
    // Tracked with exactly the params sent, so addAgain can repeat the same call if a clearing of
    // this list lands after it.
    trackAddition(request, params);
    return request;
}

CabinetDomainAddRequest *LegacyHttpCabinet::sendAddition(
    quint32 profileId, CabinetDomain::Type type, const QVariantList &params)
{
    auto *request = new LegacyCabinetAddDomainRequest(profileId, type);
    request->result.id = 0;
    request->result.domain = params.value(2).toString();
    // When there is no fourth param, the empty string gives a null address, as addDomain would
    // have set.
    request->result.ip = QHostAddress(params.value(3).toString());
    return send("addDomain", params, request, nullptr);
}

void LegacyHttpCabinet::removeDomain(quint32 profileId, CabinetDomain::Type type, quint32 domainId)
{
    if (!isListType(type))
        return;
    notify("removeDomain", { id(profileId), listName(type), id(domainId) });
    // Forgotten, so that a later clearing's addAgainAfter cannot bring back an entry the parent
    // removed.
    forgetAddition(profileId, type, domainId);
    if (ProfileData *record = profileData(profileId)) {
        record->removeDomain(type, domainId);
        Q_EMIT domainsChanged(profileId, int(type));
    }
}

CabinetFunction<CabinetProfile> *LegacyHttpCabinet::addProfile(const QString &name)
{
    return send(
        "addProfile", { name }, new LegacyCabinetAddProfileRequest, &LegacyHttpCabinet::request_profileAddFinished);
}

void LegacyHttpCabinet::removeProfile(quint32 profileId)
{
    notify("removeProfile", { id(profileId) });
    // The profile goes locally at once. A later setting change for it would still be notified,
    // since nothing checks that the profile exists.
    dropProfile(profileId);
}

CabinetScheduleRequest *LegacyHttpCabinet::schedule(quint32 profileId)
{
    return send("schedule", { id(profileId) }, new LegacyCabinetScheduleRequest(profileId),
        &LegacyHttpCabinet::request_profileScheduleFinished);
}

void LegacyHttpCabinet::setScheduleEnabled(quint32 profileId, bool enabled)
{
    notify("setScheduleEnabled", { id(profileId), enabled });
    // The field changes in place on the shared profile, and no signal is emitted for it.
    if (const QSharedPointer<CabinetProfile> profile = m_profiles.value(profileId))
        profile->scheduleEnabled = enabled;
}

void LegacyHttpCabinet::setSchedule(quint32 profileId, const CabinetSchedule &schedule)
{
    notify("setSchedule", { id(profileId), schedule.toVariant() });
    if (ProfileData *record = profileData(profileId))
        record->setSchedule(schedule);
}

void LegacyHttpCabinet::setWhiteListOnly(quint32 profileId, bool enabled)
{
    notify("setWhiteListOnly", { id(profileId), enabled });
    if (const QSharedPointer<CabinetProfile> profile = m_profiles.value(profileId))
        profile->whiteListOnly = enabled;
}

void LegacyHttpCabinet::setSafeSearchEnabled(quint32 profileId, bool enabled)
{
    notify("setSafeSearchEnabled", { id(profileId), enabled });
    if (const QSharedPointer<CabinetProfile> profile = m_profiles.value(profileId))
        profile->safeSearchEnabled = enabled;
}

CabinetProfileActivityRequest *LegacyHttpCabinet::profileScheduleActivity(quint32 profileId)
{
    return send("profileScheduleActivity", { id(profileId) }, new LegacyCabinetProfileActivityRequest(profileId),
        &LegacyHttpCabinet::request_profileActivityFinished);
}

CabinetFunction<QHostAddress> *LegacyHttpCabinet::updateIP()
{
    // Without a selected profile there is no id to send, and none is made up.
    if (!m_selectedProfile)
        return nullptr;
    // Sends the selected profile's id together with this agent's name.
    return send("updateNic", { id(m_selectedProfile->id), agentName() }, new LegacyCabinetUpdateNicRequest,
        &LegacyHttpCabinet::request_updateNicFinished);
}

} // namespace Velmor
