#include "../cabinet/accountservice.h"
#include "ipcprobe.h"
#include "livewarden.h"
#include "scratchroot.h"
#include "servertest.h"

#include <QElapsedTimer>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QScopeGuard>
#include <QtTest>

namespace {

const QString user = QStringLiteral("owner@example.com");
const QString password = QStringLiteral("Pa55-7f3c-unique-secret");

// A line of /proc/<pid>/status in KiB ("VmRSS", "VmHWM"); -1 when it cannot be read.
qint64 statusKiB(qint64 pid, const QByteArray &field)
{
    QFile status(QStringLiteral("/proc/%1/status").arg(pid));
    if (!status.open(QIODevice::ReadOnly))
        return -1;
    // Files of /proc have no size: read to the end, not while atEnd() is false.
    const QList<QByteArray> lines = status.readAll().split('\n');
    for (const QByteArray &line : lines) {
        if (line.startsWith(field + ':'))
            return line.mid(field.size() + 1).trimmed().split(' ').value(0).toLongLong();
    }
    return -1;
}

// The calls of the POSTs the account service received from that index of its log on, whether or not the challenge
// turned them back, each as "method [params]".
QSet<QString> callsSince(AccountService &account, qsizetype from)
{
    QSet<QString> calls;
    const QStringList bodies = account.bodies().mid(from);
    for (const QString &body : bodies) {
        const QJsonDocument document = QJsonDocument::fromJson(body.toUtf8());
        const QJsonArray batch = document.isArray() ? document.array() : QJsonArray { document.object() };
        for (const QJsonValue &item : batch) {
            const QJsonObject call = item.toObject();
            calls.insert(call.value(QStringLiteral("method")).toString() + QLatin1Char(' ')
                + QString::fromUtf8(
                    QJsonDocument(call.value(QStringLiteral("params")).toArray()).toJson(QJsonDocument::Compact)));
        }
    }
    return calls;
}

// The last count of waiting changes a link was told, -1 before any.
int toldPending(const WardenTest::IpcProbe &probe)
{
    const QList<WardenTest::IpcProbe::Notification> told = probe.named(QStringLiteral("setPendingChanges"));
    return told.isEmpty() ? -1 : told.constLast().params.value(0).toInt();
}

} // namespace

// The real velmor-warden and its account service under what its links ask of it: another local user's flood of
// read calls, and the parent's changes made while the account service cannot be reached.
class tst_WardenAccountLink : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void initTestCase();
    void init();
    void readFloodStaysWithinItsShare();
    void windowLoadFetchesEveryPart();
    void outageChangesArriveAfterTheLinkClosed();

private:
    // A link of this user, signed in with the account, once identification names a profile; null when not.
    std::unique_ptr<WardenTest::IpcProbe> signedInLink(quint16 ipcPort);

    AccountService m_account;
    QTemporaryDir m_logs;
    WardenTest::Resolver m_resolver;
    std::unique_ptr<WardenTest::LiveWarden> m_warden;
};

void tst_WardenAccountLink::initTestCase()
{
    QCoreApplication::setOrganizationName(QStringLiteral("Velmor"));
    QCoreApplication::setApplicationName(QStringLiteral("Service"));
    // Under AddressSanitizer, memory freed is kept for a while: that is not what is measured here.
    const QByteArray sanitizer = qgetenv("ASAN_OPTIONS");
    qputenv("ASAN_OPTIONS", sanitizer + (sanitizer.isEmpty() ? "" : ":") + "quarantine_size_mb=16");
    QVERIFY(m_account.start());
    QVERIFY(m_resolver.start(m_logs.filePath(QStringLiteral("queries.jsonl"))));
}

void tst_WardenAccountLink::init()
{
    m_account.setRefusing(false);
    m_account.addAccount(user, password, 2, 3);
    // The last test's machine goes before the next one is made.
    m_warden.reset();
    m_warden.reset(new WardenTest::LiveWarden(m_account, m_resolver.port(),
        { { NetworkTest::adapterId(1), QStringLiteral("Ethernet"), QStringLiteral("192.168.1.20"),
            QStringLiteral("10.0.0.1"), true } },
        {}));
    QVERIFY2(
        m_warden->start(), m_warden->process ? m_warden->process->readAllStandardError().constData() : "not started");
}

std::unique_ptr<WardenTest::IpcProbe> tst_WardenAccountLink::signedInLink(quint16 ipcPort)
{
    auto link = std::make_unique<WardenTest::IpcProbe>(ipcPort);
    const int id = link->call(QStringLiteral("setCredentials"), { user, password });
    if (!link->waitForAnswer(id, 30000) || link->result(id) != QVariant(true))
        return nullptr;
    const auto identified = [&link] {
        const QList<WardenTest::IpcProbe::Notification> told = link->named(QStringLiteral("setIdentification"));
        return !told.isEmpty() && told.constLast().params.value(1).toUInt() != 0;
    };
    if (!QTest::qWaitFor(identified, 30000))
        return nullptr;
    return link;
}

// uid 65534 keeps 16 read calls in flight on a link of its own: the service answers them all from what it holds,
// asks the account service only its share, holds no more memory for it, and the owner's change made meanwhile
// reaches the account at once.
void tst_WardenAccountLink::readFloodStaysWithinItsShare()
{
    if (!WardenTest::isRoot())
        QSKIP("another local user can be played only by root");
    auto owner = signedInLink(m_warden->ipcPort);
    QVERIFY(owner);
    const qint64 pid = m_warden->process->processId();
    // What the sign-in fetched has arrived: the selected profile's lists are pushed as they come.
    QVERIFY(owner->settle());
    const qint64 baselineKiB = statusKiB(pid, "VmRSS");

    const int seconds = 6;
    const qsizetype from = m_account.log().size();
    QProcess flood;
    flood.start(QStringLiteral("setpriv"),
        { QStringLiteral("--reuid=nobody"), QStringLiteral("--regid=nogroup"), QStringLiteral("--clear-groups"),
            QStringLiteral("--"), QStringLiteral("/usr/bin/python3"),
            TestSupport::fixture(QStringLiteral("read_flood.py")), QString::number(m_warden->ipcPort),
            QString::number(seconds) });
    QVERIFY(flood.waitForReadyRead(30000));
    QVERIFY2(flood.readLine().trimmed() == "flooding", flood.readAllStandardError().constData());

    // The owner's change, made while the flood goes on.
    QElapsedTimer delivery;
    delivery.start();
    const int change = owner->call(QStringLiteral("setFilterCat"), { 102, 5, true });
    QVERIFY(owner->waitForAnswer(change, 10000));
    const auto taken = [this] {
        return m_account.account(user)
            .value(QStringLiteral("filters"))
            .toMap()
            .value(QStringLiteral("102"))
            .toList()
            .contains(QVariant(5));
    };
    QTRY_VERIFY_WITH_TIMEOUT(taken(), 20000);
    const qint64 deliveredMs = delivery.elapsed();
    QVERIFY(flood.state() == QProcess::Running);

    QVERIFY(flood.waitForFinished(60000));
    QCOMPARE(flood.exitCode(), 0);
    const QByteArray last = flood.readAllStandardOutput().trimmed();
    QVERIFY2(last.startsWith("answered "), last + flood.readAllStandardError());
    const int answered = last.mid(9).toInt();
    QVERIFY(owner->settle());
    const qint64 afterKiB = statusKiB(pid, "VmRSS");

    int reads = 0;
    const QStringList received = m_account.received(from);
    for (const QString &item : received) {
        if (item.startsWith(QLatin1String("categories ")) || item.startsWith(QLatin1String("userFilter "))
            || item.startsWith(QLatin1String("domains ")))
            ++reads;
    }
    qInfo("%d read calls answered in %d s; %d reads reached the account service; resident set %lld KiB before, "
          "%lld KiB after; the owner's change reached the account %lld ms after it was made",
        answered, seconds, reads, baselineKiB, afterKiB, deliveredMs);
    // A flood it is: far more calls than the share lets through.
    QVERIFY2(answered > 200, qPrintable(QString::number(answered)));
    // A burst after a quiet while, then about one a second, and the sign-in's own fetches of two profiles.
    QVERIFY2(reads <= 2 * seconds + 30, qPrintable(received.join(QLatin1Char('\n'))));
    // Without a share, the calls' account requests held tens of megabytes. AddressSanitizer keeps what was freed in
    // its quarantine, and adds its shadow.
#if defined(__SANITIZE_ADDRESS__)
    const qint64 boundKiB = 48 * 1024;
#else
    const qint64 boundKiB = 16 * 1024;
#endif
    QVERIFY2(afterKiB - baselineKiB < boundKiB, qPrintable(QString::number(afterKiB - baselineKiB)));
    QVERIFY2(deliveredMs < 5000, qPrintable(QString::number(deliveredMs)));
    VERIFY_STOPS_CLEANLY(*m_warden);
}

// Two other local users ask for as many reads as their shares let each have on its way, and the account service
// holds the answers, when the owner's filter window loads: the categories, the profile's user filter, its three
// lists and its schedule all reach the account service.
void tst_WardenAccountLink::windowLoadFetchesEveryPart()
{
    if (!WardenTest::isRoot())
        QSKIP("another local user can be played only by root");
    auto owner = signedInLink(m_warden->ipcPort);
    QVERIFY(owner);
    QVERIFY(owner->settle());
    const auto forgetFaults = qScopeGuard([this] { m_account.reset(); });

    const qsizetype from = m_account.log().size();
    const QList<QVariantList> reads { { 7001, 7002 }, { 7003, 7004 } };
    for (const QVariantList &profiles : reads) {
        for (const QVariant &profile : profiles) {
            m_account.fault(QStringLiteral("hang"),
                { { QStringLiteral("method"), QStringLiteral("userFilter") },
                    { QStringLiteral("params"), QVariantList { profile } } });
        }
    }
    std::vector<std::unique_ptr<QProcess>> others;
    for (qsizetype i = 0; i < reads.size(); ++i) {
        const QString uid = QString::number(65534 - i);
        QStringList arguments { QStringLiteral("--reuid=") + uid, QStringLiteral("--regid=") + uid,
            QStringLiteral("--clear-groups"), QStringLiteral("--"), QStringLiteral("/usr/bin/python3"),
            TestSupport::fixture(QStringLiteral("local_attacker.py")), QStringLiteral("reads"),
            QString::number(m_warden->ipcPort) };
        for (const QVariant &profile : reads.at(i))
            arguments.append(profile.toString());
        auto &other = others.emplace_back(std::make_unique<QProcess>());
        other->start(QStringLiteral("setpriv"), arguments);
        QVERIFY(other->waitForReadyRead(30000));
        QVERIFY2(other->readLine().trimmed() == "asked", other->readAllStandardError().constData());
    }
    const auto held = [&] {
        const QSet<QString> calls = callsSince(m_account, from);
        int count = 0;
        for (const QVariantList &profiles : reads) {
            for (const QVariant &profile : profiles)
                count += calls.contains(QStringLiteral("userFilter [%1]").arg(profile.toUInt())) ? 1 : 0;
        }
        return count;
    };
    // Every read the shares let start is held at the account service: the others wait.
    QTRY_VERIFY_WITH_TIMEOUT(held() >= 2, 20000);

    const qsizetype loadFrom = m_account.log().size();
    const QList<QPair<QString, QVariantList>> load { { QStringLiteral("categories"), {} },
        { QStringLiteral("userFilter"), { 101 } }, { QStringLiteral("domains"), { 101, "white" } },
        { QStringLiteral("domains"), { 101, "black" } }, { QStringLiteral("domains"), { 101, "alias" } },
        { QStringLiteral("schedule"), { 101 } } };
    for (const auto &part : load) {
        const int id = owner->call(part.first, part.second);
        QVERIFY(owner->waitForAnswer(id, 10000));
        QVERIFY2(owner->error(id).isEmpty(), qPrintable(part.first));
    }
    const QSet<QString> expected { QStringLiteral("categories []"), QStringLiteral("userFilter [101]"),
        QStringLiteral("domains [101,\"white\"]"), QStringLiteral("domains [101,\"black\"]"),
        QStringLiteral("domains [101,\"alias\"]"), QStringLiteral("schedule [101]") };
    const auto fetched = [&] { return callsSince(m_account, loadFrom) & expected; };
    QTRY_COMPARE_WITH_TIMEOUT(fetched(), expected, 20000);

    for (auto &other : others) {
        other->closeWriteChannel();
        QVERIFY(other->waitForFinished(30000));
        QCOMPARE(other->exitCode(), 0);
    }
    owner.reset();
    VERIFY_STOPS_CLEANLY(*m_warden);
}

// Changes of every kind made over a link while the account service refuses connections, more than enough to have
// pushed the back-off to its cap: the links are told how many wait, and once the service is back they all reach it
// within the first reconnect delay, in the order made, with no link open to ask for anything.
void tst_WardenAccountLink::outageChangesArriveAfterTheLinkClosed()
{
    auto owner = signedInLink(m_warden->ipcPort);
    QVERIFY(owner);
    QVERIFY(owner->settle());
    QCOMPARE(toldPending(*owner), 0);
    m_account.setRefusing(true);

    const QVariantMap day { { QStringLiteral("is_profile_on"), true }, { QStringLiteral("time_from"), "08:00" },
        { QStringLiteral("time_to"), "20:00" } };
    const struct
    {
        const char *method;
        QVariantList params;
        QString received;
    } changes[] = {
        { "setFilterCat", { 102, 3, true }, "setFilterCat [102,3,true]" },
        { "removeDomain", { 102, "black", 1014 }, "removeDomain [102,\"black\",1014]" },
        { "clearDomains", { 102, "white" }, "clearDomains [102,\"white\"]" },
        { "setSchedule", { 102, QVariantList(7, day) }, QString() },
        { "setScheduleEnabled", { 102, true }, "setScheduleEnabled [102,true]" },
        { "setSafeSearchEnabled", { 102, true }, "setSafeSearchEnabled [102,true]" },
        { "setWhiteListOnly", { 102, true }, "setWhiteListOnly [102,true]" },
        { "setFilterCat", { 101, 21, true }, "setFilterCat [101,21,true]" },
        { "setFilterCat", { 101, 22, true }, "setFilterCat [101,22,true]" },
        { "setFilterCat", { 101, 23, true }, "setFilterCat [101,23,true]" },
        { "setFilterCat", { 101, 24, true }, "setFilterCat [101,24,true]" },
        { "removeProfile", { 102 }, "removeProfile [102]" },
    };
    QStringList expected;
    for (const auto &change : changes) {
        const int id = owner->call(QString::fromLatin1(change.method), change.params);
        QVERIFY(owner->waitForAnswer(id, 10000));
        QVERIFY2(owner->error(id).isEmpty(), change.method);
        expected.append(change.received.isEmpty() ? QString::fromLatin1(change.method) : change.received);
    }
    QTRY_COMPARE_WITH_TIMEOUT(toldPending(*owner), int(expected.size()), 10000);
    owner.reset();

    const qsizetype from = m_account.log().size();
    QElapsedTimer back;
    back.start();
    m_account.setRefusing(false);
    const auto delivered = [&] {
        QStringList taken;
        const QStringList received = m_account.received(from);
        for (const QString &item : received) {
            const QString method = item.section(QLatin1Char(' '), 0, 0);
            if (expected.contains(item) || (method == QLatin1String("setSchedule") && expected.contains(method)))
                taken.append(method == QLatin1String("setSchedule") ? method : item);
        }
        return taken;
    };
    // The first reconnect delay is 30 s, counted from the first change's failure; the changes would have pushed it
    // to an hour.
    QTRY_COMPARE_WITH_TIMEOUT(delivered(), expected, 60000);
    qInfo("the %lld changes reached the account service %lld ms after it was back", qlonglong(expected.size()),
        back.elapsed());

    WardenTest::IpcProbe later(m_warden->ipcPort);
    QTRY_VERIFY_WITH_TIMEOUT(toldPending(later) == 0, 10000);
    VERIFY_STOPS_CLEANLY(*m_warden);
}

QTEST_GUILESS_MAIN(tst_WardenAccountLink)
#include "tst_wardenaccountlink.moc"
