/*
 * Sends the service's state to the desktop connections: a full snapshot when a connection is
 * accepted, then one push for each change that the account client, the network configuration or
 * identification reports. Pushes go through notifyAll, which serializes the JSON-RPC text once and
 * hands it to each connection with a kind key, so that a newer push about the same subject can
 * replace an older one still waiting. Identification status is queued instead of sent:
 * queueIdentification fills identificationQueue and sendToAll, and sendIdentificationTimeout reads
 * them to send one result per batch. Profile tokens are zeroed on copies before any profile leaves
 * the service.
 */
#include "server.h"
#include "server_p.h"

#include "identification.h"
#include "ipcrequesthandler.h"
#include "ipcserver.h"

#include "base/servicesettings.h"
#include "cabinet/cabinet.h"

#include "velmorwire/cabinetprofile.h"
#include "velmorwire/ipcconnection.h"
#include "velmorwire/jsonrpc.h"
#include "velmorwire/methodnames.h"
#include "velmorwire/network.h"

namespace Velmor {

namespace {

// The wire writes a null QString as null, which a text parameter of the desktop's slot does not take.
QString text(const QString &value)
{
    // Only a null string is replaced, by an empty non-null one, so it goes on the wire as ""
    // instead of null. Any non-null value, empty or not, passes unchanged.
    return value.isNull() ? QString(QLatin1String("")) : value;
}

// How many leading parameters name what a push is about: a newer push about the same replaces an older one that a
// slow link has not taken yet, while pushes about other profiles, lists or networks keep their place.
int subjectParameters(const char *method)
{
    // A setDomains push carries the profile id and the list type first, so both name its subject:
    // a push for profile 7, type 1 replaces only another for profile 7, type 1.
    if (qstrcmp(method, ServicePush::setDomains) == 0)
        return 2;
    // These carry one id first: the profile id for the first two, the network id for
    // setNetworkProtection.
    if (qstrcmp(method, ServicePush::setUserFilter) == 0
        || qstrcmp(method, ServicePush::setProfileScheduleActivity) == 0
        || qstrcmp(method, ServicePush::setNetworkProtection) == 0)
        return 1;
    // With no subject parameters, the method name alone is the kind, as for setProfiles or
    // setNetworks.
    return 0;
}

QString pushKind(const char *method, const QVariantList &params)
{
    QString kind = QString::fromLatin1(method);
    // Each subject parameter is appended after a newline, so setDomains with {7, 1, list} gives
    // the method name followed by "\n7\n1". The size check keeps a push with fewer parameters than
    // expected from reading past the list.
    for (int i = 0; i < subjectParameters(method) && i < params.size(); ++i)
        kind += QLatin1Char('\n') + params.at(i).toString();
    return kind;
}

} // namespace

void Server::notifyAll(const char *method, const QVariantList &params, const QList<IpcConnection *> &except)
{
    const QList<IpcConnection *> connections = d->ipcServer->connections();
    // Made once: a 10,000-entry list would otherwise be written out again for every desktop.
    QString text;
    const QString kind = pushKind(method, params);
    for (IpcConnection *connection : connections) {
        if (except.contains(connection))
            continue;
        // The text stays null until some connection takes it, so a push with no connections, or
        // with every connection excepted, is never serialized.
        if (text.isNull())
            text = JsonRPC::notificationText(method, params);
        connection->pushText(kind, method, text);
    }
}

QVariant ServerPrivate::profileForLink(const CabinetProfile &profile)
{
    // The copy is changed, so the profile the caller passed keeps its token.
    CabinetProfile shown = profile;
    shown.token = 0;
    return shown.toVariant();
}

QVariant ServerPrivate::profilesForLink(const CabinetProfiles &profiles)
{
    CabinetProfiles shown;
    // The map holds shared pointers, so each profile is copied into a new one: zeroing through the
    // originals would clear the tokens in the cabinet's own profiles. Null entries are dropped.
    for (auto it = profiles.cbegin(); it != profiles.cend(); ++it) {
        if (it.value())
            shown.insert(it.key(), QSharedPointer<CabinetProfile>::create(*it.value()));
    }
    // std::as_const keeps the range-for from detaching the implicitly shared map.
    for (const QSharedPointer<CabinetProfile> &profile : std::as_const(shown))
        profile->token = 0;
    return shown.toVariant();
}

void ServerPrivate::pushInitialState(IpcConnection *connection)
{
    QString localProxy;
    bool locked = true;
    {
        const ServiceSettings settings;
        localProxy = settings.localProxyAddressText();
        locked = settings.settingsProtected();
    }
    // Run through text(), so an unset local proxy address reaches the desktop as an empty string
    // under the settings' own key.
    connection->notify(
        ServicePush::setSettings, { QVariantMap { { ServiceSettings::localProxyAddressKey(), text(localProxy) } } });
    NetworksInfo networks;
    networksInfo(networks);
    // networksInfo puts the network of the default route first when it is in the list.
    connection->notify(ServicePush::setNetworks, { networks.toVariant() });
    // While the settings are protected the password stays in the service: whoever may unlock knows it already.
    // The password stays in the service: any local process may connect, and the desktop never sends it back.
    connection->notify(ServicePush::setCredentials, { text(cabinet->user()), text(QString()) });
    // This is only whether the settings are protected. The connection's own lock was decided in
    // ipc_newConnection by isLockedForNewConnection, which also needs held credentials.
    connection->notify(ServicePush::setSettingsLocked, { locked });
    connection->notify(ServicePush::setGlobalFiltering, { globalFiltering });
    connection->notify(ServicePush::setSystemInfo, { cabinet->cachedSystemInfo().toVariant() });
    connection->notify(ServicePush::setCategories, { cabinet->cachedCategories().toVariant() });
    connection->notify(ServicePush::setUserInfo, { cabinet->cachedUserInfo().toVariant() });
    // 0 when no profile is selected, and that 0 then goes to both the profiles push and
    // isProfileActive.
    const quint32 selected = selectedProfileId();
    connection->notify(ServicePush::setProfiles, { profilesForLink(cabinet->cachedProfiles()), selected });
    connection->notify(ServicePush::setProfileScheduleActivity, { selected, cabinet->isProfileActive(selected) });
    connection->notify(ServicePush::setPendingChanges, { cabinet->pendingChanges() });
    // Identification goes last and is queued for later, after all the state above.
    queueIdentification(connection);
}

void ServerPrivate::queueIdentification(IpcConnection *connection)
{
    // When no send is pending, this call starts a new batch. The leftover queue is dropped, and
    // sendToAll is set from whether a connection was given.
    if (!identificationTimer.isActive()) {
        identificationQueue.clear();
        sendToAll = !connection;
        identificationTimer.start();
        if (!sendToAll)
            identificationQueue.append(connection);
        return;
    }
    // Once a batch is for every connection, later requests add nothing.
    if (sendToAll)
        return;
    // A request for all turns a batch for some connections into one for all. The queued entries
    // are then passed over by the sender.
    if (!connection) {
        sendToAll = true;
        return;
    }
    // Each connection is queued at most once per batch. Calls with A, then A, then B send once to
    // A and once to B. A call without a connection anywhere in between sends to all.
    if (!identificationQueue.contains(connection))
        identificationQueue.append(connection);
}

void Server::sendIdentificationTimeout()
{
    // QPointers, so a queued connection destroyed before the send is skipped below.
    QList<QPointer<IpcConnection>> targets;
    if (d->sendToAll) {
        const QList<IpcConnection *> connections = d->ipcServer->connections();
        for (IpcConnection *connection : connections)
            targets.append(connection);
    } else {
        targets = d->identificationQueue;
    }
    // The queue is emptied before sending. sendToAll is left as it is until the first
    // queueIdentification of the next batch sets it again.
    d->identificationQueue.clear();

    const Identification *identification = d->identification;
    const int type = identification->type();
    QVariantList params;
    const char *method = nullptr;
    // A refused stored pair is reported as an error even while identification succeeds, so the
    // desktops see the refusal while filtering goes on.
    if (isIdentified() && !d->isStoredPairRefused()) {
        method = ServicePush::setIdentification;
        // Token identification names the selected profile by id, never by token. Other types name
        // the account's IP, or send an empty string when it has none.
        if (type == Identification::TokenType)
            params = { type, d->selectedProfileId() };
        else
            params = { type, text(d->cabinet->ip().isNull() ? QString() : d->cabinet->ip().toString()) };
    } else {
        Error failure = identification->lastError();
        // While identification waits for its proxy, the message says so and gives the retry
        // period: proxyRetryMs 5000 reads as "every 5 s".
        if (identification->isWaitingForProxy()) {
            failure = Error(failure.code(),
                failure.message()
                    + QStringLiteral("; DNS goes to the filtering resolver without the profile's token, and the proxy "
                                     "is tried again every %1 s")
                          .arg(ServerPrivate::proxyRetryMs / 1000));
        }
        // When identification has no error, the account client's last error is used instead.
        if (failure.isSuccess())
            failure = d->cabinet->lastError();
        // An authentication failure while credentials are held is reported in the stored pair's
        // own wording.
        if (d->isStoredPairRefused() || (failure.code() == Error::AuthenticationFailed && d->holdsCredentials()))
            failure = d->storedPairRefusal();
        if (!failure.isSuccess()) {
            method = ServicePush::setIdentificationError;
            params = { type, failure.toVariant() };
        }
    }
    // When there is neither success nor any error to report, this batch's targets get no push.
    if (!method)
        return;
    for (const QPointer<IpcConnection> &connection : std::as_const(targets)) {
        if (connection)
            connection->notify(method, params);
    }
}

void Server::ipc_newConnection(IpcConnection *connection)
{
    // The lock is decided once, when the connection is accepted. The IPC server supplies the
    // connection's owner.
    auto *handler
        = new IPCRequestHandler(d, connection, d->isLockedForNewConnection(), d->ipcServer->owner(connection));
    connection->setJsonRPCHandler(handler);
    d->pushInitialState(connection);
}

void Server::backend_configurationChanged()
{
    NetworksInfo networks;
    d->networksInfo(networks);
    notifyAll(ServicePush::setNetworks, { networks.toVariant() });
    // A network change prompts a disconnected account client that holds a user name to connect
    // again.
    if (d->cabinet->state() == Cabinet::Disconnected && !d->cabinet->user().isEmpty())
        d->cabinet->connectToServer();
}

void Server::backend_protectionChanged(const QString &id, bool state)
{
    notifyAll(ServicePush::setNetworkProtection, { id, state });
}

void Server::identification_typeChanged()
{
    d->queueIdentification();
    // A new type can change activeProxyAddress, so the desktops and whatever follows
    // activeProxyChanged are both told.
    Q_EMIT activeProxyChanged();
}

void Server::identification_stateChanged()
{
    const int state = d->identification->state();
    // Only Stopped and Running are reported. Any other state is passed over.
    if (state != Identification::Stopped && state != Identification::Running)
        return;
    d->queueIdentification();
    Q_EMIT activeProxyChanged();
}

void Server::identification_error()
{
    // Only a failure to take the proxy's address starts retries. Other errors wait for the next
    // state change.
    if (!d->identification->isWaitingForProxy())
        return;
    // A retry that fails again changes nothing the desktops or the networks were told.
    if (d->proxyRetry.isActive())
        return;
    // The first such failure starts the retries and tells both the desktops and the networks.
    d->proxyRetry.start();
    d->queueIdentification();
    Q_EMIT activeProxyChanged();
}

void Server::proxyRetry_timeout()
{
    if (d->identification->isWaitingForProxy())
        d->identification->retryActivation();
    // Checked again after the retry: the timer stops once the proxy has its address, or once
    // identification no longer waits for another reason.
    if (!d->identification->isWaitingForProxy())
        d->proxyRetry.stop();
}

void Server::cabinet_systemInfoChanged()
{
    notifyAll(ServicePush::setSystemInfo, { d->cabinet->cachedSystemInfo().toVariant() });
}

void Server::cabinet_categoriesChanged()
{
    notifyAll(ServicePush::setCategories, { d->cabinet->cachedCategories().toVariant() });
}

void Server::cabinet_userInfoChanged()
{
    const CabinetUserInfo &info = d->cabinet->cachedUserInfo();
    // User info without a plan code is not pushed, and the desktops keep what they had.
    if (info.planCode.isEmpty())
        return;
    notifyAll(ServicePush::setUserInfo, { info.toVariant() });
}

void Server::cabinet_profilesChanged()
{
    notifyAll(ServicePush::setProfiles,
        { ServerPrivate::profilesForLink(d->cabinet->cachedProfiles()), d->selectedProfileId() });
}

void Server::cabinet_selectedProfileChanged()
{
    notifyAll(ServicePush::setSelectedProfile, { d->selectedProfileId() });
    // Token identification reports the selected profile's id, so the identification notice is sent
    // again.
    d->queueIdentification();
}

void Server::cabinet_profileActivityChanged(quint32 profileId, bool active)
{
    notifyAll(ServicePush::setProfileScheduleActivity, { profileId, active });
}

void Server::cabinet_userFilterChanged(quint32 profileId)
{
    notifyAll(ServicePush::setUserFilter, { profileId, d->cabinet->cachedUserFilter(profileId).toVariant() });
}

void Server::cabinet_domainsChanged(quint32 profileId, int type)
{
    // The list type arrives as an int and is converted only for the cache lookup. The push carries
    // the int as it came.
    const auto listType = CabinetDomain::Type(type);
    notifyAll(ServicePush::setDomains, { profileId, type, d->cabinet->cachedDomains(profileId, listType).toVariant() });
}

void Server::cabinet_pendingChangesChanged()
{
    notifyAll(ServicePush::setPendingChanges, { d->cabinet->pendingChanges() });
}

void Server::cabinet_error() { }

void Server::cabinet_stateChanged() { }

} // namespace Velmor
