#ifndef VELMOR_CABINET_H
#define VELMOR_CABINET_H

#include "cabinetprofiledata.h"
#include "cabinetrequest.h"

#include "velmorwire/cabinetcategory.h"
#include "velmorwire/cabinetdomain.h"
#include "velmorwire/cabinetprofile.h"
#include "velmorwire/cabinetschedule.h"
#include "velmorwire/cabinetsysteminfo.h"
#include "velmorwire/cabinetuserfilter.h"
#include "velmorwire/cabinetuserinfo.h"
#include "velmorwire/error.h"

#include <QHash>
#include <QHostAddress>
#include <QObject>
#include <QPointer>
#include <QSharedPointer>
#include <QTimer>

namespace Velmor {

class JsonCache;

// The service's client of the user's account: the connection state and its reconnect back-off, the account's
// credentials, and everything the service knows of the account, kept in memory and in an encrypted cache
// between runs. The account operations are carried out by the one implementation, LegacyHttpCabinet.
class Cabinet : public QObject
{
    Q_OBJECT

public:
    using ProfileData = Velmor::CabinetProfileData;

    enum State { Disconnected = 0, Connecting = 1, Connected = 2 };
    // The parts of the account a desktop reads, and asks to have fetched again.
    enum AccountRead { CategoriesRead, UserFilterRead, DomainsRead, ScheduleRead, ProfilesRead, UserInfoRead };

    explicit Cabinet(QObject *parent = nullptr);
    ~Cabinet() override;

    // New credentials: stored protected, the old account's data dropped and the link started afresh; the account
    // already held keeps its data and its chosen profile, and only reconnects. False, with nothing changed but the
    // activity timer stopped, when they are the held ones and the link is up.
    virtual bool setCredentials(const QString &user, const QString &password);
    virtual void systemInfo() = 0;
    virtual Velmor::CabinetFunction<Velmor::CabinetUserInfo> *userInfo() = 0;
    virtual Velmor::CabinetFunction<Velmor::CabinetProfiles> *profiles() = 0;
    virtual Velmor::CabinetRequest *registerUser(const QString &user, const QString &password) = 0;
    virtual Velmor::CabinetRequest *testAuth(const QString &user, const QString &password) = 0;
    virtual void myIp(QObject *receiver, const char *slot) = 0;
    virtual Velmor::CabinetFunction<Velmor::CabinetCategories> *categories() = 0;
    virtual Velmor::CabinetUserFilterRequest *userFilter(quint32 profileId) = 0;
    virtual Velmor::CabinetDomainsRequest *domains(quint32 profileId, Velmor::CabinetDomain::Type type) = 0;
    virtual void setFilterCat(quint32 profileId, quint32 categoryId, bool blocked) = 0;
    virtual void clearDomains(quint32 profileId, Velmor::CabinetDomain::Type type) = 0;
    virtual Velmor::CabinetDomainAddRequest *addDomain(
        quint32 profileId, Velmor::CabinetDomain::Type type, const QString &domain, const QHostAddress &address)
        = 0;
    virtual void removeDomain(quint32 profileId, Velmor::CabinetDomain::Type type, quint32 domainId) = 0;
    virtual Velmor::CabinetFunction<Velmor::CabinetProfile> *addProfile(const QString &name) = 0;
    virtual void removeProfile(quint32 profileId) = 0;
    virtual Velmor::CabinetScheduleRequest *schedule(quint32 profileId) = 0;
    virtual void setScheduleEnabled(quint32 profileId, bool enabled) = 0;
    virtual void setSchedule(quint32 profileId, const Velmor::CabinetSchedule &schedule) = 0;
    virtual void setWhiteListOnly(quint32 profileId, bool enabled) = 0;
    virtual void setSafeSearchEnabled(quint32 profileId, bool enabled) = 0;
    virtual Velmor::CabinetProfileActivityRequest *profileScheduleActivity(quint32 profileId) = 0;

    int state() const { return m_state; }
    // Credentials are held that the account service has not refused: kept from an earlier run, or taken by it in
    // this one. Other credentials must then pass a check before they replace these.
    bool isSignedIn() const { return m_credentialsAccepted && !m_user.isEmpty() && !m_password.isEmpty(); }
    const Velmor::Error &lastError() const { return m_lastError; }
    QString user() const { return m_user; }
    QString password() const { return m_password; }
    // The setting "dd-hostname", or "VelmorAgent" when it is missing or empty; read anew at every call.
    QString agentName() const;

    const Velmor::CabinetSystemInfo &cachedSystemInfo() const { return m_systemInfo; }
    const Velmor::CabinetCategories &cachedCategories() const { return m_categories; }
    const Velmor::CabinetUserInfo &cachedUserInfo() const { return m_userInfo; }
    const Velmor::CabinetProfiles &cachedProfiles() const { return m_profiles; }
    QSharedPointer<Velmor::CabinetProfile> selectedProfile() const { return m_selectedProfile; }
    QSharedPointer<Velmor::CabinetProfile> currentProfile() const { return m_currentProfile; }
    QHostAddress ip() const { return m_ip; }

    bool hasProfileData(quint32 profileId) const { return m_profileData.contains(profileId); }
    // Whether the profile applies now by its schedule, as last learnt; true when nothing is held for it.
    bool isProfileActive(quint32 profileId) const;
    Velmor::CabinetSchedule cachedSchedule(quint32 profileId) const;
    Velmor::CabinetUserFilter cachedUserFilter(quint32 profileId) const;
    Velmor::CabinetDomains cachedDomains(quint32 profileId, Velmor::CabinetDomain::Type type) const;
    QHostAddress aliasAddress(const QString &domain) const;
    bool isBlacklisted(const QString &domain) const;
    bool isWhitelisted(const QString &domain) const;
    bool filteredCategories(const Velmor::CabinetUserFilter &categories) const;

    // Selects a profile, or the default one for an id the account does not hold; true when the selection changed.
    bool selectProfile(quint32 profileId);
    // The profile chosen for this computer in an earlier run, for the account's next sign-in when its data is gone.
    void setChosenProfileId(quint32 profileId) { m_chosenProfileId = profileId; }
    // Makes sure the profile has a record and fetches its stale parts.
    void loadProfileData(quint32 profileId);
    void raiseProfileVersion(quint32 profileId, quint32 version);
    // Fetches a part of the account again on behalf of a local user's desktop, which is answered from what is held
    // and told of what the fetch brings. A read already on its way, or already waiting, is not asked twice. Beyond
    // the user's share (a few reads on their way and a steady rate) it waits in a short queue of his and starts when
    // the share frees, so one user's reads neither flood the account service nor hold up the owner's changes, and
    // a window that asks for all its parts at once gets them all. Other users together never take the places kept
    // for the owners' reads. The type is read for DomainsRead only.
    void refresh(qint64 user, AccountRead read, quint32 profileId = 0,
        Velmor::CabinetDomain::Type type = Velmor::CabinetDomain::White);
    // The owners of the computer, whose desktops' reads other users' reads never hold up: root, the service's own
    // user, and the session user, the local user whose desktop last showed the account's password (-1 for none).
    bool isReadOwner(qint64 user) const;
    qint64 sessionUser() const { return m_sessionUser; }
    void setSessionUser(qint64 user) { m_sessionUser = user; }
    // Desktop reads waiting for their user's share, of every user.
    int queuedReads() const;

    using Clock = qint64 (*)();
    // The time source of the read shares' rate; replaceable so a test can move it instead of waiting.
    Clock readClock;

    // The account's changes that could not be delivered yet, or were made while the account service could not be
    // reached: kept, and sent once it answers again.
    int pendingChanges() const { return m_pendingChanges; }

    // The timers, for those who must see when the next attempt or activity check is due.
    const QTimer &reconnectTimer() const { return m_reconnectTimer; }
    const QTimer &activityTimer() const { return m_activityTimer; }
    quint16 reconnectDelay() const { return m_reconnectDelay; }

public Q_SLOTS:
    virtual void connectToServer() = 0;
    // Null, and nothing sent, when no profile is selected.
    virtual Velmor::CabinetFunction<QHostAddress> *updateIP() = 0;
    void invalidateSettings();

Q_SIGNALS:
    void error();
    void systemInfoChanged();
    void categoriesChanged();
    void stateChanged();
    void credentialsUpdated();
    void selectedProfileChanged();
    void currentProfileChanged();
    void userInfoChanged();
    void profilesChanged();
    void domainsChanged(quint32 profileId, int type);
    void userFilterChanged(quint32 profileId);
    void profileActivityChanged(quint32 profileId, bool active);
    void ipChanged();
    void pendingChangesChanged();

protected:
    void setState(int state);
    // They are the held ones and the link is up: setCredentials() changes nothing.
    bool holdsCredentials(const QString &user, const QString &password) const;
    // Holds the error, reports it and retries later with back-off: one step of it per attempt to reconnect, so what
    // else fails while the next attempt is awaited leaves the delay as it is.
    void setError(const Velmor::Error &error);
    // The account service could not be reached, and the next attempt is awaited; a read sent meanwhile leaves it so.
    bool isWaitingToReconnect() const { return m_reconnectTimer.isActive(); }
    void setPendingChanges(int count);
    // Forgets everything that belongs to the account but the profile chosen for this computer; emits nothing.
    void clear();
    // Writes everything held again, under the store's current key.
    void saveAll();
    void saveProfiles();
    void setUserInfo(const Velmor::CabinetUserInfo &info);
    void updateCurrentProfile();
    void applySelectedProfile();
    ProfileData *profileData(quint32 profileId);
    // Drops a profile and its record, selects again by the selected id and saves the list.
    void dropProfile(quint32 profileId);

protected Q_SLOTS:
    void updateProfileActivity();
    void request_systemInfoFinished();
    void request_categoriesFinished();
    void request_updateNicFinished();
    void request_userInfoFinished();
    void request_profilesFinished();
    void request_profileAddFinished();
    void request_domainsFinished();
    void request_domainAddFinished();
    void request_profileActivityFinished();
    void request_userFilterFinished();
    void request_profileScheduleFinished();

private Q_SLOTS:
    void init();

protected:
    int m_state;
    QString m_user;
    QString m_password;
    Velmor::JsonCache *m_store;
    QHostAddress m_ip;
    Velmor::Error m_lastError;
    Velmor::CabinetSystemInfo m_systemInfo;
    Velmor::CabinetCategories m_categories;
    Velmor::CabinetUserInfo m_userInfo;
    Velmor::CabinetProfiles m_profiles;
    QSharedPointer<Velmor::CabinetProfile> m_selectedProfile;
    QSharedPointer<Velmor::CabinetProfile> m_currentProfile;
    QHash<quint32, ProfileData> m_profileData;
    QTimer m_activityTimer;
    quint16 m_reconnectDelay;
    QTimer m_reconnectTimer;
    bool m_credentialsAccepted;
    // The profile chosen for this computer when the account's data went with a refusal: the same account signing
    // in again gets it back.
    quint32 m_chosenProfileId;

private:
    Q_DISABLE_COPY(Cabinet)

    // A desktop's read on its way, and the local user it was started for.
    struct DesktopRead
    {
        qint64 user = 0;
        QPointer<Velmor::CabinetRequest> request;
    };
    // A desktop's read that waits for its user's share; order is its place among every user's waiting reads.
    struct QueuedRead
    {
        QString key;
        AccountRead read = CategoriesRead;
        quint32 profileId = 0;
        Velmor::CabinetDomain::Type type = Velmor::CabinetDomain::White;
        quint64 order = 0;
    };
    // What a local user's desktop reads may start: a few at a time, from a budget that refills with time; what is
    // past it waits, oldest first.
    struct ReadShare
    {
        int underWay = 0;
        qint64 budget = 0;
        qint64 refilledMs = 0;
        QList<QueuedRead> queue;
    };
    bool isFetchUnderWay(AccountRead read, quint32 profileId, Velmor::CabinetDomain::Type type);
    bool isReadUnderWay(const QueuedRead &read);
    // The user's share, its budget refilled up to now.
    ReadShare &readShare(qint64 user, qint64 now);
    bool mayStartRead(qint64 user, const ReadShare &share) const;
    void startRead(qint64 user, const QueuedRead &read);
    // Starts what waits as far as the shares let it, the owners' first, then the users who hold the fewest places,
    // and arms the timer for a budget that refills.
    void startQueuedReads();
    void endDesktopRead(const QString &key, const QObject *request);
    void dropIdleReadShares();

    QHash<QString, DesktopRead> m_desktopReads;
    QHash<qint64, ReadShare> m_readShares;
    QTimer m_readTimer;
    quint64 m_readOrder;
    qint64 m_sessionUser;
    int m_pendingChanges;
};

} // namespace Velmor

#endif // VELMOR_CABINET_H
