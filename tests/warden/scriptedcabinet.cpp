/*
 * Implements the recording account client used by the warden tests. Each overridden operation
 * appends its name to calls. Each operation that returns a request constructs it with this cabinet
 * and registers it through keep under the operation's name, and nothing is ever sent. Tests later
 * find a request with pending(), complete it through finish() with a chosen Error, or discard all
 * of them with releaseRequests(). The hold and set methods write the account state straight into
 * Cabinet's members: profiles, profile data, domains, credentials, error and state. m_requests and
 * m_requestNames are parallel lists and must stay aligned index by index.
 */
#include "scriptedcabinet.h"

using namespace Velmor;

namespace WardenTest {

ScriptedCabinet::ScriptedCabinet() = default;

ScriptedCabinet::~ScriptedCabinet() = default;

template<typename RequestType>
RequestType *ScriptedCabinet::keep(const QString &operation, RequestType *request)
{
    m_requests.append(request);
    m_requestNames.append(operation);
    return request;
}

void ScriptedCabinet::holdProfiles(int count, const QList<quint32> &withData)
{
    // Clearing first means a second call replaces the profiles instead of adding to them.
    m_profiles.clear();
    for (int i = 1; i <= count; ++i) {
        const auto id = quint32(i);
        // With count 3 this makes ids 1, 2 and 3, tokens 101, 102 and 103, and names "Profile 1"
        // to "Profile 3". Only id 1 gets true as the last argument.
        m_profiles.insert(
            id, QSharedPointer<CabinetProfile>::create(id, 100 + id, QStringLiteral("Profile %1").arg(i), i == 1));
    }
    // The data records are made after the profiles, one for each id in withData.
    for (const quint32 id : withData)
        holdProfileData(id);
}

void ScriptedCabinet::holdProfileData(quint32 profileId, bool active)
{
    // The record is built over the shared store. insert replaces any record already held for the
    // same id.
    ProfileData record(profileId, m_store);
    record.active = active;
    m_profileData.insert(profileId, record);
}

void ScriptedCabinet::dropProfileData(quint32 profileId)
{
    m_profileData.remove(profileId);
}

void ScriptedCabinet::setIp(const QHostAddress &address)
{
    m_ip = address;
}

void ScriptedCabinet::setUserPlan(const QString &planCode)
{
    // The time zone is fixed at 3, and the plan's name is simply its code.
    m_userInfo.timeZone = 3;
    m_userInfo.planCode = planCode;
    m_userInfo.planName = planCode;
}

void ScriptedCabinet::setHeldCredentials(const QString &user, const QString &password)
{
    m_user = user;
    m_password = password;
}

void ScriptedCabinet::holdDomains(quint32 profileId, CabinetDomain::Type type, int count)
{
    // A profile without a data record gets no domains, so holdProfileData must come first.
    ProfileData *record = profileData(profileId);
    if (!record)
        return;
    CabinetDomains list;
    for (int i = 0; i < count; ++i) {
        CabinetDomain entry;
        // For profile 1 with count 2 this gives ids 1000 and 1001 and names "site-1-0.example" and
        // "site-1-1.example". setDomains replaces the list held for that type.
        entry.id = quint32(1000 + i);
        entry.domain = QStringLiteral("site-%1-%2.example").arg(profileId).arg(i);
        list.append(entry);
    }
    record->setDomains(type, list);
}

void ScriptedCabinet::fail(unsigned int code, const QString &message)
{
    // The error is stored before the signal, so slots connected to error() read the new one.
    m_lastError = Error(code, message);
    Q_EMIT error();
}

void ScriptedCabinet::clearError()
{
    m_lastError = Error();
}

void ScriptedCabinet::moveToState(int state)
{
    // Goes through Cabinet's own setState, so whatever Cabinet does on a change of state happens
    // here too.
    setState(state);
}

CabinetRequest *ScriptedCabinet::pending(const QString &operation) const
{
    // Searches newest first, so the latest live request of an operation wins over older ones.
    for (qsizetype i = m_requests.size() - 1; i >= 0; --i) {
        if (m_requestNames.at(i) == operation && m_requests.at(i))
            return m_requests.at(i);
    }
    return nullptr;
}

bool ScriptedCabinet::finish(const QString &operation, const Error &error)
{
    // Uses the same newest-first search as pending(). Returns false when no live request has that
    // name.
    for (qsizetype i = m_requests.size() - 1; i >= 0; --i) {
        if (m_requestNames.at(i) != operation || !m_requests.at(i))
            continue;
        CabinetRequest *request = m_requests.at(i);
        // Both lists lose the entry before requestFinished runs, so a receiver that issues a new
        // request of the same operation finds them aligned.
        m_requests.removeAt(i);
        m_requestNames.removeAt(i);
        request->requestFinished(error);
        // deleteLater instead of delete, because receivers of requestFinished may still hold the
        // request during this turn of the event loop.
        request->deleteLater();
        return true;
    }
    return false;
}

int ScriptedCabinet::liveRequests() const
{
    int live = 0;
    for (const QPointer<CabinetRequest> &request : m_requests)
        live += request ? 1 : 0;
    return live;
}

void ScriptedCabinet::releaseRequests()
{
    // Dead slots give a null pointer, and deleting null does nothing. Requests deleted here never
    // emit requestFinished.
    for (const QPointer<CabinetRequest> &request : std::as_const(m_requests))
        delete request.data();
    m_requests.clear();
    m_requestNames.clear();
}

bool ScriptedCabinet::setCredentials(const QString &user, const QString &password)
{
    calls.append(QStringLiteral("setCredentials"));
    // Records the call, then lets Cabinet store the credentials as the real client does. Tests
    // read them back through user() and password().
    return Cabinet::setCredentials(user, password);
}

void ScriptedCabinet::systemInfo()
{
    calls.append(QStringLiteral("systemInfo"));
}

CabinetFunction<CabinetUserInfo> *ScriptedCabinet::userInfo()
{
    calls.append(QStringLiteral("userInfo"));
    return keep(QStringLiteral("userInfo"), new CabinetFunction<CabinetUserInfo>(this));
}

CabinetFunction<CabinetProfiles> *ScriptedCabinet::profiles()
{
    calls.append(QStringLiteral("profiles"));
    return keep(QStringLiteral("profiles"), new CabinetFunction<CabinetProfiles>(this));
}

CabinetRequest *ScriptedCabinet::registerUser(const QString &user, const QString &password)
{
    Q_UNUSED(user);
    Q_UNUSED(password);
    calls.append(QStringLiteral("registerUser"));
    return keep(QStringLiteral("registerUser"), new CabinetRequest(this));
}

CabinetRequest *ScriptedCabinet::testAuth(const QString &user, const QString &password)
{
    Q_UNUSED(user);
    Q_UNUSED(password);
    calls.append(QStringLiteral("testAuth"));
    return keep(QStringLiteral("testAuth"), new CabinetRequest(this));
}

void ScriptedCabinet::myIp(QObject *receiver, const char *slot)
{
    Q_UNUSED(receiver);
    Q_UNUSED(slot);
    calls.append(QStringLiteral("myIp"));
}

CabinetFunction<CabinetCategories> *ScriptedCabinet::categories()
{
    calls.append(QStringLiteral("categories"));
    // Nothing to wait for: no test answers the categories, so none of them is on its way.
    return nullptr;
}

CabinetUserFilterRequest *ScriptedCabinet::userFilter(quint32 profileId)
{
    calls.append(QStringLiteral("userFilter"));
    return keep(QStringLiteral("userFilter"), new CabinetUserFilterRequest(this, profileId));
}

CabinetDomainsRequest *ScriptedCabinet::domains(quint32 profileId, CabinetDomain::Type type)
{
    calls.append(QStringLiteral("domains"));
    return keep(QStringLiteral("domains"), new CabinetDomainsRequest(this, profileId, type));
}

void ScriptedCabinet::setFilterCat(quint32 profileId, quint32 categoryId, bool blocked)
{
    Q_UNUSED(profileId);
    Q_UNUSED(categoryId);
    Q_UNUSED(blocked);
    calls.append(QStringLiteral("setFilterCat"));
}

void ScriptedCabinet::clearDomains(quint32 profileId, CabinetDomain::Type type)
{
    Q_UNUSED(profileId);
    Q_UNUSED(type);
    calls.append(QStringLiteral("clearDomains"));
}

CabinetDomainAddRequest *ScriptedCabinet::addDomain(
    quint32 profileId, CabinetDomain::Type type, const QString &domain, const QHostAddress &address)
{
    calls.append(QStringLiteral("addDomain"));
    // The result is filled in before it is kept, so a test can see the domain and address the
    // caller passed.
    auto *request = new CabinetDomainAddRequest(this, profileId, type);
    request->result.domain = domain;
    request->result.ip = address;
    return keep(QStringLiteral("addDomain"), request);
}

void ScriptedCabinet::removeDomain(quint32 profileId, CabinetDomain::Type type, quint32 domainId)
{
    Q_UNUSED(profileId);
    Q_UNUSED(type);
    Q_UNUSED(domainId);
    calls.append(QStringLiteral("removeDomain"));
}

CabinetFunction<CabinetProfile> *ScriptedCabinet::addProfile(const QString &name)
{
    calls.append(QStringLiteral("addProfile"));
    auto *request = new CabinetFunction<CabinetProfile>(this);
    // Every added profile comes back as id 500 with token 5000. The tests rely on that token to
    // check that it never reaches the desktop.
    request->result = CabinetProfile(500, 5000, name, false);
    return keep(QStringLiteral("addProfile"), request);
}

void ScriptedCabinet::removeProfile(quint32 profileId)
{
    Q_UNUSED(profileId);
    calls.append(QStringLiteral("removeProfile"));
}

CabinetScheduleRequest *ScriptedCabinet::schedule(quint32 profileId)
{
    calls.append(QStringLiteral("schedule"));
    return keep(QStringLiteral("schedule"), new CabinetScheduleRequest(this, profileId));
}

void ScriptedCabinet::setScheduleEnabled(quint32 profileId, bool enabled)
{
    Q_UNUSED(profileId);
    Q_UNUSED(enabled);
    calls.append(QStringLiteral("setScheduleEnabled"));
}

void ScriptedCabinet::setSchedule(quint32 profileId, const CabinetSchedule &schedule)
{
    Q_UNUSED(profileId);
    Q_UNUSED(schedule);
    calls.append(QStringLiteral("setSchedule"));
}

void ScriptedCabinet::setWhiteListOnly(quint32 profileId, bool enabled)
{
    Q_UNUSED(profileId);
    Q_UNUSED(enabled);
    calls.append(QStringLiteral("setWhiteListOnly"));
}

void ScriptedCabinet::setSafeSearchEnabled(quint32 profileId, bool enabled)
{
    Q_UNUSED(profileId);
    Q_UNUSED(enabled);
    calls.append(QStringLiteral("setSafeSearchEnabled"));
}

CabinetProfileActivityRequest *ScriptedCabinet::profileScheduleActivity(quint32 profileId)
{
    calls.append(QStringLiteral("profileScheduleActivity"));
    return keep(QStringLiteral("profileScheduleActivity"), new CabinetProfileActivityRequest(this, profileId));
}

void ScriptedCabinet::connectToServer()
{
    calls.append(QStringLiteral("connectToServer"));
}

CabinetFunction<QHostAddress> *ScriptedCabinet::updateIP()
{
    calls.append(QStringLiteral("updateIP"));
    // Without a selected profile the call is still recorded, but nothing is kept and null is
    // returned.
    if (!m_selectedProfile)
        return nullptr;
    return keep(QStringLiteral("updateIP"), new CabinetFunction<QHostAddress>(this));
}

} // namespace WardenTest
