/*
 * Checks the single-instance hand-over end to end, with the test process itself holding the
 * QtSingleApplication instance. A program started by ConsoleTest::Programs in the test's own
 * session finds that instance and sends its arguments as a message, which the test reads through a
 * QSignalSpy on messageReceived. An unlock request ("-p") also waits on a shared-memory segment
 * keyed by UnlockFlag::key(). The first byte the test writes there becomes the requester's exit
 * code. Tests that need a real running copy give it a fresh XDG_SESSION_ID from newSession, so it
 * does not find the test process, and point it at a Python fake service. listening and unlockKey
 * briefly swap XDG_SESSION_ID to compute the names another session would use.
 */
#include "consoletest.h"

#include "app/singleinstancepeer.h"
#include "app/unlockflag.h"

#include <QDir>
#include <QFileInfo>
#include <QSharedMemory>
#include <QSignalSpy>

#include <csignal>
#include <unistd.h>

// Runs of the real program. The test process is the running copy where the test answers for it; real copies
// run under sessions of their own, answered by the python fake service.
class tst_SingleInstance : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    // The test process must be the only instance in its session: a copy already holding it would
    // take every message these tests expect to receive.
    void initTestCase();

    void secondStartHandsOver_data();
    void secondStartHandsOver();
    void requesterReadsTheAnswer_data();
    void requesterReadsTheAnswer();
    void staleSegmentReclaimed();
    void liveSegmentLeftAlone();

    void closeWithoutCopyStartsNothing();
    void closeRealCopy();
    void ownUnlockWithoutCopy_data();
    void ownUnlockWithoutCopy();
    void ownUnlockWaitsForThePage();
    void killedCopyReleasesRequester();
    void twoUsersStayApart();

private:
    // The environment of a real copy of its own session.
    QProcessEnvironment sessionEnvironment(const ConsoleTest::Machine &machine, quint16 port, const QString &session);
    // Builds a throwaway SingleInstancePeer only to read the socket name it would use for that
    // session and uid. Only the file name is kept, so the caller's folder decides where it is
    // looked for, and an empty name counts as not listening.
    static bool listening(const QString &folder, const QString &session, uint uid = ::geteuid());
    // Gives the shared-memory key a requester of that session would use, so a test can watch a
    // segment that is not under this process's own key.
    static QString unlockKey(const QString &session);
    // A session name no other run of this suite uses.
    QString newSession(const QString &kind)
    {
        // For example, the third call in process 4242 with kind "copy" gives "copy-4242-3": the
        // pid keeps parallel runs of the suite apart, the counter keeps tests of one run apart.
        return QStringLiteral("%1-%2-%3").arg(kind).arg(::getpid()).arg(++m_sessions);
    }

    // Set once in initTestCase; every spy on messageReceived connects to it.
    QtSingleApplication *m_app = nullptr;
    // Only grows, so no two sessions of one run share a name.
    int m_sessions = 0;
};

void tst_SingleInstance::initTestCase()
{
    m_app = qobject_cast<QtSingleApplication *>(qApp);
    QVERIFY(!m_app->isRunning());
}

QProcessEnvironment tst_SingleInstance::sessionEnvironment(
    const ConsoleTest::Machine &machine, quint16 port, const QString &session)
{
    QProcessEnvironment environment = machine.environment(port);
    // Overriding the session is what moves a copy out of the test process's reach, so it runs as a
    // real first instance.
    environment.insert(QStringLiteral("XDG_SESSION_ID"), session);
    return environment;
}

bool tst_SingleInstance::listening(const QString &folder, const QString &session, uint uid)
{
    // The socket's name is the one a copy of that user and session gives it, in whichever folder it lives.
    const QByteArray saved = qgetenv("XDG_SESSION_ID");
    // The variable is put back right after construction, so this relies on the peer taking the
    // session name when it is built.
    qputenv("XDG_SESSION_ID", session.toUtf8());
    const SingleInstancePeer peer(nullptr, QStringLiteral("velmor-agent%1S-1-22-1-") + QString::number(uid));
    qputenv("XDG_SESSION_ID", saved);
    const QString name = QFileInfo(peer.socketPath()).fileName();
    return !name.isEmpty() && QFileInfo::exists(folder + QLatin1Char('/') + name);
}

QString tst_SingleInstance::unlockKey(const QString &session)
{
    const QByteArray saved = qgetenv("XDG_SESSION_ID");
    qputenv("XDG_SESSION_ID", session.toUtf8());
    const QString key = UnlockFlag::key();
    qputenv("XDG_SESSION_ID", saved);
    return key;
}

void tst_SingleInstance::secondStartHandsOver_data()
{
    // Each row gives the arguments of the second start and the one message the running instance
    // must receive.
    QTest::addColumn<QStringList>("arguments");
    QTest::addColumn<QString>("message");
    QTest::newRow("plain start") << QStringList() << "1";
    QTest::newRow("hidden start") << QStringList { "-h" } << "1";
    QTest::newRow("close") << QStringList { "-c" } << "close";
    // With both "-c" and "-p", only "close" is sent: the unlock request is dropped.
    QTest::newRow("close wins over unlock") << QStringList { "-p", "uninstall", "-c" } << "close";
}

// machine.environment(1) keeps the test's own session, so the started program is always the second
// copy.
void tst_SingleInstance::secondStartHandsOver()
{
    QFETCH(QStringList, arguments);
    QFETCH(QString, message);
    ConsoleTest::Machine machine;
    ConsoleTest::Programs programs;
    QSignalSpy received(m_app, &QtSingleApplication::messageReceived);
    QProcess *second = programs.start(arguments, machine.environment(1));
    // QTRY_COMPARE spins the event loop, which is what lets the message reach the spy.
    QTRY_COMPARE(received.size(), 1);
    QCOMPARE(received.first().first().toString(), message);
    QCOMPARE(ConsoleTest::exitCode(second), 0);
    // A copy that found another one never started the tray program: nothing was written on the machine.
    QVERIFY(!QFile::exists(machine.path() + QLatin1String("/settings")));
}

void tst_SingleInstance::requesterReadsTheAnswer_data()
{
    // The byte the test writes as the answer, and the exit code the requester must end with: 1
    // gives 100, 2 gives 101, any other value 0.
    QTest::addColumn<int>("byte");
    QTest::addColumn<int>("exitCode");
    QTest::newRow("granted") << 1 << 100;
    QTest::newRow("cancelled") << 2 << 101;
    QTest::newRow("anything else") << 3 << 0;
}

void tst_SingleInstance::requesterReadsTheAnswer()
{
    QFETCH(int, byte);
    QFETCH(int, exitCode);
    ConsoleTest::Machine machine;
    ConsoleTest::Programs programs;
    QSignalSpy received(m_app, &QtSingleApplication::messageReceived);
    QProcess *requester = programs.start({ QStringLiteral("-p"), QStringLiteral("uninstall") }, machine.environment(1));
    QTRY_COMPARE(received.size(), 1);
    QCOMPARE(received.first().first().toString(), QStringLiteral("unlock uninstall"));
    // The requester made this segment under the test's own session key; the test attaches as the
    // running copy would.
    QSharedMemory segment(UnlockFlag::key());
    QVERIFY(segment.attach());
    QVERIFY(segment.lock());
    // While the requester waits, the byte is still 0.
    QCOMPARE(int(*static_cast<quint8 *>(segment.data())), 0);
    *static_cast<quint8 *>(segment.data()) = quint8(byte);
    // Unlocking lets the requester read the answer; detaching lets the segment go once the
    // requester detaches too.
    segment.unlock();
    segment.detach();
    QCOMPARE(ConsoleTest::exitCode(requester), exitCode);
}

// A requester killed with SIGKILL cannot remove its segment. The test checks that the segment
// outlives it, makes another stale one, and then checks that a later requester still gets through
// and reads a fresh answer.
void tst_SingleInstance::staleSegmentReclaimed()
{
    ConsoleTest::Machine machine;
    ConsoleTest::Programs programs;
    QSignalSpy received(m_app, &QtSingleApplication::messageReceived);
    QProcess *killed = programs.start({ QStringLiteral("-p"), QStringLiteral("first") }, machine.environment(1));
    QTRY_COMPARE(received.size(), 1);
    ::kill(pid_t(killed->processId()), SIGKILL);
    QCOMPARE(ConsoleTest::exitCode(killed), -1);
    QSharedMemory left(UnlockFlag::key());
    QVERIFY2(left.attach(), "the killed requester left its segment");
    left.detach();
    // The test's own attachment was the last one, so the segment is gone now.
    QVERIFY(!left.attach());
    // Gone by the detach above (the last attachment removes it): make another stale one the same way.
    killed = programs.start({ QStringLiteral("-p"), QStringLiteral("again") }, machine.environment(1));
    QTRY_COMPARE(received.size(), 2);
    ::kill(pid_t(killed->processId()), SIGKILL);
    // Only the reaping matters here, not the code.
    ConsoleTest::exitCode(killed);

    QProcess *requester = programs.start({ QStringLiteral("-p"), QStringLiteral("second") }, machine.environment(1));
    QTRY_COMPARE(received.size(), 3);
    QCOMPARE(received.last().first().toString(), QStringLiteral("unlock second"));
    // Writes Granted into the segment the third requester is waiting on; true means it was found
    // and written.
    QVERIFY(UnlockFlag::answer(UnlockFlag::Granted));
    QCOMPARE(ConsoleTest::exitCode(requester), 100);
}

// While the first requester still waits on its segment, a second "-p" exits 0 without sending any
// message, and the first keeps waiting until it gets its own answer.
void tst_SingleInstance::liveSegmentLeftAlone()
{
    ConsoleTest::Machine machine;
    ConsoleTest::Programs programs;
    QSignalSpy received(m_app, &QtSingleApplication::messageReceived);
    QProcess *waiting = programs.start({ QStringLiteral("-p"), QStringLiteral("first") }, machine.environment(1));
    QTRY_COMPARE(received.size(), 1);
    QProcess *second = programs.start({ QStringLiteral("-p"), QStringLiteral("second") }, machine.environment(1));
    QCOMPARE(ConsoleTest::exitCode(second), 0);
    // Still one message: the second requester never handed over.
    QCOMPARE(received.size(), 1);
    QCOMPARE(waiting->state(), QProcess::Running);
    QVERIFY(UnlockFlag::answer(UnlockFlag::Canceled));
    QCOMPARE(ConsoleTest::exitCode(waiting), 101);
}

// With no copy in a fresh session, neither "-c" nor "-c -p" starts the tray program, which the
// absent settings file shows.
void tst_SingleInstance::closeWithoutCopyStartsNothing()
{
    ConsoleTest::Machine machine;
    ConsoleTest::Programs programs;
    const QString session = newSession(QStringLiteral("alone"));
    for (const QStringList &arguments : { QStringList { "-c" }, QStringList { "-c", "-p", "uninstall" } }) {
        QProcess *program = programs.start(arguments, sessionEnvironment(machine, 1, session));
        QCOMPARE(ConsoleTest::exitCode(program), 0);
    }
    QVERIFY(!QFile::exists(machine.path() + QLatin1String("/settings")));
}

// Starts a hidden real copy in its own session against the "protected" script, and waits until its
// socket exists and it has connected. Then "-c" from the same session must end both programs with
// 0 and remove the socket.
void tst_SingleInstance::closeRealCopy()
{
    ConsoleTest::Machine machine;
    ConsoleTest::Programs programs;
    ConsoleTest::PythonService service(ConsoleTest::script(QStringLiteral("protected")));
    QVERIFY(service.isListening());
    const QString session = newSession(QStringLiteral("copy"));
    QProcess *copy = programs.start({ QStringLiteral("-h") }, sessionEnvironment(machine, service.port(), session));
    // The socket shows up asynchronously, so it is polled.
    QTRY_VERIFY(listening(qEnvironmentVariable("XDG_RUNTIME_DIR"), session));
    QTRY_COMPARE(service.count(QStringLiteral("connected")), 1);
    // First start on this machine: the default-route network was protected.
    QTRY_COMPARE(service.count(QStringLiteral("message 1 {\"id\"")), 2);
    QProcess *closer = programs.start({ QStringLiteral("-c") }, sessionEnvironment(machine, service.port(), session));
    QCOMPARE(ConsoleTest::exitCode(closer), 0);
    QCOMPARE(ConsoleTest::exitCode(copy), 0);
    QVERIFY(!listening(qEnvironmentVariable("XDG_RUNTIME_DIR"), session));
}

// "unreachable" stops the service before the program starts; "protected" leaves it running with
// settings not locked.
void tst_SingleInstance::ownUnlockWithoutCopy_data()
{
    QTest::addColumn<QString>("situation");
    QTest::newRow("service unreachable") << "unreachable";
    QTest::newRow("settings unlocked") << "protected";
}

// With no copy in its session, "-p uninstall" answers itself and exits 100 in both rows.
void tst_SingleInstance::ownUnlockWithoutCopy()
{
    QFETCH(QString, situation);
    ConsoleTest::Machine machine;
    ConsoleTest::Programs programs;
    ConsoleTest::PythonService service(ConsoleTest::script(QStringLiteral("protected")));
    QVERIFY(service.isListening());
    if (situation == QLatin1String("unreachable"))
        service.stop();
    const QString session = newSession(QStringLiteral("own"));
    QProcess *program = programs.start(
        { QStringLiteral("-p"), QStringLiteral("uninstall") }, sessionEnvironment(machine, service.port(), session));
    QCOMPARE(ConsoleTest::exitCode(program), 100);
}

// Against the "locked" script, the program alone in its session keeps running instead of answering
// at once. A "-c" from the same environment then ends it with 0, not with the granted code.
void tst_SingleInstance::ownUnlockWaitsForThePage()
{
    ConsoleTest::Machine machine;
    ConsoleTest::Programs programs;
    ConsoleTest::PythonService service(ConsoleTest::script(QStringLiteral("locked")));
    QVERIFY(service.isListening());
    const QString session = newSession(QStringLiteral("page"));
    const QProcessEnvironment environment = sessionEnvironment(machine, service.port(), session);
    QProcess *program = programs.start({ QStringLiteral("-p"), QStringLiteral("uninstall") }, environment);
    // It connects and takes the whole state, and is still there: the password is asked, not skipped.
    QTRY_COMPARE(service.count(QStringLiteral("connected")), 1);
    QTRY_COMPARE(service.count(QStringLiteral("message 1 {\"id\"")), 2);
    QCOMPARE(program->state(), QProcess::Running);
    QProcess *closer = programs.start({ QStringLiteral("-c") }, environment);
    QCOMPARE(ConsoleTest::exitCode(closer), 0);
    QCOMPARE(ConsoleTest::exitCode(program), 0);
}

// A requester that found a locked copy waits for it. Killing the copy without an answer must still
// let the requester exit 0.
void tst_SingleInstance::killedCopyReleasesRequester()
{
    ConsoleTest::Machine machine;
    ConsoleTest::Programs programs;
    ConsoleTest::PythonService service(ConsoleTest::script(QStringLiteral("locked")));
    QVERIFY(service.isListening());
    const QString session = newSession(QStringLiteral("killed"));
    const QProcessEnvironment environment = sessionEnvironment(machine, service.port(), session);
    QProcess *copy = programs.start({ QStringLiteral("-h") }, environment);
    QTRY_VERIFY(listening(qEnvironmentVariable("XDG_RUNTIME_DIR"), session));
    QTRY_COMPARE(service.count(QStringLiteral("connected")), 1);
    QProcess *requester = programs.start({ QStringLiteral("-p"), QStringLiteral("uninstall") }, environment);
    // A fresh object for every look: one whose first look found nothing keeps that answer.
    const QString key = unlockKey(session);
    QTRY_VERIFY(QSharedMemory(key).attach());
    QCOMPARE(requester->state(), QProcess::Running);
    ::kill(pid_t(copy->processId()), SIGKILL);
    // A longer wait than the default: the requester must first notice that the copy is gone.
    QCOMPARE(ConsoleTest::exitCode(requester, 10000), 0);
}

// Runs two real copies under one session name but different users, and checks that their sockets
// and their "-c" stay per user.
void tst_SingleInstance::twoUsersStayApart()
{
    if (::geteuid() != 0)
        QSKIP("needs root to run a copy as another user");
    const uid_t other = 65534;
    ConsoleTest::Machine machine;
    // The other user's machine, home and temporary folder: in /tmp, which he can reach whatever this test's TMPDIR
    // names, and gone with the test.
    QTemporaryDir otherMachine(QStringLiteral("/tmp/velmor-other-user-XXXXXX"));
    QVERIFY(otherMachine.isValid());
    // The other user must own the folder to create his sockets and files in it.
    QVERIFY(::chown(QFile::encodeName(otherMachine.path()).constData(), other, other) == 0);
    ConsoleTest::Programs programs;
    ConsoleTest::PythonService service(ConsoleTest::script(QStringLiteral("protected")));
    QVERIFY(service.isListening());
    const QString session = newSession(QStringLiteral("shared"));

    // Without a runtime folder of his session, the other user's copy makes one in his temporary folder.
    QProcessEnvironment otherEnvironment = sessionEnvironment(machine, service.port(), session);
    otherEnvironment.remove(QStringLiteral("XDG_RUNTIME_DIR"));
    otherEnvironment.insert(QStringLiteral("VELMOR_ROOT"), otherMachine.path());
    otherEnvironment.insert(QStringLiteral("HOME"), otherMachine.path());
    otherEnvironment.insert(QStringLiteral("TMPDIR"), otherMachine.path());
    // setpriv switches real and effective uid and gid and drops supplementary groups before
    // running the program with the given arguments.
    const auto asOther = [&](const QStringList &arguments) {
        const QStringList wrapped = QStringList { QStringLiteral("--reuid=65534"), QStringLiteral("--regid=65534"),
            QStringLiteral("--clear-groups"), QStringLiteral("--"), ConsoleTest::program() }
            + arguments;
        return programs.start(wrapped, otherEnvironment, QStringLiteral("setpriv"));
    };

    QProcess *mine = programs.start({ QStringLiteral("-h") }, sessionEnvironment(machine, service.port(), session));
    QTRY_VERIFY(listening(qEnvironmentVariable("XDG_RUNTIME_DIR"), session));
    QProcess *theirs = asOther({ QStringLiteral("-h") });
    // The other copy's socket lives in the folder it made under its TMPDIR, and its name carries
    // that user's uid.
    QTRY_VERIFY(listening(otherMachine.filePath(QStringLiteral("velmor-65534")), session, other));
    // Both copies talk to the same fake service.
    QTRY_COMPARE(service.count(QStringLiteral("connected")), 2);
    QCOMPARE(mine->state(), QProcess::Running);
    QCOMPARE(theirs->state(), QProcess::Running);

    // The other user's "-c" reaches only the other user's copy.
    QCOMPARE(ConsoleTest::exitCode(asOther({ QStringLiteral("-c") })), 0);
    QCOMPARE(ConsoleTest::exitCode(theirs), 0);
    QCOMPARE(mine->state(), QProcess::Running);
    // Only now does this user's "-c" end this user's copy.
    QProcess *closer = programs.start({ QStringLiteral("-c") }, sessionEnvironment(machine, service.port(), session));
    QCOMPARE(ConsoleTest::exitCode(closer), 0);
    QCOMPARE(ConsoleTest::exitCode(mine), 0);
}

CONSOLE_TEST_MAIN(tst_SingleInstance)
#include "tst_singleinstance.moc"
