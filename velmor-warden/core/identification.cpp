/*
 * Switches between two ways of telling the filtering service whose traffic it sees, by public IP
 * address or by profile token, through the states Stopped, NotReady, ChangePending and Running.
 * setType() brings a mode up at once when the account client already holds its data; otherwise the
 * mode waits for that data. The account client's signals all lead to checkFilterReady(), which
 * brings up a waiting mode once it is ready or takes a running mode down when it no longer is.
 * endActivity() runs before each change of mode, so one mode's proxy or timer never outlives it,
 * and setError() stops everything before it emits error().
 */
#include "identification.h"

#include "server_p.h"

#include "base/servicesettings.h"
#include "cabinet/cabinet.h"
#include "dns/dnsproxy.h"
#include "dns/httpserver.h"

namespace Velmor {

namespace {

// Read on every call, so a start picks up a setting written while the server was stopped.
int storedType()
{
    return ServiceSettings().tokensEnabled() ? Identification::TokenType : Identification::IpType;
}

} // namespace

// Starts Stopped with the stored mode as both current and pending; m_pendingType differs from
// m_type only while a change is pending. Every change to profiles, user filter, domains or the
// known address re-checks readiness.
Identification::Identification(ServerPrivate *server)
    : QObject(nullptr)
    , m_type(storedType())
    , m_pendingType(m_type)
    , m_state(Stopped)
    , m_error(0, QString())
    , m_server(server)
    , m_dnsProxy(new DNSProxy(server->server))
    , m_httpServer(new HttpServer(server->server))
    , m_activationFailed(false)
{
    m_ipTimer.setInterval(ipInterval);
    m_blockPageRetry.setSingleShot(true);
    connect(&m_blockPageRetry, &QTimer::timeout, this, &Identification::blockPageRetry_timeout);
    Cabinet *cabinet = server->cabinet;
    // Once activate() starts it in IP mode, the timer asks the account client for the address
    // every ipInterval ms, which is five minutes.
    connect(&m_ipTimer, &QTimer::timeout, cabinet, &Cabinet::updateIP);
    connect(cabinet, &Cabinet::error, this, &Identification::cabinet_error);
    connect(cabinet, &Cabinet::profilesChanged, this, &Identification::checkFilterReady);
    connect(cabinet, &Cabinet::userFilterChanged, this, &Identification::checkFilterReady);
    connect(cabinet, &Cabinet::domainsChanged, this, &Identification::checkFilterReady);
    connect(cabinet, &Cabinet::stateChanged, this, &Identification::cabinet_stateChanged);
    connect(cabinet, &Cabinet::currentProfileChanged, this, &Identification::cabinet_currentProfileChanged);
    connect(cabinet, &Cabinet::ipChanged, this, &Identification::checkFilterReady);
    connect(cabinet, &Cabinet::userInfoChanged, this, &Identification::cabinet_userInfoChanged);
    connect(cabinet, &Cabinet::credentialsUpdated, this, &Identification::cabinet_credentialsUpdated);
    connect(server->server, &Server::localDnsProxyAddressChanged, this, &Identification::localDnsProxyAddressChanged);
}

Identification::~Identification() = default;

// IP mode is ready once the account client knows a public address, and token mode once the
// selected profile's data is loaded. Any other value is never ready, so setType() with such a
// value only waits.
bool Identification::isTypeReady(int type) const
{
    const Cabinet *cabinet = m_server->cabinet;
    switch (type) {
    case IpType:
        return !cabinet->ip().isNull();
    case TokenType: {
        const QSharedPointer<CabinetProfile> profile = cabinet->selectedProfile();
        // With the account's data gone (a refused sign-in, another account not yet accepted) the kept profile's
        // token filters.
        if (!profile)
            return !m_server->keptProfile.isEmpty();
        return cabinet->hasProfileData(profile->id);
    }
    default:
        return false;
    }
}

// While the stored mode is already running this changes nothing; while stopped it takes the full
// path of setType().
void Identification::start()
{
    setType(storedType());
}

// When identification was not stopped, deactivate() has already emitted stateChanged(), so
// listeners get it twice.
void Identification::stop()
{
    deactivate();
    Q_EMIT stateChanged();
}

// Example: in Running IP mode with the profile data not loaded, asking for TokenType gives
// ChangePending with m_pendingType set to token, and IP mode goes on filtering. Later,
// checkFilterReady() finds token mode ready, ends IP activity, adopts the pending type and
// activates.
void Identification::setType(int type)
{
    // Asking again for the mode that runs or waits does nothing, except that it cancels a pending
    // change back to that mode.
    if (m_state != Stopped && type == m_type) {
        if (m_state == ChangePending) {
            m_pendingType = m_type;
            m_state = Running;
            clearError();
            Q_EMIT stateChanged();
        }
        return;
    }
    if (m_state == ChangePending && type == m_pendingType)
        return;
    clearError();

    // A ready mode replaces whatever state there was. activate() sets Running, unless the token
    // proxy cannot listen; then setError() leaves the state Stopped with the new type kept.
    if (isTypeReady(type)) {
        // The old mode ends before the new one starts: no proxy or timer of a mode that no longer runs.
        endActivity();
        m_type = type;
        m_pendingType = type;
        activate();
        Q_EMIT typeChanged();
        return;
    }
    // For a mode that is not ready: Stopped starts waiting, Running keeps the old mode running and
    // marks the change pending, and NotReady swaps which mode it waits for.
    switch (m_state) {
    case Stopped:
        m_type = type;
        m_pendingType = type;
        m_state = NotReady;
        Q_EMIT stateChanged();
        break;
    case Running:
        m_pendingType = type;
        m_state = ChangePending;
        Q_EMIT stateChanged();
        break;
    case NotReady:
        // The user's latest choice is the one that waits; what a lost mode left running goes.
        endActivity();
        m_type = type;
        m_pendingType = type;
        Q_EMIT typeChanged();
        break;
    default:
        break;
    }
    // IP mode only becomes ready once the account client reports an address, so one is asked for
    // now.
    if (type == IpType)
        requestIp();
}

void Identification::checkFilterReady()
{
    if (m_state == Stopped)
        return;
    // While a change is pending, the mode asked for is the one whose readiness matters. The
    // running mode keeps filtering until then.
    const int relevant = m_state == ChangePending ? m_pendingType : m_type;
    if (isTypeReady(relevant)) {
        if (m_state == NotReady) {
            activate();
        } else if (m_state == ChangePending) {
            endActivity();
            m_type = m_pendingType;
            activate();
            Q_EMIT typeChanged();
        }
        return;
    }
    // A NotReady or ChangePending state whose mode is still not ready just keeps waiting.
    if (m_state != Running)
        return;
    Error failure = m_server->cabinet->lastError();
    // The account client may have no error of its own when data goes missing, so a general failure
    // stands in to give listeners a reason.
    if (failure.isSuccess())
        failure = Error(Error::GeneralFailure, QStringLiteral("filter is not ready"));
    // setError() ends activity, moves to Stopped and emits error(). The state then becomes
    // NotReady, so a later signal from the account client can bring the mode back by itself.
    setError(failure);
    m_state = NotReady;
    Q_EMIT stateChanged();
}

void Identification::cabinet_error()
{
    // Only a mode that is waiting turns a failure from the account client into its own error. A
    // refused address, which matters only to IP mode, or a refused sign-in means the wait cannot
    // end by itself. After setError() the state is Stopped, which checkFilterReady() ignores until
    // setType() or start() runs again.
    if (m_state != NotReady && m_state != ChangePending)
        return;
    const int relevant = m_state == ChangePending ? m_pendingType : m_type;
    const Error failure = m_server->cabinet->lastError();
    if ((relevant == IpType && failure.code() == Error::AddressRefused)
        || failure.code() == Error::AuthenticationFailed) {
        setError(failure);
        m_ipTimer.stop();
    }
}

void Identification::cabinet_stateChanged()
{
    // On disconnect a running mode whose data is gone goes to NotReady without an error, and its
    // proxy or timer are not ended here.
    switch (m_server->cabinet->state()) {
    case Cabinet::Connected:
        checkFilterReady();
        break;
    case Cabinet::Disconnected:
        if (m_state == Running && !isTypeReady(m_type)) {
            m_state = NotReady;
            Q_EMIT stateChanged();
        }
        break;
    default:
        break;
    }
}

void Identification::cabinet_currentProfileChanged()
{
    if (m_state != Stopped) {
        const QSharedPointer<CabinetProfile> current = m_server->cabinet->currentProfile();
        const int relevant = m_state == ChangePending ? m_pendingType : m_type;
        // A current profile with a nonzero id asks for the address again whenever IP mode is
        // wanted. No profile, or id 0, asks nothing.
        if (current && current->id != 0 && relevant == IpType)
            requestIp();
    }
    checkFilterReady();
}

void Identification::cabinet_userInfoChanged()
{
    const QString plan = m_server->cabinet->cachedUserInfo().planCode;
    const QString free = QStringLiteral("FREE");
    // Only a move from another known plan to "FREE" switches to token mode and stores it. The
    // first plan code seen never triggers, and empty codes are not remembered. Example: a non-free
    // code followed by "FREE" switches; "FREE" followed by "FREE" does not.
    if (plan == free && !m_lastPlanCode.isEmpty() && m_lastPlanCode != free) {
        // A stopped server only remembers the choice; its next start brings the mode up.
        if (m_server->state == ServerPrivate::Running)
            setType(TokenType);
        ServiceSettings().setTokensEnabled(true);
    }
    if (!plan.isEmpty())
        m_lastPlanCode = plan;
}

void Identification::cabinet_credentialsUpdated()
{
    // New credentials while the server is stopped (a desktop connection outlives a stop) wait for its next start.
    if (m_server->state == ServerPrivate::Running)
        start();
}

void Identification::localDnsProxyAddressChanged()
{
    // Elsewhere the address is only stored: the next activation reads it.
    if (m_server->state != ServerPrivate::Running || m_type != TokenType)
        return;
    // Only a token mode whose activation failed is retried. A plain stop stays stopped.
    if (m_state == Stopped) {
        retryActivation();
        return;
    }
    // In NotReady nothing listens. An address change only restarts a proxy that is already
    // listening.
    if (m_state == NotReady || !m_dnsProxy->isListening())
        return;
    m_dnsProxy->stop();
    if (!m_dnsProxy->start()) {
        // Known before the state changes, so whoever reacts to it sees why.
        m_activationFailed = true;
        setError(Error(Error::GeneralFailure, m_dnsProxy->errorString()));
    }
}

// All four conditions must hold; otherwise nothing happens and the flag stays set.
void Identification::retryActivation()
{
    if (m_server->state == ServerPrivate::Running && m_state == Stopped && m_activationFailed && isTypeReady(m_type))
        activate();
}

void Identification::setError(const Error &failure)
{
    // A success only clears the stored error and changes no state. A failure while a change is
    // pending commits the pending type, so the error and the stopped mode both belong to the mode
    // asked for.
    m_error = Error(failure.code(), failure.message());
    if (failure.isSuccess())
        return;
    if (m_state == ChangePending)
        m_type = m_pendingType;
    if (m_state != Stopped) {
        // Nothing runs on identification's behalf while it is stopped.
        endActivity();
        m_state = Stopped;
        Q_EMIT stateChanged();
    }
    Q_EMIT error();
}

void Identification::clearError()
{
    // Also clears the activation failure, so isWaitingForProxy() turns false and retryActivation()
    // stops acting.
    m_error = Error();
    m_activationFailed = false;
}

// Returns false only when the token proxy cannot listen. A block page that cannot listen does not
// fail activation; startBlockPage() keeps retrying it.
bool Identification::activate()
{
    if (m_type == TokenType) {
        // The proxy is what keeps DNS filtered: it runs whatever happens to the block page, whose port another
        // program may hold for a while.
        if (!m_dnsProxy->start()) {
            m_activationFailed = true;
            setError(Error(Error::GeneralFailure, m_dnsProxy->errorString()));
            return false;
        }
        startBlockPage();
    }
    m_activationFailed = false;
    if (m_state != Running) {
        m_state = Running;
        clearError();
        Q_EMIT stateChanged();
    }
    // In IP mode the address is asked for at once, then on every timer tick.
    if (m_type == IpType) {
        requestIp();
        m_ipTimer.start();
    }
    return true;
}

void Identification::deactivate()
{
    // Runs in every state, so a mode that was only waiting is also left with nothing running.
    endActivity();
    m_activationFailed = false;
    if (m_state == Stopped)
        return;
    m_state = Stopped;
    Q_EMIT stateChanged();
}

// The delays go 5 s, 10, 20, 40, 80, 160, 320, 640, 1280, 2560 s, then 3600 s (one hour) from then
// on. A success resets the next delay to 5 s.
void Identification::startBlockPage()
{
    if (m_httpServer->start()) {
        m_blockPageRetryMs = firstBlockPageRetryMs;
        return;
    }
    // Tried again less and less often, so a port held for good costs the log a few lines a day.
    m_blockPageRetry.start(m_blockPageRetryMs);
    m_blockPageRetryMs = qMin(m_blockPageRetryMs * 2, lastBlockPageRetryMs);
}

void Identification::blockPageRetry_timeout()
{
    // Retrying ends once token mode no longer runs or its proxy has stopped listening.
    if (m_state == Running && m_type == TokenType && m_dnsProxy->isListening())
        startBlockPage();
}

void Identification::endActivity()
{
    m_blockPageRetry.stop();
    // The back-off is reset, so the next token activation starts again from the first delay.
    m_blockPageRetryMs = firstBlockPageRetryMs;
    m_ipTimer.stop();
    m_httpServer->close();
    m_dnsProxy->stop();
}

void Identification::requestIp()
{
    m_server->cabinet->updateIP();
}

} // namespace Velmor
