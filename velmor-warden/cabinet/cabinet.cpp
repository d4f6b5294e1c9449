#include "cabinet.h"

#include "jsoncache.h"
#include "protecteddata.h"

#include "base/servicesettings.h"

#include "velmorwire/requestmanager.h"

#include <tuple>

#include <unistd.h>

namespace Velmor {

namespace {

const quint16 firstReconnectDelay = 30;
const quint16 longestReconnectDelay = 3600;

// A local user's share of the account service for his desktops' reads: at most this many on their way, and this
// many started at once after a quiet while, then one a second.
const int readsUnderWayPerUser = 2;
const qint64 readBurst = 10;
const qint64 readRefillMs = 1000;
// Below the connections the network layer opens to one host, so a change always finds one free.
const int desktopReadsUnderWay = 4;
// Of those, the places other users' reads leave to the owners' reads.
const int ownersReadPlaces = readsUnderWayPerUser;
// A window asks for all its parts at once; what a user asks beyond this while he waits replaces his oldest asks.
const qsizetype queuedReadsPerUser = 16;

QString readKey(Cabinet::AccountRead read, quint32 profileId, CabinetDomain::Type type)
{
    return QStringLiteral("%1/%2/%3").arg(int(read)).arg(profileId).arg(read == Cabinet::DomainsRead ? int(type) : 0);
}

} // namespace

Cabinet::Cabinet(QObject *parent)
    : QObject(parent)
    , readClock(&monotonicTime)
    , m_state(Disconnected)
    , m_store(new JsonCache(QStringLiteral("cabinet")))
    , m_reconnectDelay(firstReconnectDelay)
    , m_credentialsAccepted(false)
    , m_chosenProfileId(0)
    , m_readOrder(0)
    , m_sessionUser(-1)
    , m_pendingChanges(0)
{
    m_reconnectTimer.setSingleShot(true);
    m_readTimer.setSingleShot(true);
    connect(&m_readTimer, &QTimer::timeout, this, &Cabinet::startQueuedReads);

    const ServiceSettings settings;
    const QByteArray storedUser = settings.storedUser();
    if (!storedUser.isEmpty()) {
        m_user = QString::fromUtf8(unprotectData(storedUser, false));
        m_password = QString::fromUtf8(unprotectData(settings.storedPassword(), false));
    }
    m_store->setKey(m_user, m_password);
    // Stored credentials were the ones filtering ran on: until the account service refuses them they stay.
    m_credentialsAccepted = !m_user.isEmpty();

    // What the cache holds is shown until the account service answers; a rejected document is simply not used.
    m_profiles.fromVariant(m_store->get("profiles"));
    m_userInfo.fromVariant(m_store->get("userinfo"));
    for (auto it = m_profiles.cbegin(); it != m_profiles.cend(); ++it) {
        ProfileData record(it.key(), m_store);
        record.load();
        m_profileData.insert(it.key(), record);
    }

    connect(&m_reconnectTimer, &QTimer::timeout, this, &Cabinet::connectToServer);
    connect(&m_activityTimer, &QTimer::timeout, this, &Cabinet::updateProfileActivity);
    QTimer::singleShot(0, this, &Cabinet::init);
}

Cabinet::~Cabinet()
{
    delete m_store;
}

void Cabinet::init()
{
    selectProfile(ProfileData::storedNumber(m_store->get("profile")));
    systemInfo();
    categories();
    invalidateSettings();
}

QString Cabinet::agentName() const
{
    return ServiceSettings().agentName();
}

void Cabinet::invalidateSettings()
{
    if (!m_user.isEmpty() && !m_password.isEmpty()) {
        for (ProfileData &record : m_profileData)
            record.resetVersions();
        profiles();
        userInfo();
        return;
    }
    clear();
    m_lastError = Error(Error::AuthenticationFailed, QString());
    Q_EMIT error();
}

bool Cabinet::holdsCredentials(const QString &user, const QString &password) const
{
    return user == m_user && password == m_password && m_state == Connected;
}

bool Cabinet::setCredentials(const QString &user, const QString &password)
{
    m_activityTimer.stop();
    if (holdsCredentials(user, password))
        return false;

    ServiceSettings().setStoredCredentials(protectData(user.toUtf8(), QStringLiteral("Velmor user")),
        protectData(password.toUtf8(), QStringLiteral("Velmor password")));

    // The account already held signs in again: what is known of it, and the filtering that runs on it, stays
    // while the account service is asked again.
    if (m_credentialsAccepted && user == m_user && !password.isEmpty()) {
        if (password != m_password) {
            m_password = password;
            m_store->setKey(user, password);
            saveAll();
        }
        // The outcome to wait for is this attempt's, not the failure that came before it.
        m_lastError = Error();
        connectToServer();
        Q_EMIT credentialsUpdated();
        return true;
    }
    const bool sameAccount = user == m_user;
    m_credentialsAccepted = false;

    for (ProfileData &record : m_profileData)
        record.dropRequests();
    const bool hadCurrentProfile = !m_currentProfile.isNull();
    clear();
    if (!sameAccount)
        m_chosenProfileId = 0;
    m_user = user;
    m_password = password;
    m_store->setKey(user, password);
    updateCurrentProfile();
    // clear() dropped the current profile without a word; its receivers still have to learn that it is gone.
    if (hadCurrentProfile)
        Q_EMIT currentProfileChanged();
    connectToServer();
    Q_EMIT credentialsUpdated();
    return true;
}

void Cabinet::clear()
{
    if (m_selectedProfile)
        m_chosenProfileId = m_selectedProfile->id;
    m_store->clear();
    m_userInfo = CabinetUserInfo();
    m_profiles.clear();
    m_selectedProfile.reset();
    m_currentProfile.reset();
    m_profileData.clear();
    m_lastError = Error();
    m_ip = QHostAddress();
    // What the desktops asked of the account that went is not asked of the next one.
    for (ReadShare &share : m_readShares)
        share.queue.clear();
    dropIdleReadShares();
}

void Cabinet::saveAll()
{
    m_store->clear();
    saveProfiles();
    m_store->put("userinfo", m_userInfo.toVariant());
    for (const ProfileData &record : std::as_const(m_profileData))
        record.save();
}

void Cabinet::setState(int state)
{
    if (state == m_state)
        return;
    m_state = state;
    if (state == Connected) {
        m_credentialsAccepted = true;
        m_reconnectTimer.stop();
        m_reconnectDelay = firstReconnectDelay;
    }
    Q_EMIT stateChanged();
}

void Cabinet::setError(const Error &failure)
{
    m_lastError = Error(failure.code(), failure.message());
    Q_EMIT error();
    if (!isWaitingToReconnect()) {
        m_reconnectTimer.start(int(m_reconnectDelay) * 1000);
        m_reconnectDelay
            = m_reconnectDelay <= longestReconnectDelay / 2 ? quint16(m_reconnectDelay * 2) : longestReconnectDelay;
    }
    setState(Disconnected);
}

void Cabinet::setPendingChanges(int count)
{
    if (count == m_pendingChanges)
        return;
    m_pendingChanges = count;
    Q_EMIT pendingChangesChanged();
}

void Cabinet::refresh(qint64 user, AccountRead read, quint32 profileId, CabinetDomain::Type type)
{
    const QueuedRead asked { readKey(read, profileId, type), read, profileId, type, ++m_readOrder };
    if (isReadUnderWay(asked))
        return;
    ReadShare &share = readShare(user, readClock());
    for (const QueuedRead &waiting : std::as_const(share.queue)) {
        if (waiting.key == asked.key)
            return;
    }
    if (share.queue.isEmpty() && mayStartRead(user, share)) {
        startRead(user, asked);
        return;
    }
    // The newest asks are what the user's windows show now.
    if (share.queue.size() >= queuedReadsPerUser)
        share.queue.removeFirst();
    share.queue.append(asked);
    startQueuedReads();
}

bool Cabinet::isReadOwner(qint64 user) const
{
    return user == 0 || user == qint64(::geteuid()) || (m_sessionUser >= 0 && user == m_sessionUser);
}

int Cabinet::queuedReads() const
{
    int count = 0;
    for (const ReadShare &share : m_readShares)
        count += int(share.queue.size());
    return count;
}

bool Cabinet::isFetchUnderWay(AccountRead read, quint32 profileId, CabinetDomain::Type type)
{
    ProfileData *record = profileData(profileId);
    if (!record)
        return false;
    switch (read) {
    case UserFilterRead:
        return !record->filterRequest.request.isNull();
    case DomainsRead: {
        const ProfileData::ListParts part = record->parts(type);
        return part.request && !part.request->request.isNull();
    }
    case ScheduleRead:
        return !record->scheduleRequest.request.isNull();
    default:
        return false;
    }
}

bool Cabinet::isReadUnderWay(const QueuedRead &read)
{
    const auto found = m_desktopReads.constFind(read.key);
    if (found != m_desktopReads.constEnd() && found->request)
        return true;
    return isFetchUnderWay(read.read, read.profileId, read.type);
}

Cabinet::ReadShare &Cabinet::readShare(qint64 user, qint64 now)
{
    auto found = m_readShares.find(user);
    if (found == m_readShares.end())
        found = m_readShares.insert(user, { 0, readBurst, now, {} });
    ReadShare &share = found.value();
    const qint64 gained = qMax<qint64>(0, now - share.refilledMs) / readRefillMs;
    share.budget = qMin(readBurst, share.budget + gained);
    share.refilledMs = share.budget == readBurst ? now : share.refilledMs + gained * readRefillMs;
    return share;
}

bool Cabinet::mayStartRead(qint64 user, const ReadShare &share) const
{
    if (share.underWay >= readsUnderWayPerUser || share.budget == 0 || m_desktopReads.size() >= desktopReadsUnderWay)
        return false;
    if (isReadOwner(user))
        return true;
    int others = 0;
    for (const DesktopRead &read : m_desktopReads) {
        if (!isReadOwner(read.user))
            ++others;
    }
    return others < desktopReadsUnderWay - ownersReadPlaces;
}

void Cabinet::startRead(qint64 user, const QueuedRead &read)
{
    CabinetRequest *request = nullptr;
    switch (read.read) {
    case CategoriesRead:
        request = categories();
        break;
    case UserFilterRead:
        request = userFilter(read.profileId);
        break;
    case DomainsRead:
        request = domains(read.profileId, read.type);
        break;
    case ScheduleRead:
        request = schedule(read.profileId);
        break;
    case ProfilesRead:
        request = profiles();
        break;
    case UserInfoRead:
        request = userInfo();
        break;
    }
    // An operation that had nothing to ask has nothing on its way.
    if (!request)
        return;
    ReadShare &share = m_readShares[user];
    --share.budget;
    ++share.underWay;
    const QString key = read.key;
    m_desktopReads.insert(key, { user, request });
    // What waits starts on the next turn: a read ends while the engine hands out answers, or, released unfinished,
    // while the account client is being taken apart.
    const auto end = [this, key, request] {
        endDesktopRead(key, request);
        if (queuedReads() > 0)
            m_readTimer.start(0);
    };
    connect(request, &Request::finished, this, end);
    connect(request, &QObject::destroyed, this, end);
}

void Cabinet::startQueuedReads()
{
    const qint64 now = readClock();
    qint64 nextRefill = -1;
    for (;;) {
        qint64 next = -1;
        for (auto it = m_readShares.begin(); it != m_readShares.end(); ++it) {
            if (it->queue.isEmpty())
                continue;
            ReadShare &share = readShare(it.key(), now);
            if (!mayStartRead(it.key(), share)) {
                if (share.budget == 0) {
                    const qint64 wait = qMax<qint64>(1, share.refilledMs + readRefillMs - now);
                    nextRefill = nextRefill < 0 ? wait : qMin(nextRefill, wait);
                }
                continue;
            }
            if (next >= 0) {
                const ReadShare &best = m_readShares[next];
                const auto rank = [this](qint64 user, const ReadShare &held) {
                    return std::make_tuple(!isReadOwner(user), held.underWay, held.queue.constFirst().order);
                };
                if (rank(next, best) <= rank(it.key(), share))
                    continue;
            }
            next = it.key();
        }
        if (next < 0)
            break;
        const QueuedRead read = m_readShares[next].queue.takeFirst();
        // A read that another user's ask, or the account client itself, started meanwhile brings the same answer.
        if (!isReadUnderWay(read))
            startRead(next, read);
    }
    dropIdleReadShares();
    if (nextRefill >= 0)
        m_readTimer.start(int(qMin<qint64>(nextRefill, readRefillMs)));
}

void Cabinet::endDesktopRead(const QString &key, const QObject *request)
{
    const auto found = m_desktopReads.find(key);
    // The entry may already be another read's: this one ended before, by its finish or its release.
    if (found == m_desktopReads.end() || (found->request && found->request != request))
        return;
    const qint64 user = found->user;
    m_desktopReads.erase(found);
    const auto share = m_readShares.find(user);
    if (share != m_readShares.end())
        --share->underWay;
    dropIdleReadShares();
}

void Cabinet::dropIdleReadShares()
{
    const qint64 now = readClock();
    // A user's share is kept only while it limits him; a full budget with nothing on its way or waiting is the
    // default.
    for (auto it = m_readShares.begin(); it != m_readShares.end();) {
        const ReadShare &share = readShare(it.key(), now);
        if (share.underWay <= 0 && share.queue.isEmpty() && share.budget == readBurst)
            it = m_readShares.erase(it);
        else
            ++it;
    }
}

} // namespace Velmor
