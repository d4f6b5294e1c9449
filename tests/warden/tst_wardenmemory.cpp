#include "../cabinet/accountservice.h"
#include "ipcprobe.h"
#include "livewarden.h"
#include "scratchroot.h"
#include "servertest.h"

#include <QtTest>

namespace {

const QString user = QStringLiteral("owner@example.com");
const QString password = QStringLiteral("Pa55-7f3c-unique-secret");

// A size line of a process's status ("VmHWM", the peak resident set so far; "VmRSS", the resident set now), in KiB;
// -1 when it cannot be read.
qint64 statusKiB(qint64 pid, const QByteArray &field)
{
    QFile status(QStringLiteral("/proc/%1/status").arg(pid));
    if (!status.open(QIODevice::ReadOnly))
        return -1;
    // Files of /proc have no size: read to the end, not while atEnd() is false.
    const QList<QByteArray> lines = status.readAll().split('\n');
    const QByteArray prefix = field + ':';
    for (const QByteArray &line : lines) {
        if (line.startsWith(prefix))
            return line.mid(prefix.size()).trimmed().split(' ').value(0).toLongLong();
    }
    return -1;
}

qint64 peakKiB(qint64 pid)
{
    return statusKiB(pid, "VmHWM");
}

qint64 residentKiB(qint64 pid)
{
    return statusKiB(pid, "VmRSS");
}

// The next line of a process, the event loop running meanwhile.
QByteArray lineOf(QProcess &process, int timeout = 60000)
{
    QTest::qWaitFor([&process] { return process.canReadLine() || process.state() == QProcess::NotRunning; }, timeout);
    return process.canReadLine() ? process.readLine().trimmed() : process.readAllStandardError();
}

} // namespace

// The memory a local peer of the real velmor-warden can make it hold, read from the kernel as the service's peak
// resident set: a batch of calls whose answers it never reads, and many packets it never finishes.
class tst_WardenMemory : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void initTestCase();
    void peerCannotGrowTheService();
    void unreadOutputIsBoundedPerUser_data();
    void unreadOutputIsBoundedPerUser();

private:
    AccountService m_account;
    QTemporaryDir m_logs;
    WardenTest::Resolver m_resolver;
};

void tst_WardenMemory::initTestCase()
{
    QCoreApplication::setOrganizationName(QStringLiteral("Velmor"));
    QCoreApplication::setApplicationName(QStringLiteral("Service"));
    QVERIFY(m_account.start());
    // The longest lists the link carries: each "domains" answer is about half a megabyte.
    m_account.addAccount(user, password, 1, 10000);
    QVERIFY(m_resolver.start(m_logs.filePath(QStringLiteral("queries.jsonl"))));
}

void tst_WardenMemory::peerCannotGrowTheService()
{
    // Under AddressSanitizer, memory freed is kept for a while: that is not what is measured here.
    const QByteArray sanitizer = qgetenv("ASAN_OPTIONS");
    qputenv("ASAN_OPTIONS", sanitizer + (sanitizer.isEmpty() ? "" : ":") + "quarantine_size_mb=16");
    WardenTest::LiveWarden warden(m_account, m_resolver.port(),
        { { NetworkTest::adapterId(1), QStringLiteral("Ethernet"), QStringLiteral("192.168.1.20"),
            QStringLiteral("10.0.0.1"), true } },
        {});
    QVERIFY2(warden.start(), warden.process ? warden.process->readAllStandardError().constData() : "not started");
    const qint64 pid = warden.process->processId();

    QProcess client;
    client.start(QStringLiteral("/usr/bin/python3"),
        { TestSupport::fixture(QStringLiteral("warden_client.py")), QStringLiteral("pressure"),
            QStringLiteral("--port"), QString::number(warden.ipcPort), QStringLiteral("--user"), user,
            QStringLiteral("--password"), password });
    QVERIFY(client.waitForStarted(10000));
    QMap<QString, qint64> peaks;
    QString out;
    while (client.state() == QProcess::Running || client.canReadLine()) {
        if (!client.canReadLine() && !client.waitForReadyRead(300000))
            break;
        while (client.canReadLine()) {
            const QString line = QString::fromUtf8(client.readLine()).trimmed();
            out += line + QLatin1Char('\n');
            if (!line.startsWith(QLatin1String("checkpoint ")))
                continue;
            peaks.insert(line.mid(11), peakKiB(pid));
            client.write("ok\n");
        }
    }
    QVERIFY(client.state() == QProcess::NotRunning || client.waitForFinished(300000));
    QVERIFY2(client.exitStatus() == QProcess::NormalExit && client.exitCode() == 0,
        qPrintable(out + QString::fromUtf8(client.readAllStandardError())));
    QCOMPARE(peaks.keys(), QStringList({ "baseline", "partial packets", "slow reader" }));
    qInfo("peak resident set: %lld KiB at start, %lld KiB after the slow reader, %lld KiB after the unfinished packets",
        peaks.value("baseline"), peaks.value("slow reader"), peaks.value("partial packets"));
    // The answers the slow reader would get come to 30 MB, the unfinished packets to 600 MiB. AddressSanitizer's
    // allocator keeps what a growing buffer leaves behind and adds its shadow: the same service needs about twice.
#if defined(__SANITIZE_ADDRESS__)
    const qint64 boundKiB = 512 * 1024;
#else
    const qint64 boundKiB = 256 * 1024;
#endif
    QVERIFY2(peaks.value("slow reader") - peaks.value("baseline") < boundKiB,
        qPrintable(
            QStringLiteral("slow reader: %1 KiB more").arg(peaks.value("slow reader") - peaks.value("baseline"))));
    // The batch may still be answered when the unfinished packets arrive: both together stay under a bound too.
    QVERIFY2(peaks.value("partial packets") - peaks.value("baseline") < boundKiB * 3 / 2,
        qPrintable(QStringLiteral("slow reader and unfinished packets: %1 KiB more")
                       .arg(peaks.value("partial packets") - peaks.value("baseline"))));
    // Stopped, the service has written all of its log.
    VERIFY_STOPS_CLEANLY(warden);
    const QStringList log = WardenTest::logOf(WardenTest::serviceName);
    QVERIFY2(!log.filter(QStringLiteral("IPC answer longer than")).isEmpty(), qPrintable(log.join(QLatin1Char('\n'))));
}

void tst_WardenMemory::unreadOutputIsBoundedPerUser_data()
{
    QTest::addColumn<QString>("mode");
    QTest::addColumn<int>("users");
    QTest::newRow("answers, one user") << "hoard" << 1;
    QTest::newRow("answers, three users") << "hoard" << 3;
    QTest::newRow("pushes, one user") << "trickle" << 1;
    QTest::newRow("pushes, three users") << "trickle" << 3;
}

// Other users' links that never read (or read a byte a second) while the service has megabytes for them: answers to
// batches of "domains" calls they keep sending, or the whole black list pushed at each of the parent's changes. What
// they leave unread is bounded per user and in all; the owner's desktop is answered meanwhile.
void tst_WardenMemory::unreadOutputIsBoundedPerUser()
{
    if (!WardenTest::isRoot())
        QSKIP("other users can be played only by root");
    QFETCH(QString, mode);
    QFETCH(int, users);
    const QByteArray sanitizer = qgetenv("ASAN_OPTIONS");
    if (!sanitizer.contains("quarantine_size_mb"))
        qputenv("ASAN_OPTIONS", sanitizer + (sanitizer.isEmpty() ? "" : ":") + "quarantine_size_mb=16");
    WardenTest::LiveWarden warden(m_account, m_resolver.port(),
        { { NetworkTest::adapterId(1), QStringLiteral("Ethernet"), QStringLiteral("192.168.1.20"),
            QStringLiteral("10.0.0.1"), true } },
        {});
    QVERIFY2(warden.start(), warden.process ? warden.process->readAllStandardError().constData() : "not started");
    const qint64 pid = warden.process->processId();

    WardenTest::IpcProbe desktop(warden.ipcPort);
    const int signIn = desktop.call(QStringLiteral("setCredentials"), { user, password });
    QVERIFY(desktop.waitForAnswer(signIn, 30000));
    QCOMPARE(desktop.result(signIn), QVariant(true));
    const auto selected = [&desktop] {
        const QList<WardenTest::IpcProbe::Notification> notes = desktop.named(QStringLiteral("setIdentification"));
        return notes.isEmpty() ? 0 : notes.last().params.value(1).toInt();
    };
    QTRY_VERIFY_WITH_TIMEOUT(selected() != 0, 30000);
    const int profile = selected();
    // The first call has the list fetched; it is held once a call returns it.
    QTRY_VERIFY_WITH_TIMEOUT(
        [&] {
            const int id = desktop.call(QStringLiteral("domains"), { profile, QStringLiteral("black") });
            return desktop.waitForAnswer(id, 30000) && desktop.result(id).toList().size() >= 10000;
        }(),
        60000);
    QVERIFY(desktop.settle());
    const qint64 baseline = residentKiB(pid);

    // The owner's calls are timed all along, one at a time; the service's memory is read meanwhile.
    qint64 peak = baseline;
    qint64 slowestMs = 0;
    int pending = 0;
    QElapsedTimer sent;
    QTimer sampler;
    sampler.setInterval(100);
    connect(&sampler, &QTimer::timeout, this, [&] {
        peak = qMax(peak, residentKiB(pid));
        if (pending && !desktop.hasAnswer(pending)) {
            slowestMs = qMax(slowestMs, sent.elapsed());
            return;
        }
        if (pending)
            slowestMs = qMax(slowestMs, sent.elapsed());
        pending = desktop.call(QStringLiteral("ping"));
        sent.start();
    });
    sampler.start();

    std::vector<std::unique_ptr<QProcess>> attackers;
    for (int i = 0; i < users; ++i) {
        attackers.push_back(std::make_unique<QProcess>());
        const QString uid = QString::number(60021 + i);
        QStringList arguments { QStringLiteral("--reuid=") + uid, QStringLiteral("--regid=") + uid,
            QStringLiteral("--clear-groups"), QStringLiteral("--"), QStringLiteral("/usr/bin/python3"),
            TestSupport::fixture(QStringLiteral("local_attacker.py")), mode, QString::number(warden.ipcPort),
            QStringLiteral("8") };
        if (mode == QLatin1String("hoard"))
            arguments << QString::number(profile) << QStringLiteral("6");
        attackers.back()->start(QStringLiteral("setpriv"), arguments);
        QVERIFY(attackers.back()->waitForStarted(30000));
    }
    if (mode == QLatin1String("hoard")) {
        for (const auto &attacker : attackers)
            QCOMPARE(lineOf(*attacker), QByteArray("done"));
    } else {
        for (const auto &attacker : attackers)
            QCOMPARE(lineOf(*attacker), QByteArray("holding"));
        // Each change has the whole list, 0.57 MB, pushed to every link.
        for (int i = 0; i < 40; ++i) {
            const int id = desktop.call(QStringLiteral("addDomain"),
                { profile, QStringLiteral("black"), QStringLiteral("change%1.example").arg(i) });
            QVERIFY2(desktop.waitForAnswer(id, 30000), "a change of the owner unanswered");
        }
        QVERIFY(desktop.settle());
    }
    sampler.stop();
    const QString figures = QStringLiteral("resident set %1 KiB at start, %2 KiB more at the peak; the owner's slowest "
                                           "call %3 ms")
                                .arg(baseline)
                                .arg(peak - baseline)
                                .arg(slowestMs);
    qInfo("%s", qPrintable(figures));

    for (const auto &attacker : attackers) {
        attacker->write("\n");
        attacker->closeWriteChannel();
        QVERIFY(attacker->waitForFinished(30000));
    }
    // Unbounded, one user's links grew the service by 120 to 180 MB and three users' by over 400 MB; the owner's calls
    // waited up to 6 s.
    const qint64 boundKiB = 100 * 1024;
    QVERIFY2(peak - baseline < boundKiB, qPrintable(figures));
    QVERIFY2(slowestMs < 2000, qPrintable(figures));
    QTRY_VERIFY2_WITH_TIMEOUT(residentKiB(pid) - baseline < boundKiB / 2,
        qPrintable(QStringLiteral("%1 KiB more 10 s after the links closed").arg(residentKiB(pid) - baseline)), 10000);
    QVERIFY(desktop.settle());
    VERIFY_STOPS_CLEANLY(warden);
}

QTEST_GUILESS_MAIN(tst_WardenMemory)
#include "tst_wardenmemory.moc"
