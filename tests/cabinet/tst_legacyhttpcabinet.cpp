/*
 * Drives the legacy HTTP cabinet against a local account service and checks what goes over the
 * wire and how the cabinet reacts to each answer. Each test gets a fresh Machine bound to
 * m_service with the account "ann", and most start from a cabinet that has already fetched
 * everything. They then set faults, refusals or settings on the service and watch the cabinet's
 * state, error signals, reconnect timer and caches. The service's log, bodies and received lists
 * record every POST and its operations, so many checks compare POST counts before and after. A
 * fake clock, installed once for the whole run, lets the deadline, back-off and read-budget tests
 * move time without waiting.
 */
#include "cabinettest.h"

#include "cabinet/legacyhttpcabinet.h"
#include "velmorwire/json.h"
#include "velmorwire/jsonrpc.h"
#include "velmorwire/jsonrpccall.h"
#include "velmorwire/requestmanager_p.h"
#include "velmorwire/sysinfo.h"

#include <QDateTime>
#include <QRegularExpression>
#include <QSignalSpy>
#include <QTest>

#include <functional>
#include <memory>

using namespace Velmor;
using CabinetTest::Machine;
using CabinetTest::TestCabinet;

namespace {

// One kind of change of profile 102, made through the account client.
void makeChange(TestCabinet *cabinet, const QString &kind)
{
    if (kind == QLatin1String("setFilterCat")) {
        cabinet->setFilterCat(102, 3, true);
    } else if (kind == QLatin1String("removeDomain")) {
        cabinet->removeDomain(102, CabinetDomain::Black, 1014);
    } else if (kind == QLatin1String("clearDomains")) {
        cabinet->clearDomains(102, CabinetDomain::White);
    } else if (kind == QLatin1String("setSchedule")) {
        CabinetSchedule week;
        // Seven identical days, each on from 08:00 to 20:00; the same list appears serialised in
        // the "schedule" row of the outage test.
        QVERIFY(week.fromVariant(QVariantList(7,
            QVariantMap { { QStringLiteral("is_profile_on"), true }, { QStringLiteral("time_from"), "08:00" },
                { QStringLiteral("time_to"), "20:00" } })));
        cabinet->setSchedule(102, week);
    } else if (kind == QLatin1String("setScheduleEnabled")) {
        cabinet->setScheduleEnabled(102, true);
    } else if (kind == QLatin1String("setSafeSearchEnabled")) {
        cabinet->setSafeSearchEnabled(102, true);
    } else if (kind == QLatin1String("setWhiteListOnly")) {
        cabinet->setWhiteListOnly(102, true);
    } else if (kind == QLatin1String("removeProfile")) {
        cabinet->removeProfile(102);
    } else {
        // An unknown kind records a failure for the running test, so a misspelt data row cannot
        // pass silently.
        QFAIL(qPrintable(QStringLiteral("no such change: ") + kind));
    }
}

} // namespace

class tst_LegacyHttpCabinet : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void initTestCase();
    void init();
    void cleanup();

    void wireBodies();
    void requestHeaders();
    void authentication_data();
    void authentication();
    void challengeOverHttpIsRefused();
    void tls_data();
    void tls();
    void faults_data();
    void faults();
    void deadline();
    void backOff();
    void newCredentialsDuringHeldPost();
    void heldCredentialsLeavePostsInFlight();
    void passwordChecksTravelAlone();
    void httpSchemeNeverConnects();
    void changesWaitForTheAccountService();
    void outageChangesArriveWithinTheEarnedDelay_data();
    void outageChangesArriveWithinTheEarnedDelay();
    void desktopReadsShareTheAccountService();
    void windowLoadGetsEveryPart_data();
    void windowLoadGetsEveryPart();

private:
    // A cabinet of the account "ann" that has fetched everything.
    std::unique_ptr<TestCabinet> syncedCabinet();

    // The service every Machine is bound to; its certificate, faults and refusal are changed per
    // test.
    AccountService m_service;
    // A second service started with start(true), reached only by pointing the "www" setting at its
    // address.
    AccountService m_httpService;
    // Rebuilt in init() and dropped in cleanup(), so settings and stored credentials from one test
    // do not reach the next.
    std::unique_ptr<Machine> m_machine;
};

void tst_LegacyHttpCabinet::initTestCase()
{
    // Both services are started once for the whole run; each test resets only the one it uses.
    QVERIFY(m_service.start());
    QVERIFY(m_httpService.start(true));
    // Installed before any cabinet exists, so the deadline and read-budget checks can move time
    // with advanceClock.
    CabinetTest::useFakeClock();
}

void tst_LegacyHttpCabinet::init()
{
    // reset empties the log, which is why wireBodies can expect exactly three POSTs after the
    // sync.
    m_service.reset();
    m_service.addAccount(QStringLiteral("ann"), QStringLiteral("pw"));
    // The Machine takes the service, so the cabinet goes to this service unless a test overrides
    // "www".
    m_machine.reset(new Machine(m_service));
    QVERIFY(m_machine->isValid());
}

void tst_LegacyHttpCabinet::cleanup()
{
    m_machine.reset();
}

std::unique_ptr<TestCabinet> tst_LegacyHttpCabinet::syncedCabinet()
{
    // Callers verify the returned pointer, treating null as a failed sync.
    return CabinetTest::syncedCabinet(*m_machine, QStringLiteral("ann"), QStringLiteral("pw"));
}

void tst_LegacyHttpCabinet::wireBodies()
{
    auto cabinet = syncedCabinet();
    QVERIFY(cabinet);
    const QVariantList log = m_service.log();
    // Three POSTs: the first batch without credentials, the same batch again after the challenge,
    // and one batch with both profiles' parts.
    QCOMPARE(log.size(), 3);

    // The first turn's operations travel together; the challenge makes the service see that POST twice.
    const QString first = QStringLiteral(R"([{"id":1,"jsonrpc":"2.0","method":"systemInfo"},)"
                                         R"({"id":2,"jsonrpc":"2.0","method":"categories"},)"
                                         R"({"id":3,"jsonrpc":"2.0","method":"profiles"},)"
                                         R"({"id":4,"jsonrpc":"2.0","method":"userInfo"}])");
    QCOMPARE(log.at(0).toMap().value("body").toString(), first);
    QCOMPARE(log.at(1).toMap().value("body").toString(), first);
    // The unauthenticated attempt carries no Authorization header at all, not an empty one.
    QVERIFY(log.at(0).toMap().value("authorization").isNull());
    // The repeated POST carries a Basic authorization header built from the account's name and
    // password.
    QCOMPARE(log.at(1).toMap().value("authorization").toString(), QStringLiteral("Basic YW5uOnB3"));

    // Both profiles' parts in the next turn, in one batch.
    const QString second = log.at(2).toMap().value("body").toString();
    // Five operations per profile, for 101 and then 102: one userFilter, three domains lists and
    // one schedule.
    QCOMPARE(CabinetTest::methodsOf(second),
        QStringList({ "userFilter", "domains", "domains", "domains", "schedule", "userFilter", "domains", "domains",
            "domains", "schedule" }));
    // Ids continue from the first batch, which used 1 to 4, so the second batch starts at 5, and
    // the white list comes first.
    QVERIFY(
        second.startsWith(QStringLiteral(R"([{"id":5,"jsonrpc":"2.0","method":"userFilter","params":[101]},)"
                                         R"({"id":6,"jsonrpc":"2.0","method":"domains","params":[101,"white"]},)")));

    // One operation is one object, and "/" goes out escaped.
    QSignalSpy finished(cabinet->testAuth(QStringLiteral("a/b"), QStringLiteral("c")), &Request::finished);
    // A lone operation goes out as a single JSON object rather than a one-element array.
    QVERIFY(finished.wait(10000));
    // Id 15 follows the second batch's ten operations, ids 5 to 14; the slash of "a/b" appears as
    // \/ in the body.
    QCOMPARE(m_service.bodies().last(),
        QStringLiteral(R"({"id":15,"jsonrpc":"2.0","method":"testAuth","params":["a\/b","c"]})"));
}

void tst_LegacyHttpCabinet::requestHeaders()
{
    // Reading wall-clock seconds around the sync bounds the stamp value the cabinet puts into each
    // POST path.
    const qint64 before = QDateTime::currentSecsSinceEpoch();
    auto cabinet = syncedCabinet();
    QVERIFY(cabinet);
    const qint64 after = QDateTime::currentSecsSinceEpoch();

    // Every POST goes to /api/json with a single numeric stamp query item and nothing else.
    const QRegularExpression path(QStringLiteral("^/api/json\\?stamp=(\\d+)$"));
    const QVariantList log = m_service.log();
    QVERIFY(!log.isEmpty());
    for (const QVariant &entry : log) {
        const QVariantMap post = entry.toMap();
        const QRegularExpressionMatch match = path.match(post.value("path").toString());
        QVERIFY2(match.hasMatch(), qPrintable(post.value("path").toString()));
        // Any stamp outside the seconds read before and after the sync fails the check.
        QVERIFY(match.captured(1).toLongLong() >= before && match.captured(1).toLongLong() <= after);

        QMultiMap<QString, QString> headers;
        for (const QVariant &header : post.value("headers").toList())
            headers.insert(header.toList().value(0).toString().toLower(), header.toList().value(1).toString());
        QCOMPARE(headers.values("content-type"), QStringList { "application/json; charset=utf-8" });
        QCOMPARE(headers.values("user-agent"), QStringList { QString::fromUtf8(SysInfo::userAgent()) });
        QCOMPARE(headers.values("connection"), QStringList { "close" });
        // Content-Length is compared with the UTF-8 byte count, not the QString length, so
        // multi-byte characters are counted correctly.
        QCOMPARE(headers.value("content-length").toInt(), post.value("body").toString().toUtf8().size());
    }
}

void tst_LegacyHttpCabinet::authentication_data()
{
    QTest::addColumn<QVariantMap>("fault");
    QTest::addColumn<bool>("passwordChanged");
    QTest::addColumn<bool>("refused");

    // Fault map for the service: a 401 answer with the named challenge kind, with count passed
    // along as a detail.
    const auto status401 = [](const QString &challenge, int count) {
        return QVariantMap { { "kind", "status" }, { "status", 401 }, { "challenge", challenge }, { "count", count } };
    };
    // With no fault and the old password, reconnecting succeeds and the cached profiles stay.
    QTest::newRow("good credentials") << QVariantMap() << false << false;
    QTest::newRow("wrong password") << QVariantMap() << true << true;
    // A Basic challenge that comes again after the credentials were sent ends as a refusal, not
    // another try.
    QTest::newRow("second challenge") << status401("basic", 2) << false << true;
    // A 401 with no challenge, and one with a Bearer challenge, also end as a credentials refusal.
    QTest::newRow("401 without a challenge") << status401("none", 1) << false << true;
    QTest::newRow("Bearer challenge") << status401("bearer", 1) << false << true;
}

void tst_LegacyHttpCabinet::authentication()
{
    QFETCH(QVariantMap, fault);
    QFETCH(bool, passwordChanged);
    QFETCH(bool, refused);

    auto cabinet = syncedCabinet();
    QVERIFY(cabinet);
    QCOMPARE(cabinet->cachedProfiles().size(), 2);
    QCOMPARE(cabinet->lastError().code(), 0u);

    // Re-adding "ann" with another password makes the stored "pw" wrong for the reconnect.
    if (passwordChanged)
        m_service.addAccount(QStringLiteral("ann"), QStringLiteral("changed"));
    // The kind is read from the map itself and the whole map is passed along as its details.
    if (!fault.isEmpty())
        m_service.fault(fault.value("kind").toString(), fault);
    QSignalSpy errors(cabinet.get(), &Cabinet::error);
    // ignoreMessage also requires the warning to appear, so a refusal that logs nothing fails the
    // row.
    if (refused)
        QTest::ignoreMessage(QtWarningMsg, "cabinet auth failure");
    cabinet->connectToServer();

    if (!refused) {
        // A successful reconnect must reach Connected without any error signal and leave both
        // profiles cached.
        QVERIFY(QTest::qWaitFor([&] { return cabinet->state() == Cabinet::Connected; }, 15000));
        QVERIFY(CabinetTest::waitIdle(cabinet.get()));
        QCOMPARE(errors.count(), 0);
        QCOMPARE(cabinet->cachedProfiles().size(), 2);
        return;
    }
    QTRY_VERIFY_WITH_TIMEOUT(errors.count() > 0, 15000);
    QVERIFY(CabinetTest::waitIdle(cabinet.get()));
    // A refusal reports code 30 with an empty message, while the transport failures in faults()
    // report 31.
    QCOMPARE(cabinet->lastError().code(), 30u);
    QVERIFY(cabinet->lastError().message().isEmpty());
    QCOMPARE(cabinet->state(), int(Cabinet::Disconnected));
    // Unlike a network failure, a refusal leaves the reconnect timer stopped.
    QVERIFY(!cabinet->reconnectTimer().isActive());
    // Account data is dropped on refusal: the profiles, the selected profile and the user's plan
    // all go empty.
    QVERIFY(cabinet->cachedProfiles().isEmpty());
    QVERIFY(cabinet->selectedProfile().isNull());
    QVERIFY(cabinet->cachedUserInfo().planCode.isEmpty());
    // The service's own information is not the account's and stays.
    QVERIFY(cabinet->cachedSystemInfo().safeSearch);

    // Nothing retries refused credentials.
    const int posts = m_service.log().size();
    // Waits 200 ms of real time and compares POST counts, so any late retry would appear as a new
    // log entry.
    QTest::qWait(200);
    QCOMPARE(m_service.log().size(), posts);
}

void tst_LegacyHttpCabinet::challengeOverHttpIsRefused()
{
    m_httpService.reset();
    m_httpService.addAccount(QStringLiteral("ann"), QStringLiteral("pw"));
    // Points the cabinet at the plain-http service before the cabinet is created.
    m_machine->setSetting(QStringLiteral("www"), m_httpService.baseUrl());
    // Credentials are stored, so the cabinet would have something to send if it answered the
    // challenge.
    m_machine->storeCredentials(QStringLiteral("ann"), QStringLiteral("pw"));

    QTest::ignoreMessage(QtWarningMsg, "cabinet auth failure");
    // Constructing the cabinet starts its connect by itself; no connectToServer call is made here.
    TestCabinet cabinet;
    QSignalSpy errors(&cabinet, &Cabinet::error);
    QTRY_VERIFY_WITH_TIMEOUT(errors.count() > 0, 15000);
    QVERIFY(CabinetTest::waitIdle(&cabinet));
    // The same code 30 as a wrong password, and likewise no reconnect scheduled.
    QCOMPARE(cabinet.lastError().code(), 30u);
    QCOMPARE(cabinet.state(), int(Cabinet::Disconnected));
    QVERIFY(!cabinet.reconnectTimer().isActive());

    const QVariantList log = m_httpService.log();
    QVERIFY(!log.isEmpty());
    // No logged POST carries an Authorization header, so the credentials never crossed the plain
    // connection.
    for (const QVariant &entry : log)
        QVERIFY(entry.toMap().value("authorization").isNull());
}

void tst_LegacyHttpCabinet::tls_data()
{
    QTest::addColumn<QString>("certificate");
    QTest::addColumn<bool>("ignoreErrors");
    QTest::addColumn<bool>("connects");
    QTest::addColumn<QStringList>("errorLines");

    // An empty certificate keeps the service's default one, which the test machine accepts.
    QTest::newRow("trusted") << QString() << false << true << QStringList();
    QTest::newRow("untrusted authority")
        << "untrusted" << false << false
        << QStringList { "^\\d+ \"The issuer certificate of a locally looked up certificate could not be found\" "
                         "\"Velmor Rogue Root\"$",
               "^\\d+ \"No certificates could be verified\" \"Velmor Rogue Root\"$" };
    // A name mismatch logs one error line naming the test root, while the untrusted authority logs
    // two naming the rogue root.
    QTest::newRow("wrong name") << "wrongname" << false << false
                                << QStringList { "^\\d+ \"The host name did not match any of the valid hosts for this "
                                                 "certificate\" \"Velmor Test Root\"$" };
    // With www-ignore-ssl-errors set, the untrusted certificate is accepted and no SSL warning may
    // appear.
    QTest::newRow("untrusted, errors ignored by the setting") << "untrusted" << true << true << QStringList();
}

void tst_LegacyHttpCabinet::tls()
{
    QFETCH(QString, certificate);
    QFETCH(bool, ignoreErrors);
    QFETCH(bool, connects);
    QFETCH(QStringList, errorLines);

    // The setting is written before the cabinet exists, so its first connection already uses it.
    m_machine->setSetting(QStringLiteral("www-ignore-ssl-errors"), ignoreErrors);
    m_machine->storeCredentials(QStringLiteral("ann"), QStringLiteral("pw"));
    // Any non-empty value is handed to the service as a fault kind that changes the certificate it
    // serves.
    if (!certificate.isEmpty())
        m_service.fault(certificate);
    if (connects) {
        // On the connecting rows any warning matching "SSL Errors" fails the test outright.
        QTest::failOnWarning(QRegularExpression(QStringLiteral("SSL Errors")));
    } else {
        // The header line, each error line as a regex anchored at both ends, and the final request
        // failure must all be logged.
        QTest::ignoreMessage(QtWarningMsg, "SSL Errors:");
        for (const QString &line : std::as_const(errorLines))
            QTest::ignoreMessage(QtWarningMsg, QRegularExpression(line));
        QTest::ignoreMessage(QtWarningMsg, QRegularExpression(QStringLiteral("^cabinet request failed: ")));
    }

    TestCabinet cabinet;
    QSignalSpy errors(&cabinet, &Cabinet::error);
    if (connects) {
        QTRY_COMPARE_WITH_TIMEOUT(cabinet.state(), int(Cabinet::Connected), 15000);
        QVERIFY(CabinetTest::waitIdle(&cabinet));
        QCOMPARE(cabinet.cachedProfiles().size(), 2);
        QCOMPARE(errors.count(), 0);
        return;
    }
    QTRY_VERIFY_WITH_TIMEOUT(errors.count() > 0, 15000);
    // Like a refused connection, a TLS failure gives code 31, disconnects and schedules the first
    // reconnect at 30 s.
    QCOMPARE(cabinet.lastError().code(), 31u);
    QCOMPARE(cabinet.state(), int(Cabinet::Disconnected));
    QVERIFY(cabinet.reconnectTimer().isActive());
    QCOMPARE(cabinet.reconnectTimer().interval(), 30000);
}

void tst_LegacyHttpCabinet::faults_data()
{
    QTest::addColumn<QString>("kind");
    QTest::addColumn<QVariantMap>("details");
    QTest::addColumn<int>("testAuthCode");
    QTest::addColumn<int>("registerCode");
    QTest::addColumn<QString>("message");
    QTest::addColumn<int>("state");
    QTest::addColumn<QString>("warning");

    // The state values are stored as int so a row can be compared with state() directly.
    const int connected = Cabinet::Connected;
    const int disconnected = Cabinet::Disconnected;
    // The message the cabinet gives every request whose reply it cannot match.
    const QString noResponse = QStringLiteral("No valid JSON-RPC response received");
    const QString failed = QStringLiteral("^cabinet request failed: ");
    // Warning prefix for a body that cannot be parsed; a row can append what must follow it.
    const QString unreadable = QStringLiteral("^cabinet reply is no JSON-RPC response: ");

    // Transport rows: both requests fail with 31 and the cabinet disconnects; a given message only
    // has to be contained in the error text.
    QTest::newRow("refused connection") << "refuse" << QVariantMap() << 31 << 31 << "Connection refused" << disconnected
                                        << failed;
    // Qt sends a request again when the connection closes before any answer; every attempt is reset.
    QTest::newRow("reset connection") << "reset" << QVariantMap { { "count", 5 } } << 31 << 31 << QString()
                                      << disconnected << failed;
    QTest::newRow("403") << "status" << QVariantMap { { "status", 403 } } << 31 << 31 << QString() << disconnected
                         << failed;
    QTest::newRow("500") << "status" << QVariantMap { { "status", 500 } } << 31 << 31 << QString() << disconnected
                         << failed;
    QTest::newRow("302 is not followed") << "status" << QVariantMap { { "status", 302 } } << 31 << 31
                                         << "Unexpected redirect (HTTP 302) to https://elsewhere.example/login"
                                         << disconnected << failed;
    // Reply rows: the POST got through but the body does not answer the batch, so the cabinet
    // stays connected and the requests fail with 9.
    QTest::newRow("HTML page") << "html" << QVariantMap() << 9 << 9 << noResponse << connected << unreadable;
    // The 1000-character body is logged cut: the warning must end right after exactly 256 x
    // characters.
    QTest::newRow("unreadable body, logged cut") << "body" << QVariantMap { { "body", QString(1000, 'x') } } << 9 << 9
                                                 << noResponse << connected << unreadable + QStringLiteral("x{256}$");
    // An empty 200 fails both requests without logging the unreadable-body warning.
    QTest::newRow("empty 200") << "empty" << QVariantMap() << 9 << 9 << noResponse << connected << QString();
    // The partial reply answers testAuth, which succeeds with 0, and leaves registerUser to fail
    // with 9.
    QTest::newRow("partial batch") << "partial" << QVariantMap() << 0 << 9 << noResponse << connected << QString();
    QTest::newRow("wrong ids") << "wrongIds" << QVariantMap() << 9 << 9 << noResponse << connected << QString();
    // With duplicate ids, testAuth still succeeds while registerUser ends with code 33 and the
    // message "taken".
    QTest::newRow("duplicate ids") << "duplicateIds" << QVariantMap() << 0 << 33 << "taken" << connected << QString();
}

void tst_LegacyHttpCabinet::faults()
{
    QFETCH(QString, kind);
    QFETCH(QVariantMap, details);
    QFETCH(int, testAuthCode);
    QFETCH(int, registerCode);
    QFETCH(QString, message);
    QFETCH(int, state);
    QFETCH(QString, warning);

    auto cabinet = syncedCabinet();
    QVERIFY(cabinet);
    // Refusal is a switch on the service rather than a fault, and it is switched off again before
    // the final waitIdle.
    if (kind == QLatin1String("refuse"))
        m_service.setRefusing(true);
    else
        m_service.fault(kind, details);
    // Only rows with a pattern register an expected warning, and that pattern must then be logged.
    if (!warning.isEmpty())
        QTest::ignoreMessage(QtWarningMsg, QRegularExpression(warning));

    QSignalSpy errors(cabinet.get(), &Cabinet::error);
    // Both requests are made in the same turn, so they meet the same fault.
    CabinetRequest *auth = cabinet->testAuth(QStringLiteral("ann"), QStringLiteral("pw"));
    CabinetRequest *registration = cabinet->registerUser(QStringLiteral("ann"), QStringLiteral("pw"));
    QSignalSpy authFinished(auth, &Request::finished);
    QSignalSpy registerFinished(registration, &Request::finished);
    // 99 is not a code any row expects, so a slot that never ran shows up in the comparisons.
    unsigned int authCode = 99;
    unsigned int registerCodeSeen = 99;
    QString registerMessage;
    connect(auth, &Request::finished, this, [&] { authCode = auth->error().code(); });
    connect(registration, &Request::finished, this, [&] {
        registerCodeSeen = registration->error().code();
        registerMessage = registration->error().message();
    });
    // Both finished signals must fire once; the long timeout leaves room for Qt resending on a
    // reset connection.
    QTRY_VERIFY_WITH_TIMEOUT(authFinished.count() == 1 && registerFinished.count() == 1, 20000);

    QCOMPARE(int(authCode), testAuthCode);
    QCOMPARE(int(registerCodeSeen), registerCode);
    // Reply errors must match the row exactly; for code 31 the row's text only has to appear
    // within the network error message.
    if (!message.isEmpty() && registerCode != 31)
        QCOMPARE(registerMessage, message);
    if (!message.isEmpty() && registerCode == 31)
        QVERIFY2(registerMessage.contains(message), qPrintable(registerMessage));
    QCOMPARE(cabinet->state(), state);
    // Only the transport rows disconnect, emit error once and schedule a reconnect; lastError then
    // repeats the failed request's message.
    if (state == Cabinet::Disconnected) {
        QCOMPARE(cabinet->lastError().code(), 31u);
        QCOMPARE(cabinet->lastError().message(), registerMessage);
        QCOMPARE(errors.count(), 1);
        QVERIFY(cabinet->reconnectTimer().isActive());
        // The account's data survives a network failure.
        QCOMPARE(cabinet->cachedProfiles().size(), 2);
    } else {
        QCOMPARE(cabinet->lastError().code(), 0u);
        QCOMPARE(errors.count(), 0);
    }
    m_service.setRefusing(false);
    QVERIFY(CabinetTest::waitIdle(cabinet.get()));
}

void tst_LegacyHttpCabinet::deadline()
{
    auto cabinet = syncedCabinet();
    QVERIFY(cabinet);
    // From now on the service takes the POST and never answers it.
    m_service.fault(QStringLiteral("hang"));
    const int posts = m_service.log().size();
    CabinetRequest *auth = cabinet->testAuth(QStringLiteral("ann"), QStringLiteral("pw"));
    QSignalSpy finished(auth, &Request::finished);
    unsigned int code = 0;
    QString message;
    connect(auth, &Request::finished, this, [&] {
        code = auth->error().code();
        message = auth->error().message();
    });
    // Waits until the hung POST has reached the service, so the deadline runs from a request that
    // was sent.
    QTRY_COMPARE_WITH_TIMEOUT(m_service.log().size(), posts + 1, 10000);
    QCOMPARE(cabinet->state(), int(Cabinet::Connected));

    // Exactly 30000 ms after the send is still inside the deadline, so the request must remain
    // unfinished.
    CabinetTest::advanceClock(30000);
    CabinetTest::expireRequests();
    QCOMPARE(finished.count(), 0);

    QSignalSpy errors(cabinet.get(), &Cabinet::error);
    QTest::ignoreMessage(QtWarningMsg, "cabinet request abort with reason: 2: <no message>");
    // One more millisecond, 30001 in all, passes the deadline, and expireRequests aborts the
    // request with reason 2.
    CabinetTest::advanceClock(1);
    CabinetTest::expireRequests();
    QCOMPARE(finished.count(), 1);
    // A timed-out request reports 31 with "request timeout" and takes the cabinet down the way a
    // network failure does.
    QCOMPARE(code, 31u);
    QCOMPARE(message, QStringLiteral("request timeout"));
    QCOMPARE(cabinet->state(), int(Cabinet::Disconnected));
    QCOMPARE(cabinet->lastError().code(), 31u);
    QCOMPARE(cabinet->lastError().message(), QStringLiteral("request timeout"));
    QCOMPARE(errors.count(), 1);
    QVERIFY(cabinet->reconnectTimer().isActive());
    QCOMPARE(cabinet->reconnectTimer().interval(), 30000);
    QVERIFY(CabinetTest::waitIdle(cabinet.get()));
}

void tst_LegacyHttpCabinet::backOff()
{
    auto cabinet = syncedCabinet();
    QVERIFY(cabinet);
    // Every connect attempt from here on is refused.
    m_service.setRefusing(true);

    QList<int> intervals;
    // Ten refused attempts, each started by hand; the timer must be stopped while an attempt runs
    // and active once it has failed.
    for (int failure = 0; failure < 10; ++failure) {
        QTest::ignoreMessage(QtWarningMsg, QRegularExpression(QStringLiteral("^cabinet request failed: ")));
        cabinet->connectToServer();
        QVERIFY(!cabinet->reconnectTimer().isActive());
        QTRY_VERIFY_WITH_TIMEOUT(cabinet->reconnectTimer().isActive(), 10000);
        intervals.append(cabinet->reconnectTimer().interval() / 1000);
    }
    // The delay doubles from 30 s; the next doubling after 1920, 3840, would exceed 3600, so the
    // eighth and later failures wait 3600 s.
    QCOMPARE(intervals, QList<int>({ 30, 60, 120, 240, 480, 960, 1920, 3600, 3600, 3600 }));

    // A success starts the sequence again.
    m_service.setRefusing(false);
    // With refusal off, the next attempt succeeds and resets the delay sequence.
    cabinet->connectToServer();
    QTRY_COMPARE_WITH_TIMEOUT(cabinet->state(), int(Cabinet::Connected), 10000);
    QVERIFY(!cabinet->reconnectTimer().isActive());
    // reconnectDelay holds the delay the next failure will use, 30 s right after a success.
    QCOMPARE(cabinet->reconnectDelay(), quint16(30));
    QVERIFY(CabinetTest::waitIdle(cabinet.get()));

    m_service.setRefusing(true);
    QTest::ignoreMessage(QtWarningMsg, QRegularExpression(QStringLiteral("^cabinet request failed: ")));
    cabinet->connectToServer();
    QTRY_VERIFY_WITH_TIMEOUT(cabinet->reconnectTimer().isActive(), 10000);
    QCOMPARE(cabinet->reconnectTimer().interval(), 30000);
    // After the first new failure the timer runs 30 s, while reconnectDelay already holds the
    // doubled 60 s for the failure after it.
    QCOMPARE(cabinet->reconnectDelay(), quint16(60));
    m_service.setRefusing(false);
}

void tst_LegacyHttpCabinet::newCredentialsDuringHeldPost()
{
    // A second account "bob"; after switching to it, the cabinet caches three profiles.
    m_service.addAccount(QStringLiteral("bob"), QStringLiteral("pw2"), 3, 1);
    auto cabinet = syncedCabinet();
    QVERIFY(cabinet);
    // The next POST reaches the service and is left without an answer.
    m_service.fault(QStringLiteral("hang"));
    const int posts = m_service.log().size();
    CabinetRequest *held = cabinet->testAuth(QStringLiteral("ann"), QStringLiteral("pw"));
    QSignalSpy heldFinished(held, &Request::finished);
    unsigned int heldCode = 0;
    connect(held, &Request::finished, this, [&] { heldCode = held->error().code(); });
    QTRY_COMPARE_WITH_TIMEOUT(m_service.log().size(), posts + 1, 10000);

    QSignalSpy errors(cabinet.get(), &Cabinet::error);
    QSignalSpy credentials(cabinet.get(), &Cabinet::credentialsUpdated);
    // The held request is aborted inside setCredentials with code 31 and this reason.
    QTest::ignoreMessage(QtWarningMsg, "cabinet request abort with reason: 31: credentials changed");
    QVERIFY(cabinet->setCredentials(QStringLiteral("bob"), QStringLiteral("pw2")));
    // Checked right after setCredentials returns, without waiting, so the abort and
    // credentialsUpdated happen within that call.
    QCOMPARE(heldFinished.count(), 1);
    QCOMPARE(heldCode, 31u);
    QCOMPARE(credentials.count(), 1);

    QTRY_COMPARE_WITH_TIMEOUT(cabinet->state(), int(Cabinet::Connected), 15000);
    QVERIFY(CabinetTest::waitIdle(cabinet.get()));
    QCOMPARE(errors.count(), 0);
    QCOMPARE(cabinet->lastError().code(), 0u);
    QVERIFY(!cabinet->reconnectTimer().isActive());
    // The abort does not count as a failure: no error signal, no reconnect timer, and the delay
    // stays at its 30 s start.
    QCOMPARE(cabinet->reconnectDelay(), quint16(30));
    QCOMPARE(cabinet->cachedProfiles().size(), 3);
    // The last POST uses bob's Basic authorization, so the reconnect switched to the new
    // credentials.
    QCOMPARE(m_service.log().last().toMap().value("authorization").toString(), QStringLiteral("Basic Ym9iOnB3Mg=="));
}

void tst_LegacyHttpCabinet::heldCredentialsLeavePostsInFlight()
{
    auto cabinet = syncedCabinet();
    QVERIFY(cabinet);
    // The cabinet's JSON-RPC engine is its direct child; its outgoingRequestReady marks the moment
    // a POST is handed out.
    auto *engine = cabinet->findChild<JsonRPC *>(QString(), Qt::FindDirectChildrenOnly);
    QVERIFY(engine);
    const int posts = m_service.log().size();
    // A single read of profile 101's black list, which becomes the one POST counted at the end.
    CabinetDomainsRequest *fetch = cabinet->domains(101, CabinetDomain::Black);
    unsigned int code = 99;
    qsizetype fetched = -1;
    connect(fetch, &Request::finished, this, [&] {
        code = fetch->error().code();
        fetched = code == 0 ? fetch->result.size() : -1;
    });
    // Right after the cabinet has sent the POST, before anything of its answer can have come back.
    int changed = -1;
    connect(engine, &JsonRPC::outgoingRequestReady, this, [&] {
        // The guard lets only the first outgoing request trigger the call; later signals leave
        // changed as it is.
        if (changed < 0)
            changed = cabinet->setCredentials(QStringLiteral("ann"), QStringLiteral("pw"));
    });
    QTRY_VERIFY_WITH_TIMEOUT(code != 99, 10000);
    // Setting the same credentials again returns false and, unlike new ones, leaves the POST in
    // flight untouched.
    QCOMPARE(changed, 0);
    QCOMPARE(code, 0u);
    QVERIFY(fetched > 0);
    // The fetched list also reached the cache, so the reply was applied and not discarded.
    QCOMPARE(fetched, cabinet->cachedDomains(101, CabinetDomain::Black).size());
    QCOMPARE(cabinet->state(), int(Cabinet::Connected));
    QVERIFY(CabinetTest::waitIdle(cabinet.get()));
    // The one POST, and no second fetch after a failure.
    QCOMPARE(m_service.log().size(), posts + 1);
}

void tst_LegacyHttpCabinet::passwordChecksTravelAlone()
{
    auto cabinet = syncedCabinet();
    QVERIFY(cabinet);
    const int posts = m_service.log().size();
    // Asked in one turn, with other operations: a POST of many guesses would answer them all at once.
    QList<unsigned int> codes(5, 99);
    // Five checks in one turn, only the fourth, index 3, with the right password.
    for (int i = 0; i < 5; ++i) {
        const QString password = i == 3 ? QStringLiteral("pw") : QStringLiteral("guess-%1").arg(i);
        CabinetRequest *check = cabinet->testAuth(QStringLiteral("ann"), password);
        // codes is captured by reference, check and i by value, so each slot writes its own entry.
        connect(check, &Request::finished, this, [&codes, check, i] { codes[i] = check->error().code(); });
    }
    cabinet->profiles();
    QTRY_VERIFY_WITH_TIMEOUT(!codes.contains(99u), 30000);
    // Only index 3 succeeds; each guess gets 30 on its own, so one check's answer reveals nothing
    // about another.
    QCOMPARE(codes, (QList<unsigned int> { 30, 30, 30, 0, 30 }));
    QVERIFY(CabinetTest::waitIdle(cabinet.get()));
    // Only the bodies sent after the sync, that is this test's POSTs.
    const QStringList bodies = m_service.bodies().mid(posts);
    int checks = 0;
    for (const QString &body : bodies) {
        const int inThisPost = int(CabinetTest::methodsOf(body).count(QStringLiteral("testAuth")));
        // No POST may carry more than one testAuth, whatever else it holds.
        QVERIFY2(inThisPost <= 1, qPrintable(body));
        checks += inThisPost;
    }
    QCOMPARE(checks, 5);
    // The profiles read asked in the same turn rides along with the first check instead of taking
    // a POST of its own.
    QVERIFY(CabinetTest::methodsOf(bodies.first()).contains(QStringLiteral("profiles")));
}

void tst_LegacyHttpCabinet::httpSchemeNeverConnects()
{
    // Nothing is added to this service and no credentials are stored, so the cabinet has no
    // account to use.
    m_httpService.reset();
    m_machine->setSetting(QStringLiteral("www"), m_httpService.baseUrl());
    TestCabinet cabinet;
    QSignalSpy systemInfo(&cabinet, &Cabinet::systemInfoChanged);
    QSignalSpy categories(&cabinet, &Cabinet::categoriesChanged);
    // System info and categories arrive once each from the plain-http service.
    QTRY_COMPARE_WITH_TIMEOUT(categories.count(), 1, 10000);
    QCOMPARE(systemInfo.count(), 1);
    QVERIFY(CabinetTest::waitIdle(&cabinet));
    // The cabinet still reads those parts but never reaches Connected over http.
    QCOMPARE(cabinet.state(), int(Cabinet::Connecting));
}

// Changes made while the account service is away reach it with the next exchange, in the order they were made; a
// later change of the same setting replaces the waiting one instead of being sent behind it.
void tst_LegacyHttpCabinet::changesWaitForTheAccountService()
{
    auto cabinet = syncedCabinet();
    QVERIFY(cabinet);
    m_service.setRefusing(true);
    QSignalSpy errors(cabinet.get(), &Cabinet::error);
    // The first change's POST finds the service away; the others wait for the next attempt without one.
    QTest::ignoreMessage(QtWarningMsg, QRegularExpression(QStringLiteral("^cabinet request failed: ")));
    // The first change meets the refused service and causes the only error signal.
    cabinet->setFilterCat(102, 1, true);
    QTRY_COMPARE_WITH_TIMEOUT(errors.size(), 1, 10000);
    // The three changes that follow are made without a new attempt, so the error count stays at
    // one.
    cabinet->removeDomain(102, CabinetDomain::Black, 1013);
    cabinet->setFilterCat(102, 1, false);
    cabinet->setFilterCat(102, 7, false);
    QVERIFY(CabinetTest::waitIdle(cabinet.get()));
    QCOMPARE(errors.size(), 1);
    // Three waiting: setFilterCat(102, 1, false) replaced the failed setFilterCat(102, 1, true)
    // instead of queueing behind it.
    QCOMPARE(cabinet->pendingChanges(), 3);

    // Clearing the log makes received(0, ...) list only what the reconnect delivers.
    m_service.control({ { QStringLiteral("op"), QStringLiteral("clearLog") } });
    m_service.setRefusing(false);
    cabinet->connectToServer();
    QTRY_COMPARE_WITH_TIMEOUT(cabinet->state(), int(Cabinet::Connected), 10000);
    QVERIFY(CabinetTest::waitIdle(cabinet.get()));
    // The replacement takes its own place after removeDomain, not the earlier place of the change
    // it replaced.
    const QStringList changes = m_service.received(0, true);
    QCOMPARE(changes,
        QStringList(
            { "removeDomain [102,\"black\",1013]", "setFilterCat [102,1,false]", "setFilterCat [102,7,false]" }));
    // After the changes are applied, profile 102's stored filter list holds only category 2.
    QCOMPARE(m_service.account(QStringLiteral("ann")).value(QStringLiteral("filters")).toMap().value("102").toList(),
        QVariantList { 2 });
}

void tst_LegacyHttpCabinet::outageChangesArriveWithinTheEarnedDelay_data()
{
    QTest::addColumn<QString>("kind");
    // How the account service receives it.
    QTest::addColumn<QString>("received");

    // Each row names a makeChange kind and the line the service records for it.
    QTest::newRow("category") << "setFilterCat"
                              << "setFilterCat [102,3,true]";
    QTest::newRow("list entry removed") << "removeDomain"
                                        << "removeDomain [102,\"black\",1014]";
    QTest::newRow("list cleared") << "clearDomains"
                                  << "clearDomains [102,\"white\"]";
    // The seven identical days of makeChange's week, serialised as one list parameter.
    QTest::newRow("schedule") << "setSchedule"
                              << "setSchedule [102,[{\"is_profile_on\":true,\"time_from\":\"08:00\",\"time_to\":\"20:"
                                 "00\"},{\"is_profile_on\":true,\"time_from\":\"08:00\",\"time_to\":\"20:00\"},{\"is_"
                                 "profile_on\":true,\"time_from\":\"08:00\",\"time_to\":\"20:00\"},{\"is_profile_on\":"
                                 "true,\"time_from\":\"08:00\",\"time_to\":\"20:00\"},{\"is_profile_on\":true,\"time_"
                                 "from\":\"08:00\",\"time_to\":\"20:00\"},{\"is_profile_on\":true,\"time_from\":\"08:"
                                 "00\",\"time_to\":\"20:00\"},{\"is_profile_on\":true,\"time_from\":\"08:00\",\"time_"
                                 "to\":\"20:00\"}]]";
    QTest::newRow("schedule switched on") << "setScheduleEnabled"
                                          << "setScheduleEnabled [102,true]";
    QTest::newRow("safe search") << "setSafeSearchEnabled"
                                 << "setSafeSearchEnabled [102,true]";
    QTest::newRow("white list only") << "setWhiteListOnly"
                                     << "setWhiteListOnly [102,true]";
    QTest::newRow("profile removed") << "removeProfile"
                                     << "removeProfile [102]";
}

// Many changes made during an outage: the first meets the outage and earns the first reconnect delay, the others
// wait for that attempt without earning more. Once the service is back, the attempt due at the end of that delay
// delivers them all, in the order they were made, and nothing is left waiting.
void tst_LegacyHttpCabinet::outageChangesArriveWithinTheEarnedDelay()
{
    QFETCH(QString, kind);
    QFETCH(QString, received);

    auto cabinet = syncedCabinet();
    QVERIFY(cabinet);
    QSignalSpy errors(cabinet.get(), &Cabinet::error);
    m_service.setRefusing(true);
    QTest::ignoreMessage(QtWarningMsg, QRegularExpression(QStringLiteral("^cabinet request failed: ")));
    // The first change of the outage fails, causes the single error signal and starts the 30 s
    // reconnect wait.
    cabinet->setFilterCat(101, 20, true);
    QTRY_COMPARE_WITH_TIMEOUT(errors.size(), 1, 10000);
    QCOMPARE(cabinet->reconnectTimer().interval(), 30000);

    QStringList expected { "setFilterCat [101,20,true]" };
    // Ten more category changes, 21 to 30; the row's change is made just before 26, so it sits in
    // the middle of the queue.
    for (quint32 category = 21; category <= 30; ++category) {
        if (category == 26) {
            makeChange(cabinet.get(), kind);
            expected.append(received);
        }
        cabinet->setFilterCat(101, category, true);
        expected.append(QStringLiteral("setFilterCat [101,%1,true]").arg(category));
    }
    QVERIFY(CabinetTest::waitIdle(cabinet.get()));
    QCOMPARE(errors.size(), 1);
    // 1 + 10 category changes + the row's change = 12 waiting, none merged, since no two touch the
    // same setting.
    QCOMPARE(cabinet->pendingChanges(), int(expected.size()));

    // Only the delivery after the outage is left in the log.
    m_service.control({ { QStringLiteral("op"), QStringLiteral("clearLog") } });
    m_service.setRefusing(false);
    // Moves through the earned 30 s on the fake clock; failing, it reports the remaining time, so
    // an attempt due later than that shows up here.
    QVERIFY2(cabinet->passReconnectDelay(30000),
        qPrintable(QStringLiteral("next attempt in %1 ms").arg(cabinet->reconnectTimer().remainingTime())));
    QTRY_COMPARE_WITH_TIMEOUT(cabinet->state(), int(Cabinet::Connected), 10000);
    QVERIFY(CabinetTest::waitIdle(cabinet.get()));
    // One reconnect delivers all twelve, exactly in the order they were made.
    QCOMPARE(m_service.received(0, true), expected);
    QCOMPARE(cabinet->pendingChanges(), 0);
}

// A local user's desktop reads start no read already on its way or already waiting, and stay within his share
// whatever he asks: past it his newest asks wait and start as his reads come back, within the budget that refills
// with time, never more than his share at once; the owner's read in the same turn starts at once.
void tst_LegacyHttpCabinet::desktopReadsShareTheAccountService()
{
    auto cabinet = syncedCabinet();
    QVERIFY(cabinet);
    // Reads go by the fake clock, so the read budget refills only when the test advances it.
    cabinet->readClock = &CabinetTest::fakeClock;
    // A local user other than the owner, whose reads are limited to a share.
    const qint64 other = 65534;
    // User 0, the owner, whose read is not held back by the other user's share.
    const qint64 owner = 0;
    // The reads of the first POST the account service took.
    const auto firstReads = [this](qsizetype from) {
        const QVariantList log = m_service.log();
        for (qsizetype i = from; i < log.size(); ++i) {
            const QVariantMap post = log.at(i).toMap();
            // The first POST with an Authorization header is the first one the service answered;
            // the one before it was challenged.
            if (!post.value(QStringLiteral("authorization")).isNull())
                return CabinetTest::methodsOf(post.value(QStringLiteral("body")).toString());
        }
        return QStringList();
    };
    // His reads that reached the account service, in order.
    const auto othersReads = [this](qsizetype from) {
        QStringList reads;
        const QStringList received = m_service.received(from);
        for (const QString &item : received) {
            // Keeps the received lines that match his kinds of read, by prefix for user filters
            // and exactly for the other two.
            if (item.startsWith(QLatin1String("userFilter [1")) || item == QLatin1String("categories []")
                || item == QLatin1String("domains [101,\"alias\"]"))
                reads.append(item);
        }
        return reads;
    };

    const qsizetype from = m_service.log().size();
    // 3000 asks: categories and the alias list each asked 1000 times, and one user filter for each
    // of profiles 1000 to 1999.
    for (quint32 i = 0; i < 1000; ++i) {
        cabinet->refresh(other, Cabinet::CategoriesRead);
        cabinet->refresh(other, Cabinet::UserFilterRead, 1000 + i);
        cabinet->refresh(other, Cabinet::DomainsRead, 101, CabinetDomain::Alias);
    }
    // The owner asks for the same list twice in the same turn.
    cabinet->refresh(owner, Cabinet::DomainsRead, 101, CabinetDomain::Black);
    cabinet->refresh(owner, Cabinet::DomainsRead, 101, CabinetDomain::Black);
    // His share on its way, and his newest asks waiting, each once.
    QCOMPARE(cabinet->queuedReads(), 16);
    QTRY_VERIFY(!firstReads(from).isEmpty());
    QStringList reads = firstReads(from);
    reads.sort();
    // The first answered POST holds exactly one read of each kind he asked for.
    QCOMPARE(reads, QStringList({ "categories", "domains", "userFilter" }));

    // As his reads come back, what waits starts, until the budget of a quiet while is spent.
    QTRY_COMPARE(othersReads(from).size(), 10);
    // Ten of his reads reach the service before the rest stop going out; eight still wait until
    // time passes.
    QCOMPARE(cabinet->queuedReads(), 8);

    // The budget refills with time: the rest goes out, never more than his share at once. What waited were his
    // newest asks: the alias list he kept asking for, and the last user filters.
    CabinetTest::advanceClock(8000);
    QTRY_COMPARE(cabinet->queuedReads(), 0);
    // 18 in all: the categories read, the alias list and 16 user filters.
    QTRY_COMPARE(othersReads(from).size(), 18);
    QVERIFY(CabinetTest::waitIdle(cabinet.get()));
    // The oldest filter, 1000, went out first; the others that went out are the newest 15, 1985 to
    // 1999.
    QStringList expected { QStringLiteral("userFilter [1000]") };
    for (int profile = 1985; profile < 2000; ++profile)
        expected.append(QStringLiteral("userFilter [%1]").arg(profile));
    QStringList filters = othersReads(from);
    QVERIFY(filters.removeOne(QStringLiteral("categories []")));
    QVERIFY(filters.removeOne(QStringLiteral("domains [101,\"alias\"]")));
    QCOMPARE(filters, expected);
    const QStringList bodies = m_service.bodies().mid(from);
    for (const QString &body : bodies)
        QVERIFY2(CabinetTest::methodsOf(body).count(QStringLiteral("userFilter")) <= 2, qPrintable(body));
}

void tst_LegacyHttpCabinet::windowLoadGetsEveryPart_data()
{
    QTest::addColumn<qint64>("user");
    QTest::addColumn<qint64>("sessionUser");
    QTest::addColumn<int>("startedAtOnce");

    // Root with session user -1, and user 1000 as the session user, get their two reads into the
    // first POST; user 1000 under session 1001 gets none.
    QTest::newRow("root") << qint64(0) << qint64(-1) << 2;
    QTest::newRow("the session user") << qint64(1000) << qint64(1000) << 2;
    QTest::newRow("another user") << qint64(1000) << qint64(1001) << 0;
}

// Two other users ask for more reads than their shares hold while a window loads: the owners' reads (root's and
// the session user's) start at once in the places other users' reads leave them, another user's wait his turn,
// and every part of the load reaches the account service.
void tst_LegacyHttpCabinet::windowLoadGetsEveryPart()
{
    QFETCH(qint64, user);
    QFETCH(qint64, sessionUser);
    QFETCH(int, startedAtOnce);
    auto cabinet = syncedCabinet();
    QVERIFY(cabinet);
    cabinet->setSessionUser(sessionUser);
    const qsizetype from = m_service.log().size();
    for (const qint64 other : { 65534, 65533 }) {
        // Four filter reads each; other % 2 shifts 65533's profiles by 10, so 65534 asks for 7000
        // to 7003 and 65533 for 7010 to 7013.
        for (quint32 profile = 7000; profile < 7004; ++profile)
            cabinet->refresh(other, Cabinet::UserFilterRead, profile + quint32(other % 2) * 10);
    }
    // The six parts of a window load for profile 102, asked in the same turn as the others' reads.
    cabinet->refresh(user, Cabinet::CategoriesRead);
    cabinet->refresh(user, Cabinet::UserFilterRead, 102);
    for (const auto type : { CabinetDomain::White, CabinetDomain::Black, CabinetDomain::Alias })
        cabinet->refresh(user, Cabinet::DomainsRead, 102, type);
    cabinet->refresh(user, Cabinet::ScheduleRead, 102);

    // The reads of that turn travel together, in the first POST the account service takes.
    const auto firstPost = [this](qsizetype from) {
        const QVariantList log = m_service.log();
        for (qsizetype i = from; i < log.size(); ++i) {
            if (!log.at(i).toMap().value(QStringLiteral("authorization")).isNull()) {
                const QStringList since = m_service.received(i);
                // Items received from post i onward, minus those from post i + 1 onward, are
                // exactly post i's operations.
                return since.mid(0, since.size() - m_service.received(i + 1).size());
            }
        }
        return QStringList();
    };
    QTRY_VERIFY(!firstPost(from).isEmpty());
    const QStringList first = firstPost(from);
    const auto others = std::count_if(first.cbegin(), first.cend(),
        [](const QString &item) { return item.startsWith(QLatin1String("userFilter [70")); });
    // Profiles 7000 and 7010 both match "userFilter [70"; exactly two of the others' reads are in
    // the first POST.
    QCOMPARE(int(others), 2);
    // The rest of that POST is the load's parts that started at once: two for an owner, none for
    // another user.
    QCOMPARE(int(first.size() - others), startedAtOnce);

    const QStringList load { "categories []", "userFilter [102]", "domains [102,\"white\"]", "domains [102,\"black\"]",
        "domains [102,\"alias\"]", "schedule [102]" };
    const auto fetched = [&] {
        QStringList parts;
        const QStringList received = m_service.received(from);
        for (const QString &item : load) {
            if (received.contains(item))
                parts.append(item);
        }
        return parts;
    };
    // Eventually every part of the load reaches the service, including for the user whose reads
    // had to wait.
    QTRY_COMPARE_WITH_TIMEOUT(fetched(), load, 15000);
}

// Runs the tests on a QCoreApplication, without a GUI.
QTEST_GUILESS_MAIN(tst_LegacyHttpCabinet)
#include "tst_legacyhttpcabinet.moc"
