#ifndef VELMOR_LEGACYHTTPCABINET_H
#define VELMOR_LEGACYHTTPCABINET_H

#include "cabinet.h"

#include <QHash>
#include <QList>
#include <QPointer>
#include <QSslError>
#include <QTimer>

#include <optional>

class QAuthenticator;
class QNetworkAccessManager;
class QNetworkReply;

namespace Velmor {

class JsonRPC;
class JsonRPCCall;
class LegacyCabinetHttpRequest;
class LegacyCabinetTestAuthRequest;

// The account client over JSON-RPC 2.0 and HTTPS: everything queued in one turn of the event loop goes to the
// account service in one POST to "<www>/api/json", and the reply answers the calls it carried.
class LegacyHttpCabinet : public Velmor::Cabinet
{
    Q_OBJECT

public:
    // Milliseconds on a clock that system time changes do not move.
    using Clock = qint64 (*)();

    explicit LegacyHttpCabinet(QObject *parent = nullptr);
    ~LegacyHttpCabinet() override;

    // The time source of the pace of reconnection attempts; replaceable so it can be driven without waiting.
    void setClock(Clock clock) { m_clock = clock; }

    bool setCredentials(const QString &user, const QString &password) override;
    void systemInfo() override;
    Velmor::CabinetFunction<Velmor::CabinetUserInfo> *userInfo() override;
    Velmor::CabinetFunction<Velmor::CabinetProfiles> *profiles() override;
    Velmor::CabinetRequest *registerUser(const QString &user, const QString &password) override;
    Velmor::CabinetRequest *testAuth(const QString &user, const QString &password) override;
    void myIp(QObject *receiver, const char *slot) override;
    Velmor::CabinetFunction<Velmor::CabinetCategories> *categories() override;
    Velmor::CabinetUserFilterRequest *userFilter(quint32 profileId) override;
    Velmor::CabinetDomainsRequest *domains(quint32 profileId, Velmor::CabinetDomain::Type type) override;
    void setFilterCat(quint32 profileId, quint32 categoryId, bool blocked) override;
    void clearDomains(quint32 profileId, Velmor::CabinetDomain::Type type) override;
    Velmor::CabinetDomainAddRequest *addDomain(quint32 profileId, Velmor::CabinetDomain::Type type,
        const QString &domain, const QHostAddress &address) override;
    void removeDomain(quint32 profileId, Velmor::CabinetDomain::Type type, quint32 domainId) override;
    Velmor::CabinetFunction<Velmor::CabinetProfile> *addProfile(const QString &name) override;
    void removeProfile(quint32 profileId) override;
    Velmor::CabinetScheduleRequest *schedule(quint32 profileId) override;
    void setScheduleEnabled(quint32 profileId, bool enabled) override;
    void setSchedule(quint32 profileId, const Velmor::CabinetSchedule &schedule) override;
    void setWhiteListOnly(quint32 profileId, bool enabled) override;
    void setSafeSearchEnabled(quint32 profileId, bool enabled) override;
    Velmor::CabinetProfileActivityRequest *profileScheduleActivity(quint32 profileId) override;

public Q_SLOTS:
    void connectToServer() override;
    Velmor::CabinetFunction<QHostAddress> *updateIP() override;

private Q_SLOTS:
    void nam_authenticationRequired(QNetworkReply *reply, QAuthenticator *authenticator);
    void nam_sslErrors(QNetworkReply *reply, const QList<QSslError> &errors);
    void jsonrpc_outgoingReady();
    void httpRequestFinished();
    void sendNextPasswordCheck();
    void passwordCheckFinished();

protected:
    // Brings a change's attempt to reconnect that the pace put off: due once 30 s have passed since the last one.
    QTimer m_changeAttemptTimer;

private:
    Q_DISABLE_COPY(LegacyHttpCabinet)

    void createNetworkManager();
    // Ends every POST still in flight without letting its outcome reach the state, the error or the back-off.
    void abortRequests();
    // A refused authentication, however the POST came to end with it.
    void authenticationFailed();
    // Queues the call and ties the request to it: the request finishes from the call's answer and reaches the
    // slot given, and both are released once the request's receivers have run.
    template<typename RequestType>
    RequestType *send(
        const char *method, const QVariantList &params, RequestType *request, void (Cabinet::*finished)());
    void notify(const char *method, const QVariantList &params);
    // Queues again every change the account service has not taken, ahead of anything newer, so that it sees them
    // in the order they were made.
    void resendChanges();

    struct PasswordCheck
    {
        QString user;
        QString password;
        QPointer<Velmor::LegacyCabinetTestAuthRequest> request;
    };

    // A change of the account's settings (a notification: nothing answers it) as it was sent. Kept: it waited for
    // the account service at least once, by a failed POST or an outage known when it was made.
    struct Change
    {
        quint64 serial;
        QByteArray method;
        QVariantList params;
        bool kept;
    };
    // An entry added to a list while a clear of that list may still land after it, or may land again.
    struct Addition
    {
        quint64 serial;
        // Those of the addDomain call: profile id, list type, domain and the address where there is one.
        QVariantList params;
        // The id the account service gave it last; 0 until it answered.
        quint32 domainId;
        bool inFlight;
        // Its adding again found the account service away: it goes with the next POST.
        bool again;
    };
    // The newest change of a setting (of a list, for a clearing), and whether the account service took it.
    struct Latest
    {
        Change change;
        bool taken;
    };
    // Settles the changes of a POST that ended, taken or not. A change a newer one of the same setting replaced is
    // dropped; when the account service took the newer one first, the older may have landed after it, so the newer
    // goes again. A change left unsent is kept, and a clearing taken after additions to its list brings them back.
    void settleChanges(QList<Change> changes, bool taken);
    // While the account service is away, sends the kept changes as an attempt to reach it, or puts the attempt
    // off to the end of the pace's gap.
    void attemptWithChanges();
    // Takes back the changes of POSTs that were not answered.
    void keepUnsent(const QList<Change> &changes);
    // Keeps the change to be sent again, unless it waits already.
    void keepBack(const Change &change);
    // Adds again every entry of the cleared list that was added after the clearing and the account service took
    // before it: the entries keep their place after the clearing and take the ids given them anew.
    void addAgainAfter(const Change &clearing);
    void addAgain(Addition &addition);
    // Sends an addition again, its answer left to the caller.
    Velmor::CabinetDomainAddRequest *sendAddition(
        quint32 profileId, Velmor::CabinetDomain::Type type, const QVariantList &params);
    void trackAddition(Velmor::CabinetDomainAddRequest *request, const QVariantList &params);
    void forgetAddition(quint32 profileId, Velmor::CabinetDomain::Type type, quint32 domainId);
    // Forgets what no change still waiting can need: the changes and additions older than the oldest of them.
    void pruneHistory();
    // Every change not seen taken, kept in the store, so a restart during an outage loses none of them.
    void saveChanges();
    void loadChanges();
    void updatePendingChanges();

    // Changes the account service has not taken yet: kept, and sent again with the next POST, until one carrying
    // them is answered. Those queued for the next POST, and those of each POST under way.
    QList<Change> m_unsentChanges;
    QList<Change> m_queuedChanges;
    QHash<QObject *, QList<Change>> m_postedChanges;
    QHash<QByteArray, Latest> m_latestChanges;
    QList<Addition> m_additions;
    quint64 m_changeSerial = 0;
    Clock m_clock;
    // When the account service was last tried and found away, by a failed POST or a change made meanwhile.
    std::optional<qint64> m_lastAttempt;
    bool m_firstChallenge;
    QList<PasswordCheck> m_passwordChecks;
    QPointer<Velmor::LegacyCabinetTestAuthRequest> m_passwordCheckInFlight;
    QNetworkAccessManager *m_nam;
    Velmor::JsonRPC *m_jsonrpc;
    // Gives the heap that a large reply's parsing freed back to the system once the replies have quietened.
    QTimer m_trimTimer;
};

} // namespace Velmor

#endif // VELMOR_LEGACYHTTPCABINET_H
