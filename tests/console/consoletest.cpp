/*
 * Builds the pieces the console suites share: paths into the source and build trees, the
 * environment of the test process, and fixtures that put the desktop model, the tray or a whole
 * Agent on an in-process FakeService, or that run the Python fake service and the built program as
 * child processes. The fixtures reach the code under test through environment variables. Machine
 * exports VELMOR_ROOT for as long as it lives. Model and Desktop export VELMOR_IPC_PORT once their
 * service listens, before the connector connects or the Agent is made, and unset it when they end.
 * Desktop ends through closeAgent, which lets pending requests settle before the Agent is
 * destroyed.
 */
#include "consoletest.h"

#include "fakeservice.h"

#include "app/agent.h"
#include "velmorwire/json.h"
#include "velmorwire/request.h"
#include "velmorwire/requestmanager.h"

#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QIcon>
#include <QImage>

#include <csignal>
#include <sys/prctl.h>
#include <unistd.h>

// Outside any namespace, as the resource macro requires.
static void initConsoleResources()
{
    Q_INIT_RESOURCE(console);
}

namespace ConsoleTest {

QString fixture(const QString &relative)
{
    // Plain concatenation with no check: fixture("a.json") gives
    // "<VELMOR_SOURCE_DIR>/tests/fixtures/a.json", and with the variable unset the path starts at
    // "/tests/fixtures/".
    return qEnvironmentVariable("VELMOR_SOURCE_DIR") + QLatin1String("/tests/fixtures/") + relative;
}

QString program()
{
    // Same scheme on the build tree; an unset VELMOR_BINARY_DIR leaves "/bin/velmor-console".
    return qEnvironmentVariable("VELMOR_BINARY_DIR") + QLatin1String("/bin/velmor-console");
}

void loadResources()
{
    initConsoleResources();
}

bool wearsBadge(const QIcon &trayIcon, const QString &picture, QString *why)
{
    // A QIcon's pixmap can come back at another size than asked (0 x 0 for a null icon), so the
    // size is checked before any fixed coordinate below is read; ARGB32 makes pixelColor carry
    // alpha.
    const QImage icon = trayIcon.pixmap(22, 22).toImage().convertToFormat(QImage::Format_ARGB32);
    if (icon.size() != QSize(22, 22)) {
        *why = QStringLiteral("an icon of %1 x %2").arg(icon.width()).arg(icon.height());
        return false;
    }
    // The badge sits in the lower right 12 x 12: a point of its disc away from the white marks.
    const QImage badge = QImage(picture).scaled(12, 12, Qt::KeepAspectRatio, Qt::SmoothTransformation);
    // Badge point (2, 6) lands on icon point (12, 16), since the 12 x 12 corner of a 22 x 22 icon
    // starts at (10, 10).
    const QColor want = badge.pixelColor(2, 6);
    const QColor got = icon.pixelColor(12, 16);
    // Each channel must differ by less than 12: a wanted red of 200 accepts 189 to 211 and refuses
    // 188.
    if (qAbs(want.red() - got.red()) >= 12 || qAbs(want.green() - got.green()) >= 12
        || qAbs(want.blue() - got.blue()) >= 12) {
        *why = QStringLiteral("%1 instead of %2 of %3").arg(got.name(), want.name(), picture);
        return false;
    }
    // The product image is there too: its upper left is not the badge.
    if (icon.pixelColor(11, 4).alpha() == 0 || icon.pixelColor(11, 4) == got) {
        *why = QStringLiteral("no product image beside the badge");
        return false;
    }
    return true;
}

void prepareProcess()
{
    // Kept for the life of the process; removed with it by the temporary folder of the system.
    static QTemporaryDir runtime(QDir::tempPath() + QLatin1String("/velmor-console-test-XXXXXX"));
    // Owner-only access (0700), the mode the XDG base directory rules ask of a runtime folder; Qt
    // warns about one that is more open.
    QFile::setPermissions(runtime.path(), QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
    qputenv("XDG_RUNTIME_DIR", QFile::encodeName(runtime.path()));
    // The pid makes the session differ between suites started side by side.
    qputenv("XDG_SESSION_ID", "test-" + QByteArray::number(::getpid()));
    // The offscreen platform needs no display, so the suites run headless.
    qputenv("QT_QPA_PLATFORM", "offscreen");
    // The updater's check at start goes nowhere but to a closed local port, unless a suite runs a test site.
    if (qEnvironmentVariableIsEmpty("VELMOR_VENDOR_SITE"))
        qputenv("VELMOR_VENDOR_SITE", "127.0.0.1:1");
}

Machine::Machine()
{
    // m_root already exists here, since members are built before the body runs.
    qputenv("VELMOR_ROOT", QFile::encodeName(m_root.path()));
}

Machine::~Machine()
{
    // The variable is removed outright, not set back to any value it had before this Machine.
    qunsetenv("VELMOR_ROOT");
}

QProcessEnvironment Machine::environment(quint16 servicePort) const
{
    // Read at call time, so it carries what prepareProcess put into this process; the inserts
    // below then override root, port and platform.
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QStringLiteral("VELMOR_ROOT"), m_root.path());
    environment.insert(QStringLiteral("VELMOR_IPC_PORT"), QString::number(servicePort));
    environment.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
    return environment;
}

// Members are built in declaration order (machine, service, connector, cabinet, status, handler),
// and each later one takes pointers to earlier ones, so reordering the struct's members breaks the
// wiring.
Model::Model(const QVariantMap &script)
    : service(std::make_unique<FakeService>())
    , cabinet(&connector)
    , status(&connector, &cabinet)
    , handler(&status, &cabinet)
{
    service->setScript(script);
    // qFatal ends the test process, so no test runs against a service without a port.
    if (!service->listen())
        qFatal("the fake service cannot listen");
    // The port is known only once listen has succeeded, so it is exported after that and before
    // the connector connects.
    qputenv("VELMOR_IPC_PORT", QByteArray::number(service->port()));
    // The handler is attached before connectToService, so it is in place when the link comes up.
    connector.setJsonRPCHandler(&handler);
    connector.connectToService();
}

Model::~Model()
{
    // The handler is destroyed before the connector (reverse declaration order), so the
    // connector's pointer to it is cleared first.
    connector.setJsonRPCHandler(nullptr);
    qunsetenv("VELMOR_IPC_PORT");
}

Tray::Tray(const QVariantMap &script)
    : model(script)
    , settingsUnlock(&model.status, &model.cabinet)
    , icon(&model.status, &settingsUnlock, &model.cabinet)
{ }

Desktop::Desktop(const QVariantMap &script, bool laterStart)
    : service(std::make_unique<FakeService>())
{
    if (laterStart) {
        QFile settings(machine.path() + QLatin1String("/settings/Velmor/Agent.ini"));
        QDir().mkpath(machine.path() + QLatin1String("/settings/Velmor"));
        // A failed open or an empty write aborts the test process rather than letting the test run
        // as a first start.
        if (!settings.open(QIODevice::WriteOnly) || settings.write("[General]\nfirststart=false\n") <= 0)
            qFatal("cannot write the settings of a later start");
    }
    service->setScript(script);
    if (!service->listen())
        qFatal("the fake service cannot listen");
    qputenv("VELMOR_IPC_PORT", QByteArray::number(service->port()));
    // Constructed last, when VELMOR_ROOT and VELMOR_IPC_PORT are both set.
    agent = std::make_unique<Agent>();
}

Desktop::~Desktop()
{
    // The service counts as gone once it has no open links and no longer listens; the Agent goes
    // before the service, which is reset next.
    closeAgent(agent, [this] { return service->openLinks() == 0 && !service->isListening(); });
    service.reset();
    qunsetenv("VELMOR_IPC_PORT");
}

void closeAgent(std::unique_ptr<Agent> &agent, const std::function<bool()> &serviceGone)
{
    // Calls still on their way are answered first, so none outlives the test waiting for its deadline. A call the
    // service took no more (the test stopped it before it read the call) is forgotten instead.
    QDeadlineTimer deadline(5000);
    Velmor::RequestManager *requests = Velmor::RequestManager::instance();
    while (!requests->requests().isEmpty() && !deadline.hasExpired() && !serviceGone())
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
    const QList<Velmor::Request *> unanswered = requests->requests();
    for (Velmor::Request *request : unanswered)
        requests->drop(request);
    // Runs the deleteLater deletions already posted now, before the Agent itself is destroyed,
    // rather than at some later turn of the event loop.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    agent.reset();
}

PythonService::PythonService(const QVariantMap &script)
{
    // The script goes to a file in this object's temporary folder, and the Python fixture is given
    // its path.
    const QString path = m_folder.filePath(QStringLiteral("script.json"));
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly) || file.write(Velmor::Json::stringify(script).toUtf8()) <= 0)
        return;
    file.close();
    // PR_SET_PDEATHSIG makes Linux kill the child with SIGKILL when the test process dies.
    m_process.setChildProcessModifier([] { ::prctl(PR_SET_PDEATHSIG, SIGKILL); });
    // stderr passes straight through to the test's own; stdout is what lines() reads.
    m_process.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    m_process.start(QStringLiteral("python3"),
        { fixture(QStringLiteral("fake_console_service.py")), QStringLiteral("--script"), path });
    if (!m_process.waitForStarted(30000))
        return;
    QDeadlineTimer deadline(30000);
    // Reads until the first complete line arrives, within a 30-second budget that every wait
    // shares.
    while (m_lines.isEmpty() && !deadline.hasExpired() && m_process.waitForReadyRead(int(deadline.remainingTime())))
        lines();
    const QStringList first = m_lines.value(0).split(QLatin1Char(' '));
    // A first line "listening 40123" sets the port to 40123; any other first line leaves it 0.
    if (first.value(0) == QLatin1String("listening"))
        m_port = quint16(first.value(1).toUInt());
}

PythonService::~PythonService()
{
    if (m_process.state() == QProcess::NotRunning)
        return;
    command({ { QStringLiteral("quit"), true } });
    // Ten seconds for an orderly quit, then SIGKILL.
    if (!m_process.waitForFinished(10000)) {
        m_process.kill();
        m_process.waitForFinished();
    }
}

QStringList PythonService::lines()
{
    // Only complete lines are taken; a partial one stays buffered until its newline comes. Nothing
    // collects output in the background, so new lines appear only when this is called.
    while (m_process.canReadLine())
        m_lines.append(QString::fromUtf8(m_process.readLine()).trimmed());
    return m_lines;
}

int PythonService::count(const QString &prefix)
{
    int n = 0;
    // A bool adds 1 or 0. Prefixes match loosely: with "message 1 {...}" and "message 10 {...}"
    // collected, count("message 1") is 2.
    for (const QString &line : lines())
        n += line.startsWith(prefix);
    return n;
}

void PythonService::push(const QString &method, const QVariantList &params)
{
    command({ { QStringLiteral("push"), QVariantList { method, QVariant(params) } } });
}

void PythonService::stop()
{
    command({ { QStringLiteral("stop"), true } });
}

void PythonService::listen()
{
    command({ { QStringLiteral("listen"), true } });
}

void PythonService::command(const QVariantMap &order)
{
    // Orders are newline-separated JSON; nothing is read back, and the write is waited on for at
    // most 10 seconds.
    m_process.write(Velmor::Json::stringify(order).toUtf8() + '\n');
    m_process.waitForBytesWritten(10000);
}

void pushTowards(FakeService *service, int state)
{
    // Any other state, 7 included, pushes nothing.
    switch (state) {
    case 1:
        service->stop();
        break;
    case 3:
        service->push(QStringLiteral("setIdentificationError"),
            { 1,
                QVariantMap {
                    { QStringLiteral("code"), 31 }, { QStringLiteral("message"), QStringLiteral("down") } } });
        break;
    case 4:
        service->push(QStringLiteral("setNetworks"),
            { QVariantMap {
                { QStringLiteral("defaultRouteId"), QString() }, { QStringLiteral("networks"), QVariantList() } } });
        break;
    case 5:
        service->push(QStringLiteral("setNetworkProtection"), { QStringLiteral("eth0"), false });
        break;
    case 6:
        service->push(QStringLiteral("setGlobalFiltering"), { false });
        break;
    default:
        break;
    }
}

QVariantMap script(const QString &name)
{
    QFile file(fixture(QLatin1String("console_service/") + name + QLatin1String(".json")));
    // A missing file gives an empty script, and so does content that does not convert to a map.
    if (!file.open(QIODevice::ReadOnly))
        return QVariantMap();
    return Velmor::Json::parse(QString::fromUtf8(file.readAll())).toMap();
}

QVariantMap withPush(QVariantMap script, const QString &method, const QVariant &params)
{
    // "push" holds [method, params] pairs. With [["a", x], ["b", y]], withPush(s, "b", z) gives
    // [["a", x], ["b", z]], and an invalid params gives [["a", x]].
    QVariantList push = script.value(QStringLiteral("push")).toList();
    for (qsizetype i = 0; i < push.size(); ++i) {
        if (push.at(i).toList().value(0).toString() != method)
            continue;
        if (params.isValid())
            push[i] = QVariantList { method, params };
        else
            push.removeAt(i);
        // Only the first pair with that method is touched. With no such pair the script comes back
        // unchanged, except that "push" is inserted as an empty list if it was missing.
        break;
    }
    script.insert(QStringLiteral("push"), push);
    return script;
}

Programs::~Programs()
{
    for (const std::unique_ptr<QProcess> &process : m_processes) {
        // Each process still running is killed and given up to 30 seconds to be reaped.
        if (process->state() != QProcess::NotRunning) {
            process->kill();
            process->waitForFinished(30000);
        }
    }
}

QProcess *Programs::start(const QStringList &arguments, const QProcessEnvironment &environment, const QString &program)
{
    // Each QProcess is its own heap object, so the returned pointer stays valid as the vector
    // grows, until Programs is destroyed.
    m_processes.push_back(std::make_unique<QProcess>());
    QProcess *process = m_processes.back().get();
    process->setProcessEnvironment(environment);
    process->setProcessChannelMode(QProcess::ForwardedErrorChannel);
    // A child of a test that dies goes with it instead of running on unattended.
    process->setChildProcessModifier([] { ::prctl(PR_SET_PDEATHSIG, SIGKILL); });
    process->start(program.isEmpty() ? ConsoleTest::program() : program, arguments);
    // The result of waitForStarted is dropped; a caller sees a failed start in the process's state
    // and error.
    process->waitForStarted(30000);
    return process;
}

int exitCode(QProcess *process, int msec)
{
    // -1 cannot be a normal exit code on Unix, where codes run from 0 to 255, so it marks a
    // timeout or a crash.
    if (process->state() != QProcess::NotRunning && !process->waitForFinished(msec))
        return -1;
    return process->exitStatus() == QProcess::NormalExit ? process->exitCode() : -1;
}

} // namespace ConsoleTest
