/*
 * Runs a program as a service or from the command line. exec reads the first argument and then
 * either installs, uninstalls, controls or queries the registered service through a controller and
 * returns an exit code, or runs the service. Running, as a service or with -e, first checks that
 * the machine root and the folders under it can be trusted. It then calls the subclass's start on
 * the first turn of the event loop, and maps stop, pause, continue, user command codes and
 * termination signals onto stop, pause, resume and processCommand. A subclass reports a failed
 * start with failStart, which startAndReport reads back once start returns.
 */
#include "servicehost.h"

#include "base/logwriter.h"
#include "base/servicecontroller.h"

#include "platform/eventlog.h"
#include "platform/root.h"
#include "platform/servicecontrolendpoint.h"
#include "platform/servicemanager.h"
#include "platform/terminationsignals.h"
#include "platform/winerror.h"

#include <QCoreApplication>
#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QTimer>

#include <cerrno>
#include <cstdio>
#include <unistd.h>

namespace Velmor {

using namespace Platform;

namespace {

// Set by the constructor and cleared by the destructor, so instance() is null before any host
// exists and after it is gone.
ServiceHost *hostInstance = nullptr;

// Printed with the program path as its only argument, to stdout for a help switch and to stderr
// for an unknown option.
const char helpText[]
    = "\n%s -[i|u|e|t|p|r|c|v|h] [--pidfile=file]\n"
      "\t-i(nstall) [account] [password]\t: Install the service, optionally using given account and password\n"
      "\t-d service\t: With -i, anywhere after it: the service depends on that service; may be repeated\n"
      "\t-u(ninstall)\t: Uninstall the service.\n"
      "\t-e(xec)\t\t: Run as a regular application. Useful for debugging.\n"
      "\t-t(erminate)\t: Stop the service.\n"
      "\t-p(ause)\t: Pause the service.\n"
      "\t-r(esume)\t: Resume the service.\n"
      "\t-c(ommand) num\t: Send command code num to the service.\n"
      "\t-v(ersion)\t: Print version and status information.\n"
      "\t-h(elp), --help\t: Show this help\n"
      "\t--pidfile=file\t: Write the process id to file once the service has started (with -e or no switch)\n"
      "\tNo arguments\t: Start the service.\n"
      "Exit codes: 0 done; 2 unknown option; 252 the service could not start; 255 the switch failed.\n";

// The switches, and the argument that may stand in the switch's place when the service starts.
bool isKnownOption(const QString &option)
{
    // Matching is exact, so "-install" is known and "-inst" is not. -d is absent because only
    // installSwitch reads it, and exec handles -i before this check.
    static const char *const switches[] = { "-i", "-install", "-u", "-uninstall", "-e", "-exec", "-t", "-terminate",
        "-p", "-pause", "-r", "-resume", "-c", "-command", "-v", "-version", "-h", "-help", "--help" };
    for (const char *known : switches) {
        if (option == QLatin1String(known))
            return true;
    }
    // A --pidfile= argument in the switch's place falls through every switch in exec and starts
    // the service, as no argument would.
    return option.startsWith(QLatin1String("--pidfile="));
}

// Why a folder of the tree at path, path included, cannot be trusted; empty when none is in doubt. Each is mended
// to mode where it is this user's.
QString treeProblem(const QString &path, mode_t mode)
{
    // The top folder is checked first, and a problem there stops the walk.
    const QString problem = folderProblem(path, mode);
    if (!problem.isEmpty())
        return problem;
    // Hidden and system folders are walked too, at every depth. Files are not checked, and the
    // first folder with a problem ends the walk.
    QDirIterator it(
        path, QDir::Dirs | QDir::NoDotAndDotDot | QDir::Hidden | QDir::System, QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QString inner = folderProblem(it.next(), mode);
        if (!inner.isEmpty())
            return inner;
    }
    return QString();
}

// Why the machine's root cannot hold the service's files; empty when it can.
QString rootProblem()
{
    const QString root = rootPath();
    // A missing root is created with the public mode, and access() then asks whether this process
    // may write to it and enter it. The message carries errno as the failing call left it.
    if (!ensureDir(root, PublicFolderMode) || ::access(QFile::encodeName(root).constData(), W_OK | X_OK) != 0) {
        return QStringLiteral("the machine root %1 (VELMOR_ROOT) is not a folder this user can write to (%2)")
            .arg(root, qt_error_string(errno));
    }
    return QString();
}

// Why the folders that hold the service's files cannot be trusted; empty when they can. Its own are mended first.
QString folderTrustProblem()
{
    const QString root = rootPath();
    // Whoever may replace a folder on the way to the settings, the registry or the keys chooses what the service
    // reads there: its account service, its resolver, its token.
    const QString absoluteRoot = QDir::cleanPath(QFileInfo(root).absoluteFilePath());
    // Every ancestor of the root is checked, up to and including "/". For a root of
    // /var/lib/velmor that is /var/lib, then /var, then /.
    for (QString parent = QFileInfo(absoluteRoot).path();; parent = QFileInfo(parent).path()) {
        const QString problem = folderProblem(parent);
        if (!problem.isEmpty())
            return problem;
        if (parent == QLatin1String("/") || parent == QLatin1String("."))
            break;
    }
    // The root itself and its known subfolders, each with the mode it must have. Tree entries are
    // checked at every depth, so every folder below keys is held to PrivateFolderMode as well.
    static const struct
    {
        const char *relative;
        mode_t mode;
        bool tree;
    } folders[] = { { "", PublicFolderMode, false }, { "settings", PublicFolderMode, true },
        { "registry", PublicFolderMode, true }, { "services", PublicFolderMode, false },
        { "eventlog", PublicFolderMode, false }, { "trust", PublicFolderMode, false },
        { "keys", PrivateFolderMode, true } };
    for (const auto &folder : folders) {
        // cleanPath removes the trailing slash that the empty relative path leaves, so the root is
        // checked as itself.
        const QString path = QDir::cleanPath(absoluteRoot + QLatin1Char('/') + QLatin1String(folder.relative));
        const QString problem = folder.tree ? treeProblem(path, folder.mode) : folderProblem(path, folder.mode);
        if (!problem.isEmpty())
            return problem;
    }
    return QString();
}

} // namespace

// Holds what the setters configure and the state of one run. endpoint is set only while
// runAsService's event loop runs, and startFailure holds the reason the last start failed.
class ServiceHostPrivate
{
public:
    explicit ServiceHostPrivate(ServiceHost *host)
        : q(host)
    { }

    WinError install(const QString &account, const QString &password, const QStringList &dependencies) const;
    int installSwitch(const QStringList &arguments) const;
    // The exit code of a control switch; a failure is said in one line naming the controller's status.
    int controlSwitch(const QByteArray &failed, bool succeeded, const ServiceController &controller) const;
    int runAsService();
    int runAsApplication();
    QString endpointFailure(const ServiceControlEndpoint &control) const;
    // Runs the subclass's start; a start that failed is logged and ends the event loop.
    void startAndReport(ServiceControlEndpoint *control);
    void handleControl(quint32 control);

    ServiceHost *q;
    std::unique_ptr<QCoreApplication> ownApplication;
    QString name;
    QString description;
    ServiceHost::ServiceFlags flags = ServiceHost::Default;
    ServiceHost::StartupType startupType = ServiceHost::ManualStartup;
    ServiceControlEndpoint *endpoint = nullptr;
    // Why the last start failed; empty while none did.
    QString startFailure;
    std::unique_ptr<LogWriter> log;
};

WinError ServiceHostPrivate::install(
    const QString &account, const QString &password, const QStringList &dependencies) const
{
    ServiceRegistration registration;
    registration.name = name;
    registration.displayName = name;
    registration.description = description;
    registration.program = QCoreApplication::applicationFilePath();
    // Only AutoStartup registers an automatic start. Any other type registers a start on demand.
    registration.startType = startupType == ServiceHost::AutoStartup ? ServiceRegistration::AutomaticStart
                                                                     : ServiceRegistration::DemandStart;
    registration.dependencies = dependencies;

    // An account without a domain is one of the local machine; the local system account is passed as none.
    QString user = account;
    // An account without a backslash gets the local machine prefix: "svc" becomes ".\svc", while
    // "DOMAIN\svc" stays as it is.
    if (!user.isEmpty() && !user.contains(QLatin1Char('\\')))
        user.prepend(QLatin1String(".\\"));
    // An empty account, or any account ending in \LocalSystem (".\LocalSystem" included),
    // registers as an interactive own process with no account or password. Any other account keeps
    // the given password.
    if (user.isEmpty() || user.endsWith(QLatin1String("\\LocalSystem"))) {
        registration.type = ServiceRegistration::OwnProcess | ServiceRegistration::InteractiveProcess;
    } else {
        registration.type = ServiceRegistration::OwnProcess;
        registration.account = user;
        registration.password = password;
    }
    return ServiceManager::createService(registration);
}

int ServiceHostPrivate::installSwitch(const QStringList &arguments) const
{
    const QByteArray serviceName = name.toLatin1();
    ServiceController controller(name);
    // Installing twice is not an error: the existing registration is left alone and the exit is a
    // success.
    if (controller.isInstalled()) {
        fprintf(stderr, "The service %s is already installed\n", serviceName.constData());
        return ServiceHost::ExitSuccess;
    }
    // The root must be writable before anything is registered.
    const QString problem = rootProblem();
    if (!problem.isEmpty()) {
        fprintf(stderr, "The service %s could not be installed: %s\n", serviceName.constData(),
            problem.toLocal8Bit().constData());
        return ServiceHost::ExitFailure;
    }
    // "-d <service>" pairs may stand anywhere; what remains are the program, the switch, account and password.
    QStringList dependencies;
    QStringList remaining;
    // "prog -i -d net user pw" gives dependencies {net} and remaining {prog, -i, user, pw}. A
    // trailing -d with no name after it is dropped.
    for (int i = 0; i < arguments.size(); ++i) {
        if (arguments.at(i) == QLatin1String("-d")) {
            if (i + 1 < arguments.size())
                dependencies.append(arguments.at(++i));
            continue;
        }
        remaining.append(arguments.at(i));
    }
    // value() gives empty strings for a missing account or password, and install treats an empty
    // account as the local system.
    const WinError installed = install(remaining.value(2), remaining.value(3), dependencies);
    if (installed != ErrorSuccess) {
        // The message names the lock file's folder, the same folder runAsService names when the
        // registration cannot be read.
        fprintf(stderr, "The service %s could not be installed: %s (%s)\n", serviceName.constData(),
            qPrintable(winErrorText(installed)), qPrintable(QFileInfo(ServiceManager::lockFilePath(name)).path()));
        return ServiceHost::ExitFailure;
    }
    fprintf(stdout, "The service %s has been installed under: %s\n", serviceName.constData(),
        QCoreApplication::applicationFilePath().toLocal8Bit().constData());
    return ServiceHost::ExitSuccess;
}

void ServiceHostPrivate::handleControl(quint32 control)
{
    switch (control) {
    // Reports StopPending while the subclass stops, then Stopped, and ends the event loop so that
    // runAsService returns.
    case ControlStop:
        endpoint->setState(ServiceState::StopPending);
        q->stop();
        endpoint->setState(ServiceState::Stopped);
        QCoreApplication::quit();
        break;
    case ControlPause:
        // Paused and Running are reported once pause or resume has returned; neither call gives a
        // result.
        q->pause();
        endpoint->setState(ServiceState::Paused);
        break;
    case ControlContinue:
        q->resume();
        endpoint->setState(ServiceState::Running);
        break;
    default:
        // Any other code is a user command, counted from FirstUserControl, so FirstUserControl
        // itself reaches processCommand as 0.
        q->processCommand(int(control - FirstUserControl));
        break;
    }
}

int ServiceHostPrivate::controlSwitch(
    const QByteArray &failed, bool succeeded, const ServiceController &controller) const
{
    if (succeeded)
        return ServiceHost::ExitSuccess;
    fprintf(stderr, "The service %s %s: %s\n", name.toLocal8Bit().constData(), failed.constData(),
        qPrintable(winErrorText(controller.error())));
    return ServiceHost::ExitFailure;
}

QString ServiceHostPrivate::endpointFailure(const ServiceControlEndpoint &control) const
{
    // The endpoint's own error text comes first. Otherwise its error code tells a running instance
    // apart from a lock file that cannot be opened.
    if (!control.errorString().isEmpty())
        return control.errorString();
    const QString lockFile = ServiceManager::lockFilePath(name);
    if (control.error() == ErrorServiceAlreadyRunning)
        return QStringLiteral("another instance runs (it holds %1)").arg(lockFile);
    return QStringLiteral("the lock file %1 cannot be opened (%2)").arg(lockFile, qt_error_string(errno));
}

void ServiceHostPrivate::startAndReport(ServiceControlEndpoint *control)
{
    // Cleared first, so only a failStart call made during this start counts.
    startFailure.clear();
    q->start();
    if (startFailure.isEmpty()) {
        if (control)
            control->setState(ServiceState::Running);
        return;
    }
    q->logMessage(QStringLiteral("The service %1 could not start: %2").arg(name, startFailure), ServiceHost::Error);
    if (control)
        control->setState(ServiceState::Stopped);
    // exit ends the event loop with the start-failure code, and exec then prints the reason.
    QCoreApplication::exit(ServiceHost::ExitStartFailure);
}

int ServiceHostPrivate::runAsService()
{
    // The folder checks run before the registration is read and before any endpoint listens. A
    // problem ends the run with startFailure set, which exec prints.
    startFailure = rootProblem();
    if (startFailure.isEmpty())
        startFailure = folderTrustProblem();
    if (!startFailure.isEmpty())
        return ServiceHost::ExitStartFailure;
    ServiceRegistration registration;
    const WinError registered = ServiceManager::queryConfig(name, &registration);
    if (registered != ErrorSuccess) {
        const QString folder = QFileInfo(ServiceManager::lockFilePath(name)).path();
        // A missing service and an unreadable registration get different messages. Both name the
        // lock file's folder.
        startFailure = registered == ErrorServiceDoesNotExist
            ? QStringLiteral("it is not installed in %1").arg(folder)
            : QStringLiteral("its registration in %1 cannot be read (%2)").arg(folder, winErrorText(registered));
        q->logMessage(QStringLiteral("The service %1 could not start: %2").arg(name, startFailure), ServiceHost::Error);
        return ServiceHost::ExitStartFailure;
    }
    ServiceControlEndpoint control(name);
    // Listening fails when another instance already holds the service's lock. endpointFailure
    // tells that apart from other causes.
    if (!control.listen()) {
        startFailure = endpointFailure(control);
        q->logMessage(QStringLiteral("The service %1 could not start: %2").arg(name, startFailure), ServiceHost::Error);
        return ServiceHost::ExitStartFailure;
    }
    removeStaleTemporaryFiles();
    // Points at this stack object only while exec runs, and is reset before the object goes out of
    // scope; handleControl writes states through it.
    endpoint = &control;
    quint32 accepted = 0;
    // Stop is accepted unless CannotBeStopped is set. Pause and continue are accepted only with
    // CanBeSuspended.
    if (!(flags & ServiceHost::CannotBeStopped))
        accepted |= ServiceControlEndpoint::AcceptStop;
    if (flags & ServiceHost::CanBeSuspended)
        accepted |= ServiceControlEndpoint::AcceptPauseContinue;
    control.setAcceptedControls(accepted);
    control.setHandler([this](quint32 code) { handleControl(code); });

    TerminationSignals terminationSignals;
    QObject::connect(&terminationSignals, &TerminationSignals::received, &control, [this, &control] {
        // A signal acts as a stop control only when no stop is under way or done, so a second
        // signal does nothing.
        if (control.state() != ServiceState::StopPending && control.state() != ServiceState::Stopped)
            handleControl(ControlStop);
    });
    // start runs on the loop's first turn, so a failed start's QCoreApplication::exit happens
    // inside the running loop and ends it with the failure code.
    QTimer::singleShot(0, &control, [this, &control] { startAndReport(&control); });
    const int code = QCoreApplication::exec();
    // The endpoint is cleared before the stack object it points to is destroyed.
    endpoint = nullptr;
    return code;
}

int ServiceHostPrivate::runAsApplication()
{
    startFailure = rootProblem();
    if (startFailure.isEmpty())
        startFailure = folderTrustProblem();
    if (!startFailure.isEmpty())
        return ServiceHost::ExitStartFailure;
    removeStaleTemporaryFiles();
    bool stopped = false;
    TerminationSignals terminationSignals;
    // stopped lets only the first signal stop the subclass and quit the loop.
    QObject::connect(&terminationSignals, &TerminationSignals::received, &terminationSignals, [this, &stopped] {
        if (stopped)
            return;
        stopped = true;
        q->stop();
        QCoreApplication::quit();
    });
    // No endpoint is passed, so startAndReport reports no service state.
    QTimer::singleShot(0, &terminationSignals, [this] { startAndReport(nullptr); });
    return QCoreApplication::exec();
}

ServiceHost::ServiceHost(int &argc, char **argv, const QString &name)
    : d(new ServiceHostPrivate(this))
{
    // A QCoreApplication is made only when none exists yet, and the host then owns it.
    if (!QCoreApplication::instance())
        d->ownApplication.reset(new QCoreApplication(argc, argv));
    d->name = name;
    d->log = std::make_unique<LogWriter>(name);
    hostInstance = this;
}

ServiceHost::~ServiceHost()
{
    hostInstance = nullptr;
}

ServiceHost *ServiceHost::instance()
{
    return hostInstance;
}

QString ServiceHost::serviceName() const
{
    return d->name;
}

void ServiceHost::setServiceDescription(const QString &description)
{
    d->description = description;
}

void ServiceHost::setServiceFlags(ServiceFlags flags)
{
    d->flags = flags;
}

ServiceHost::StartupType ServiceHost::startupType() const
{
    return d->startupType;
}

void ServiceHost::setStartupType(StartupType type)
{
    d->startupType = type;
}

namespace {

EventLog::Type eventType(ServiceHost::MessageType type)
{
    // Success is also the default. Each MessageType maps to the EventLog type of the same name.
    EventLog::Type logType = EventLog::Success;
    switch (type) {
    case ServiceHost::Success:
        logType = EventLog::Success;
        break;
    case ServiceHost::Error:
        logType = EventLog::Error;
        break;
    case ServiceHost::Warning:
        logType = EventLog::Warning;
        break;
    case ServiceHost::Information:
        logType = EventLog::Information;
        break;
    }
    return logType;
}

} // namespace

void ServiceHost::logMessage(const QString &message, MessageType type, int id) const
{
    d->log->post(eventType(type), message, id);
}

void ServiceHost::logDiagnostic(const QString &message, MessageType type, const QByteArray &place, qint64 user) const
{
    // Unlike logMessage, the source place and the user go along, so postRepeatable can count a
    // repeated line instead of writing it again.
    d->log->postRepeatable(eventType(type), message, place, user);
}

void ServiceHost::logFatal(const QString &message) const
{
    // Pending entries are flushed first, with a limit of 2000, and the message then goes straight
    // to the event log, because the message handler aborts right after this call.
    d->log->flush(2000);
    EventLog::report(d->name, EventLog::Error, 0, message);
}

void ServiceHost::failStart(const QString &cause)
{
    // Only records the cause. startAndReport reads it once start returns, and an empty cause means
    // success.
    d->startFailure = cause;
}

// The default stop, pause, resume and processCommand do nothing; a subclass overrides the ones it
// needs.
void ServiceHost::stop() { }

void ServiceHost::pause() { }

void ServiceHost::resume() { }

void ServiceHost::processCommand(int code)
{
    Q_UNUSED(code);
}

int ServiceHost::exec()
{
    const QStringList arguments = QCoreApplication::arguments();
    // Only the first argument chooses the action. With none, the process runs as the service.
    const QString option = arguments.value(1);
    const QByteArray serviceName = d->name.toLatin1();
    ServiceController controller(d->name);

    // Install and uninstall are handled before the unknown-option check.
    if (option == QLatin1String("-i") || option == QLatin1String("-install"))
        return d->installSwitch(arguments);

    if (option == QLatin1String("-u") || option == QLatin1String("-uninstall")) {
        // Uninstalling a service that is not installed counts as success.
        if (!controller.isInstalled()) {
            fprintf(stderr, "The service %s is not installed\n", serviceName.constData());
            return ExitSuccess;
        }
        if (!controller.uninstall()) {
            fprintf(stderr, "The service %s could not be uninstalled\n", serviceName.constData());
            return ExitFailure;
        }
        fprintf(stdout, "The service %s has been uninstalled.\n", serviceName.constData());
        return ExitSuccess;
    }

    // Any other unknown first argument prints the help to stderr and exits with ExitUsage.
    if (!option.isEmpty() && !isKnownOption(option)) {
        fprintf(stderr, helpText, arguments.at(0).toLocal8Bit().constData());
        return ExitUsage;
    }

    if (option == QLatin1String("-v") || option == QLatin1String("-version")) {
        const bool installed = controller.isInstalled();
        const bool running = installed && controller.isRunning();
        // A caller who may not see the service is told so, not that it does not run.
        const bool known = !installed || running || controller.error() == ErrorSuccess;
        fprintf(stdout, "The service\n\t%s\n\t%s\n\tversion %s\n\n", serviceName.constData(),
            arguments.at(0).toLocal8Bit().constData(), qPrintable(QCoreApplication::applicationVersion()));
        fprintf(stdout, "is %s", installed ? "installed" : "not installed");
        fprintf(stdout, " and %s\n\n", !known ? "its state cannot be queried" : running ? "running" : "not running");
        // stdout is flushed first, so the status lines come out before the system error text.
        fflush(stdout);
        if (!known) {
            printSystemError(
                QStringLiteral("The state of the service %1 cannot be queried").arg(d->name), int(controller.error()));
        }
        return ExitSuccess;
    }

    if (option == QLatin1String("-e") || option == QLatin1String("-exec")) {
        const int code = d->runAsApplication();
        // The plain failure only warns. A start failure prints the reason that runAsApplication
        // left in startFailure.
        if (code == ExitFailure)
            qWarning("The service could not be executed.");
        if (code == ExitStartFailure)
            fprintf(stderr, "The service %s could not start: %s\n", serviceName.constData(),
                d->startFailure.toLocal8Bit().constData());
        return code;
    }

    if (option == QLatin1String("-t") || option == QLatin1String("-terminate"))
        return d->controlSwitch("could not be stopped", controller.stop(), controller);
    if (option == QLatin1String("-p") || option == QLatin1String("-pause"))
        return d->controlSwitch("could not be paused", controller.pause(), controller);
    if (option == QLatin1String("-r") || option == QLatin1String("-resume"))
        return d->controlSwitch("could not be resumed", controller.resume(), controller);
    if (option == QLatin1String("-c") || option == QLatin1String("-command")) {
        const QString number = arguments.value(2);
        bool isNumber = false;
        const int code = number.toInt(&isNumber);
        // Checked here, not by the controller, so that the line names what was typed.
        if (!isNumber || code < 0 || code > int(LastUserControl - FirstUserControl)) {
            fprintf(stderr, "The command \"%s\" was not sent to the service %s: a command is a number from 0 to %d\n",
                number.toLocal8Bit().constData(), serviceName.constData(), int(LastUserControl - FirstUserControl));
            return ExitFailure;
        }
        // The failure line names the number typed, as in "did not take the command 5".
        return d->controlSwitch(QStringLiteral("did not take the command %1").arg(code).toLatin1(),
            controller.sendCommand(code), controller);
    }

    // Help is printed to stdout and is a success, unlike the help printed for an unknown option.
    if (option == QLatin1String("-h") || option == QLatin1String("-help") || option == QLatin1String("--help")) {
        fprintf(stdout, helpText, arguments.at(0).toLocal8Bit().constData());
        return ExitSuccess;
    }

    // Reached with no switch or with only --pidfile=. Any result other than a start failure exits
    // with success, so a service stopped by a control exits with ExitSuccess.
    if (d->runAsService() == ExitStartFailure) {
        fprintf(stderr, "The service %s could not start: %s\n", serviceName.constData(),
            d->startFailure.toLocal8Bit().constData());
        return ExitStartFailure;
    }
    return ExitSuccess;
}

} // namespace Velmor
