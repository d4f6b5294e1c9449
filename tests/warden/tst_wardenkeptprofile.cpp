#include "../cabinet/accountservice.h"
#include "ipcprobe.h"
#include "livewarden.h"
#include "scratchroot.h"
#include "servertest.h"

#include "platform/root.h"

#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QScopeGuard>
#include <QUrlQuery>
#include <QtTest>

using WardenTest::IpcProbe;

namespace {

const QString user = QStringLiteral("owner@example.com");
const QString password = QStringLiteral("Pa55-7f3c-unique-secret");
const QString newPassword = QStringLiteral("changed-4b7d-secret");
const QString adapter = NetworkTest::adapterId(1);
// The account's generated profiles: 101 the default, 102 the one chosen for this computer; a profile's token is
// its id times 7, and 102's black list holds site-102-black-0.example.
const quint32 chosenProfile = 102;
const quint32 chosenToken = chosenProfile * 7;
const QString blackListed = QStringLiteral("site-102-black-0.example");
const QString blockAddress = QStringLiteral("10.9.9.9");

QString nameServer()
{
    return WardenTest::nameServer(adapter);
}

bool isRefusal(const IpcProbe::Notification &note)
{
    return note.method == QLatin1String("setIdentificationError")
        && note.params.value(1).toMap().value(QStringLiteral("code")).toUInt() == 30;
}

// The real service with one protected adapter whose own DNS server is 10.0.0.1, its settings open to the window
// unless they are protected.
class Warden : public WardenTest::LiveWarden
{
public:
    Warden(const AccountService &account, quint16 resolverPort, bool settingsProtected = false)
        : LiveWarden(account, resolverPort,
            { { adapter, QStringLiteral("Ethernet"), QStringLiteral("192.168.1.20"), QStringLiteral("10.0.0.1"),
                true } },
            { { QStringLiteral("protected-networks"), QStringList { adapter } },
                { QStringLiteral("settings-protected"), settingsProtected } })
    { }
};

bool identifiedAs(const IpcProbe &probe, quint32 profileId)
{
    const QList<IpcProbe::Notification> notes = probe.named(QStringLiteral("setIdentification"));
    return !notes.isEmpty() && notes.last().params == QVariantList { 1, profileId };
}

// How often the service's log says this.
qsizetype logged(const char *text)
{
    const QStringList log = WardenTest::logOf(WardenTest::serviceName);
    return std::count_if(
        log.cbegin(), log.cend(), [text](const QString &line) { return line.contains(QLatin1String(text)); });
}

bool refused(const IpcProbe &probe)
{
    return std::any_of(probe.notifications.cbegin(), probe.notifications.cend(), isRefusal);
}

// The answer to a settings password, asked again while the pause after a refused one lasts: the error, empty when
// it unlocked.
QVariantMap unlockAnswer(IpcProbe &probe, const QString &password)
{
    QVariantMap error;
    int id = 0;
    const bool answered = QTest::qWaitFor(
        [&] {
            if (id == 0)
                id = probe.call(QStringLiteral("unlockSettings"), { user, password });
            if (!probe.hasAnswer(id))
                return false;
            error = probe.error(id);
            const bool held = error.value(QStringLiteral("message")).toString().startsWith(QLatin1String("Try again"));
            id = held ? 0 : id;
            return !held;
        },
        30000);
    return answered ? error : QVariantMap { { QStringLiteral("message"), QStringLiteral("no answer") } };
}

} // namespace

// The account refuses the saved password (changed on the web site): the service goes on filtering with the profile
// chosen for this computer, across restarts and its own reconnections, tells every window why, and the right pair
// signs in again on that profile. Signing out ends it.
class tst_WardenKeptProfile : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void initTestCase();
    void init();
    void refusedPasswordKeepsFiltering_data();
    void refusedPasswordKeepsFiltering();
    void endingTheRefusedSignIn_data();
    void endingTheRefusedSignIn();
    void refusedPasswordUnlocksNothing_data();
    void refusedPasswordUnlocksNothing();

private:
    // Signed in on the chosen profile, which filters; then the account's password changes on the web site.
    bool filterOnChosenProfile(WardenTest::LiveWarden &warden);
    // Asks the proxy for name; the token the resolver saw with it (0 without one) and the answer as dig prints it.
    quint32 ask(quint16 proxyPort, const QString &name, QByteArray *answer);
    // Queries through the proxy carry the chosen profile's token, and its black-listed names stay blocked.
    void verifyChosenProfileFilters(quint16 proxyPort);

    AccountService m_account;
    QTemporaryDir m_logs;
    QString m_resolverLog;
    WardenTest::Resolver m_resolver;
    int m_asked = 0;
};

void tst_WardenKeptProfile::initTestCase()
{
    QCoreApplication::setOrganizationName(QStringLiteral("Velmor"));
    QCoreApplication::setApplicationName(QStringLiteral("Service"));
    QVERIFY(m_account.start());
    m_resolverLog = m_logs.filePath(QStringLiteral("queries.jsonl"));
    QUrl model(m_account.controlUrl() + QStringLiteral("/account"));
    model.setQuery(QUrlQuery { { QStringLiteral("user"), user } });
    QVERIFY(m_resolver.start(m_resolverLog, { QStringLiteral("first.test A 10.0.0.1") },
        { QStringLiteral("--block-account"), model.toString(QUrl::FullyEncoded), QStringLiteral("--block-address"),
            blockAddress }));
}

void tst_WardenKeptProfile::init()
{
    m_account.addAccount(user, password, 2, 3);
}

bool tst_WardenKeptProfile::filterOnChosenProfile(WardenTest::LiveWarden &warden)
{
    IpcProbe probe(warden.ipcPort);
    const int signIn = probe.call(QStringLiteral("setCredentials"), { user, password });
    if (!probe.waitForAnswer(signIn, 30000) || probe.result(signIn) != QVariant(true))
        return false;
    if (!QTest::qWaitFor([&] { return identifiedAs(probe, 101); }, 30000))
        return false;
    const int select = probe.call(QStringLiteral("setProfile"), { chosenProfile });
    if (!probe.waitForAnswer(select, 10000) || !probe.error(select).isEmpty())
        return false;
    if (!QTest::qWaitFor([&] { return identifiedAs(probe, chosenProfile); }, 30000))
        return false;
    if (!QTest::qWaitFor([] { return nameServer() == QLatin1String("127.0.0.1"); }, 30000))
        return false;
    // The same account, profiles and lists under another password.
    m_account.addAccount(user, newPassword, 2, 3);
    return true;
}

quint32 tst_WardenKeptProfile::ask(quint16 proxyPort, const QString &name, QByteArray *answer)
{
    QProcess dig;
    dig.start(QStringLiteral("dig"),
        { QStringLiteral("@127.0.0.1"), QStringLiteral("-p"), QString::number(proxyPort), name, QStringLiteral("A"),
            QStringLiteral("+short"), QStringLiteral("+tries=3"), QStringLiteral("+time=5") });
    if (!dig.waitForFinished(60000))
        return 0;
    *answer = dig.readAllStandardOutput().trimmed();
    quint32 token = 0;
    const bool seen = QTest::qWaitFor(
        [&] {
            QFile log(m_resolverLog);
            if (!log.open(QIODevice::ReadOnly))
                return false;
            while (!log.atEnd()) {
                const QJsonObject entry = QJsonDocument::fromJson(log.readLine()).object();
                if (entry.value(QStringLiteral("qname")).toString() == name)
                    token = quint32(entry.value(QStringLiteral("token")).toDouble());
            }
            return token != 0;
        },
        10000);
    return seen ? token : 0;
}

void tst_WardenKeptProfile::verifyChosenProfileFilters(quint16 proxyPort)
{
    QByteArray answer;
    const QString name = QStringLiteral("n%1.%2").arg(++m_asked).arg(blackListed);
    QCOMPARE(ask(proxyPort, name, &answer), chosenToken);
    QCOMPARE(QString::fromLatin1(answer), blockAddress);
}

void tst_WardenKeptProfile::refusedPasswordKeepsFiltering_data()
{
    // How the service comes to ask the account service again with the saved pair.
    QTest::addColumn<int>("restarts");
    QTest::newRow("one restart") << 1;
    QTest::newRow("two restarts") << 2;
    QTest::newRow("its own reconnection") << 0;
}

void tst_WardenKeptProfile::refusedPasswordKeepsFiltering()
{
    QFETCH(int, restarts);
    Warden warden(m_account, m_resolver.port());
    QVERIFY(warden.start());
    QVERIFY(filterOnChosenProfile(warden));
    verifyChosenProfileFilters(warden.proxyPort);
    if (QTest::currentTestFailed())
        return;

    std::unique_ptr<IpcProbe> probe;
    if (restarts == 0) {
        probe = std::make_unique<IpcProbe>(warden.ipcPort);
        QTRY_VERIFY_WITH_TIMEOUT(identifiedAs(*probe, chosenProfile), 10000);
        // An outage leaves the account client disconnected; an address change makes the service connect again,
        // with the saved pair, which the account no longer takes.
        const qsizetype failuresBefore = logged("cabinet request failed");
        m_account.setRefusing(true);
        probe->notify(QStringLiteral("updateProfiles"));
        QTRY_VERIFY_WITH_TIMEOUT(logged("cabinet request failed") > failuresBefore, 30000);
        m_account.setRefusing(false);
        const qsizetype refusalsBefore = logged("cabinet auth failure");
        const QString machineFile = warden.machine.path(QStringLiteral("machine.json"));
        QFile machine(machineFile);
        QVERIFY(machine.open(QIODevice::ReadOnly));
        QVERIFY(Velmor::Platform::writeFileAtomically(machineFile, machine.readAll(), 0644));
        QTRY_VERIFY_WITH_TIMEOUT(logged("cabinet auth failure") > refusalsBefore, 30000);
    } else {
        for (int i = 0; i < restarts; ++i) {
            VERIFY_STOPS_CLEANLY(warden);
            const qsizetype refusalsBefore = logged("cabinet auth failure");
            QVERIFY(warden.start());
            probe = std::make_unique<IpcProbe>(warden.ipcPort);
            QTRY_VERIFY_WITH_TIMEOUT(logged("cabinet auth failure") > refusalsBefore, 30000);
        }
    }
    QCOMPARE(nameServer(), QStringLiteral("127.0.0.1"));
    verifyChosenProfileFilters(warden.proxyPort);
    if (QTest::currentTestFailed())
        return;
    // The open window is told in words, at the moment the account refuses.
    QTRY_VERIFY_WITH_TIMEOUT(refused(*probe), 10000);
    const QList<IpcProbe::Notification> errors = probe->named(QStringLiteral("setIdentificationError"));
    QCOMPARE(errors.last().params.value(1).toMap().value(QStringLiteral("message")).toString(),
        QStringLiteral("The account did not accept the saved password. Sign in again in Authentication settings; "
                       "filtering goes on with the last settings."));

    // The parent types the new password: the same account, on the profile chosen for this computer.
    probe->clear();
    const int signIn = probe->call(QStringLiteral("setCredentials"), { user, newPassword });
    QVERIFY(probe->waitForAnswer(signIn, 30000));
    QVERIFY2(probe->result(signIn) == QVariant(true),
        QJsonDocument(QJsonObject::fromVariantMap(probe->error(signIn))).toJson().constData());
    QTRY_VERIFY_WITH_TIMEOUT(identifiedAs(*probe, chosenProfile), 30000);
    QCOMPARE(probe->named(QStringLiteral("setSelectedProfile")).value(0).params, QVariantList { chosenProfile });
    verifyChosenProfileFilters(warden.proxyPort);
    if (QTest::currentTestFailed())
        return;
    QCOMPARE(nameServer(), QStringLiteral("127.0.0.1"));
    probe.reset();
    VERIFY_STOPS_CLEANLY(warden);
}

void tst_WardenKeptProfile::endingTheRefusedSignIn_data()
{
    QTest::addColumn<bool>("signOut");
    QTest::newRow("signed out") << true;
    QTest::newRow("filtering switched off") << false;
}

// Signing out, or switching filtering off, while the account refuses the saved pair ends filtering by the kept
// profile, for good: the network gets its own servers back, also after a restart.
void tst_WardenKeptProfile::endingTheRefusedSignIn()
{
    QFETCH(bool, signOut);
    Warden warden(m_account, m_resolver.port());
    QVERIFY(warden.start());
    QVERIFY(filterOnChosenProfile(warden));
    VERIFY_STOPS_CLEANLY(warden);
    QVERIFY(warden.start());
    auto probe = std::make_unique<IpcProbe>(warden.ipcPort);
    QTRY_VERIFY_WITH_TIMEOUT(refused(*probe), 30000);
    QCOMPARE(nameServer(), QStringLiteral("127.0.0.1"));
    const QString kept = warden.machine.path(QStringLiteral("appdata/Velmor/velmor-warden/filtering-profile"));
    QVERIFY(QFile::exists(kept));

    if (signOut) {
        // Empty fields, not nulls: the link writes a null text as null, which the method does not take.
        const QString empty(QLatin1String(""));
        const int call = probe->call(QStringLiteral("setCredentials"), { empty, empty });
        QVERIFY(probe->waitForAnswer(call, 30000));
    } else {
        const int call = probe->call(QStringLiteral("setGlobalFiltering"), { false, 0 });
        QVERIFY(probe->waitForAnswer(call, 10000));
        QVERIFY(probe->error(call).isEmpty());
    }
    QTRY_COMPARE_WITH_TIMEOUT(nameServer(), QStringLiteral("10.0.0.1"), 30000);
    QVERIFY(!QFile::exists(kept));
    if (!signOut) {
        // Switched on again, nothing of the refused account filters: the network stays on its own servers.
        const int call = probe->call(QStringLiteral("setGlobalFiltering"), { true, 0 });
        QVERIFY(probe->waitForAnswer(call, 10000));
        QVERIFY(probe->settle());
        QCOMPARE(nameServer(), QStringLiteral("10.0.0.1"));
    }
    probe.reset();
    VERIFY_STOPS_CLEANLY(warden);

    QVERIFY(warden.start());
    probe = std::make_unique<IpcProbe>(warden.ipcPort);
    QVERIFY(probe->settle());
    QTRY_VERIFY_WITH_TIMEOUT(!probe->named(QStringLiteral("setIdentificationError")).isEmpty(), 30000);
    QCOMPARE(nameServer(), QStringLiteral("10.0.0.1"));
    probe.reset();
    VERIFY_STOPS_CLEANLY(warden);
}

void tst_WardenKeptProfile::refusedPasswordUnlocksNothing_data()
{
    QTest::addColumn<bool>("restartedOffline");
    QTest::newRow("refused in this run") << false;
    QTest::newRow("refused before a restart without the account service") << true;
}

// With the settings protected, the password the account refused opens nothing, neither the settings nor a pause of
// filtering (which the uninstaller's unlock asks for the same way), also after a restart while the account service
// cannot be reached; the new one the account takes opens both.
void tst_WardenKeptProfile::refusedPasswordUnlocksNothing()
{
    QFETCH(bool, restartedOffline);
    Warden warden(m_account, m_resolver.port(), true);
    QVERIFY(warden.start());
    QVERIFY(filterOnChosenProfile(warden));
    VERIFY_STOPS_CLEANLY(warden);
    const qsizetype refusalsBefore = logged("cabinet auth failure");
    QVERIFY(warden.start());
    auto probe = std::make_unique<IpcProbe>(warden.ipcPort);
    QTRY_VERIFY_WITH_TIMEOUT(logged("cabinet auth failure") > refusalsBefore, 30000);
    if (restartedOffline) {
        probe.reset();
        VERIFY_STOPS_CLEANLY(warden);
        m_account.setRefusing(true);
        QVERIFY(warden.start());
        probe = std::make_unique<IpcProbe>(warden.ipcPort);
        QVERIFY(probe->settle());
    }
    const auto restore = qScopeGuard([this] { m_account.setRefusing(false); });
    QCOMPARE(probe->named(QStringLiteral("setSettingsLocked")).value(0).params, QVariantList { true });
    const auto pause = [&probe] {
        const int id = probe->call(QStringLiteral("setGlobalFiltering"), { false, 5 });
        return probe->waitForAnswer(id, 10000) ? probe->error(id).value(QStringLiteral("message")).toString()
                                               : QStringLiteral("no answer");
    };

    const QVariantMap oldOne = unlockAnswer(*probe, password);
    QCOMPARE(oldOne.value(QStringLiteral("code")).toInt(), 30);
    QCOMPARE(pause(), QStringLiteral("Settings are locked"));
    QCOMPARE(nameServer(), QStringLiteral("127.0.0.1"));
    // The window is told why.
    QTRY_VERIFY_WITH_TIMEOUT(refused(*probe), 10000);

    m_account.setRefusing(false);
    QCOMPARE(unlockAnswer(*probe, newPassword), QVariantMap());
    QCOMPARE(pause(), QString());
    QTRY_COMPARE_WITH_TIMEOUT(nameServer(), QStringLiteral("10.0.0.1"), 30000);
    probe.reset();
    VERIFY_STOPS_CLEANLY(warden);
}

QTEST_GUILESS_MAIN(tst_WardenKeptProfile)
#include "tst_wardenkeptprofile.moc"
