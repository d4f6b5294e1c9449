/*
 * Builds the tray program and wires its parts together. The constructor sets the application's
 * identity and look, creates the service link, account model, status, request handler, unlock
 * gate, updater, main window and tray icon, connects their signals, and leaves start-up to run()
 * through the event loop. run() opens the link and shows the tray and the window. Status and
 * service-error slots then settle pending settings-unlock requests, and the show methods turn
 * texts into tray balloons and a messageShown signal. The destructor cuts the model's signals and
 * deletes the tray before the window, and the window before the request handler.
 */
#include "agent.h"

#include "appearance.h"
#include "commandline.h"
#include "mainwindow/mainwidget.h"
#include "mainwindow/programversion.h"
#include "mainwindow/updateprompt.h"
#include "model/appupdater.h"
#include "model/autostart.h"
#include "model/cabinet.h"
#include "model/consolesettings.h"
#include "model/plaintooltip.h"
#include "model/requesthandler.h"
#include "model/serviceconnector.h"
#include "model/servicestatus.h"
#include "model/settingsunlock.h"
#include "qtsingleapplication.h"
#include "systemtrayicon.h"

#include "platform/settingsstore.h"
#include "velmorwire/accountdatatypes.h"
#include "velmorwire/deferred.h"
#include "velmorwire/error.h"
#include "velmorwire/vendorsite.h"

#include <QApplication>
#include <QFile>
#include <QScreen>
#include <QTimer>

// Outside any namespace, as the resource macro requires.
static void initConsoleResources()
{
    Q_INIT_RESOURCE(console);
}

Agent::Agent(QObject *parent)
    : QObject(parent)
    , m_reportInProgress(false)
    , m_firstStart(false)
    , m_unlockFromOtherProcess(false)
    , m_requestHandler(nullptr)
    , m_connector(nullptr)
    , m_cabinet(nullptr)
    , m_status(nullptr)
    , m_settingsUnlock(nullptr)
    , m_mainWidget(nullptr)
    , m_trayIcon(nullptr)
    , m_updater(nullptr)
    , m_updatePrompt(nullptr)
{
    // With one thread, work queued on the pool runs one task at a time.
    m_pool.setMaxThreadCount(1);
    // These registrations come before any of the model objects below are created.
    Velmor::registerErrorMetaType();
    Velmor::registerDeferredMetaType();
    Velmor::registerAccountDataTypes();
    initConsoleResources();

    // The names are set before ConsoleSettings is first read further down.
    QCoreApplication::setOrganizationName(QStringLiteral("Velmor"));
    QCoreApplication::setApplicationName(QStringLiteral("Agent"));
    Velmor::Platform::useRootSettings();
    // The program lives in the tray, so closing the main window must not end it; only close() or a
    // close message from another copy quits.
    QApplication::setQuitOnLastWindowClosed(false);
    // Messages from other copies can arrive only under QtSingleApplication; under any other
    // application object the cast yields null and no connection is made.
    if (auto app = qobject_cast<QtSingleApplication *>(qApp))
        connect(app, &QtSingleApplication::messageReceived, this, &Agent::handleApplicationMessage);

    installTranslators();
    applyPalette();
    applyStyle();

    // On the first start autostart is switched on and the flag is cleared, so this runs once; the
    // same flag turns on auto-protect in the status below.
    m_firstStart = ConsoleSettings().isFirstStart();
    if (m_firstStart) {
        setAutostartEnabled(true);
        ConsoleSettings().setFirstStart(false);
    }

    m_connector = new ServiceConnector(this);
    m_cabinet = new Cabinet(m_connector, this);
    m_status = new ServiceStatus(m_connector, m_cabinet, this);
    m_status->setAutoProtect(m_firstStart);
    // The request handler gets no QObject parent, so the destructor detaches it from the link and
    // deletes it by hand.
    m_requestHandler = new RequestHandler(m_status, m_cabinet);
    // Pushes from the service reach the handler's slots through the link.
    m_connector->setJsonRPCHandler(m_requestHandler);
    m_settingsUnlock = new SettingsUnlock(m_status, m_cabinet, this);
    // The updater goes with the window, which needs it first.
    m_updater = new AppUpdater(tr("Velmor Agent"),
        Velmor::vendorSiteUrl(QStringLiteral("https"), QStringLiteral("/downloads/agent.version")),
        QLatin1String(programVersion));
    m_mainWidget = new MainWidget(m_connector, m_status, m_cabinet, m_updater, m_settingsUnlock);
    // After the window has taken the updater, reparenting ties the updater's lifetime to the
    // window.
    m_updater->setParent(m_mainWidget);
    m_trayIcon = new SystemTrayIcon(m_status, m_settingsUnlock, m_cabinet, this);
    m_updatePrompt = new UpdatePrompt(m_updater, m_mainWidget);
    m_updater->setDownloadUrl(
        Velmor::vendorSiteUrl(QStringLiteral("https"), QStringLiteral("/downloads/velmor-agent-setup.exe")));

    connect(qApp, &QCoreApplication::aboutToQuit, this, &Agent::application_aboutToQuit);
    connect(m_connector, &ServiceConnector::serviceError, this, &Agent::service_error);
    connect(m_connector, &ServiceConnector::errorOccurred, this, &Agent::showError);
    connect(m_cabinet, &Cabinet::errorOccurred, this, &Agent::showError);
    connect(m_status, &ServiceStatus::stateUpdated, this, &Agent::status_stateUpdated);
    // After the window's own handler, which may lock the settings first.
    connect(m_status, &ServiceStatus::connectionComplete, this, &Agent::status_connectionComplete);
    connect(m_status, &ServiceStatus::dnsAddressesNeeded, this, &Agent::askForDnsAddresses);
    connect(m_trayIcon, &SystemTrayIcon::showMain, this, &Agent::activateMainWidget);
    connect(m_trayIcon, &SystemTrayIcon::signInRequested, m_mainWidget, &MainWidget::login);
    connect(m_trayIcon, &SystemTrayIcon::quitRequested, this, &Agent::close);
    connect(m_updater, &AppUpdater::finished, this, &Agent::newVersionDownloadFinished);
    connect(m_mainWidget, &MainWidget::informationToShow, this, [this](const QString &text) { showInformation(text); });
    connect(m_mainWidget, &MainWidget::warningToShow, this, [this](const QString &text) { showWarning(text); });
    connect(m_mainWidget, &MainWidget::systemReportRequested, this, &Agent::generateSystemReport);
    connect(m_mainWidget, &MainWidget::quitRequested, this, &Agent::close);

    // The zero-delay timer starts run() only once the event loop turns, after whoever built the
    // Agent has finished, for example connecting messageShown.
    QTimer::singleShot(0, this, &Agent::run);
}

Agent::~Agent()
{
    // Work queued on the pool is allowed to finish before anything is torn down.
    m_pool.waitForDone();
    // The model's signals to this object and to the status are cut, so nothing calls back into
    // objects that are being destroyed.
    disconnect(m_connector, nullptr, this, nullptr);
    disconnect(m_cabinet, nullptr, this, nullptr);
    disconnect(m_connector, nullptr, m_status, nullptr);
    disconnect(m_cabinet, nullptr, m_status, nullptr);
    disconnect(m_status, nullptr, this, nullptr);
    // The tray's entries reach the window, the window reaches the model and the link: the users go first.
    delete m_trayIcon;
    delete m_mainWidget;
    // The link forgets the handler before the handler is deleted.
    m_connector->setJsonRPCHandler(nullptr);
    delete m_requestHandler;
}

UpdateDialog *Agent::updateDialog() const
{
    return m_updatePrompt->dialog();
}

bool Agent::geometryFits(const QRect &stored, const QRect &available)
{
    // For an available area of 0,0 to 1919,1039 the shrunk area spans 5 to 1914 and 20 to 1019, so
    // a stored rect starting at 0,0 is rejected; an invalid rect never fits.
    return stored.isValid() && available.adjusted(5, 20, -5, -20).contains(stored);
}

void Agent::run()
{
    m_connector->connectToService();
    m_status->updateState();
    restoreGeometry();
    m_trayIcon->show();
    const QStringList arguments = QCoreApplication::arguments();
    // "-h" keeps the window hidden, and a pending unlock request does too; "-a" additionally
    // brings the shown window to the front.
    if (!arguments.contains(QLatin1String("-h")) && !isUnlockPending()) {
        m_mainWidget->show();
        if (arguments.contains(QLatin1String("-a"))) {
            m_mainWidget->activateWindow();
            m_mainWidget->raise();
        }
    }
    // An installer left from an earlier update has done its work or never will.
    const QString leftover = installerPath();
    // An empty path means the temporary folder is unavailable, so there is nothing to remove.
    if (!leftover.isEmpty() && QFile::exists(leftover))
        QFile::remove(leftover);
    if (m_updater->checksEnabled())
        m_updater->check();
}

void Agent::restoreGeometry()
{
    const QRect rect = ConsoleSettings().mainWidgetGeometry();
    QScreen *screen = QGuiApplication::primaryScreen();
    // Without a primary screen, or when the stored rect does not fit, the window keeps its default
    // geometry.
    if (screen && geometryFits(rect, screen->availableGeometry()))
        m_mainWidget->setGeometry(rect);
}

void Agent::status_stateUpdated()
{
    // While the first connection is still being made nothing is known yet; only a service that cannot be
    // reached grants without asking.
    if (m_status->state() == ServiceStatus::ServiceUnreachable && isUnlockPending() && m_connector->connectionFailed())
        processUnlockRequest();
}

void Agent::status_connectionComplete()
{
    if (isUnlockPending())
        processUnlockRequest();
}

void Agent::close()
{
    QCoreApplication::quit();
}

void Agent::activateMainWidget()
{
    // The tray entry toggles the window: a visible window is hidden, and a hidden one is shown,
    // raised and has its profiles refreshed.
    if (m_mainWidget->isVisible()) {
        m_mainWidget->hide();
        return;
    }
    m_mainWidget->show();
    m_mainWidget->activateWindow();
    m_mainWidget->raise();
    m_cabinet->updateProfiles();
}

void Agent::handleApplicationMessage(const QString &message)
{
    // A close message from another copy quits this one; an unlock message is handled as a request
    // from another process.
    if (message == InstanceMessage::close) {
        QCoreApplication::quit();
        return;
    }
    if (InstanceMessage::isUnlock(message))
        requestUnlock(true, InstanceMessage::unlockReason(message));
}

void Agent::application_aboutToQuit()
{
    // The geometry stored here is what restoreGeometry reads at the next start.
    ConsoleSettings().setMainWidgetGeometry(m_mainWidget->geometry());
}

void Agent::service_error(int e)
{
    // Every error code marks the connection incomplete and releases a pending unlock request
    // before the code is examined.
    m_status->setConnectionComplete(false);
    if (isUnlockPending())
        handleSuccessfulUnlockRequest();
    QString text;
    // Only codes 1 and 2 set the tooltip and show a balloon; any other code returns once the state
    // above has changed.
    if (e == 1)
        text = tr("Failed to connect to system service!");
    else if (e == 2)
        text = tr("The connection to system service was interrupted!");
    else
        return;
    m_trayIcon->setToolTip(text);
    showError(text, tr("Service error"));
}

void Agent::showInformation(const QString &text, const QString &title)
{
    showMessage(QSystemTrayIcon::Information, text, title.isEmpty() ? tr("Velmor Agent") : title);
}

void Agent::showError(const QString &text, const QString &title)
{
    showMessage(QSystemTrayIcon::Critical, text, title.isEmpty() ? tr("Error!") : title);
}

void Agent::showWarning(const QString &text, const QString &title)
{
    showMessage(QSystemTrayIcon::Warning, text, title.isEmpty() ? tr("Warning!") : title);
}

void Agent::showMessage(QSystemTrayIcon::MessageIcon icon, const QString &text, const QString &title)
{
    // The balloon and the signal carry the same converted body, so listeners see exactly what the
    // tray was handed.
    const QString body = plainNotificationText(text);
    // The balloon stays for 10000 ms.
    m_trayIcon->showMessage(title, body, icon, 10000);
    Q_EMIT messageShown(icon, title, body);
}
