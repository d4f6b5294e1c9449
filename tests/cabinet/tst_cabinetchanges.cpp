#include "cabinettest.h"

#include "cabinet/legacyhttpcabinet.h"
#include "velmorwire/requestmanager_p.h"

#include <QRegularExpression>
#include <QSignalSpy>
#include <QTest>

#include <memory>
#include <utility>

using namespace Velmor;
using CabinetTest::Machine;
using CabinetTest::TestCabinet;

namespace {

// A week each day of which runs from `from` to `to`.
CabinetSchedule weekOf(const QString &from, const QString &to)
{
    CabinetSchedule week;
    week.fromVariant(QVariantList(7,
        QVariantMap { { QStringLiteral("is_profile_on"), true }, { QStringLiteral("time_from"), from },
            { QStringLiteral("time_to"), to } }));
    return week;
}

// Two successive choices of the parent about one setting of profile 102: the first, then the one that stands.
void makeChoice(TestCabinet *cabinet, const QString &kind, bool last)
{
    if (kind == QLatin1String("category"))
        cabinet->setFilterCat(102, 3, !last);
    else if (kind == QLatin1String("safe search"))
        cabinet->setSafeSearchEnabled(102, !last);
    else if (kind == QLatin1String("white list only"))
        cabinet->setWhiteListOnly(102, !last);
    else if (kind == QLatin1String("schedule on"))
        cabinet->setScheduleEnabled(102, !last);
    else if (kind == QLatin1String("schedule"))
        cabinet->setSchedule(102, last ? weekOf("09:00", "17:00") : weekOf("08:00", "20:00"));
    else if (!last)
        cabinet->clearDomains(102, CabinetDomain::White);
    else
        cabinet->addDomain(102, CabinetDomain::White, QStringLiteral("added.example"), QHostAddress());
}

// What the account holds for that setting of profile 102.
QVariant accountHolds(const QVariantMap &account, const QString &kind)
{
    QVariantMap profile;
    const QVariantList profiles = account.value(QStringLiteral("profiles")).toList();
    for (const QVariant &entry : profiles) {
        if (entry.toMap().value(QStringLiteral("id")).toUInt() == 102)
            profile = entry.toMap();
    }
    if (kind == QLatin1String("category"))
        return account.value(QStringLiteral("filters")).toMap().value(QStringLiteral("102")).toList().contains(3);
    if (kind == QLatin1String("safe search"))
        return profile.value(QStringLiteral("safe_search_enabled")).toBool();
    if (kind == QLatin1String("white list only"))
        return profile.value(QStringLiteral("white_list_only")).toBool();
    if (kind == QLatin1String("schedule on"))
        return profile.value(QStringLiteral("is_schedule_enabled")).toBool();
    if (kind == QLatin1String("schedule"))
        return account.value(QStringLiteral("schedules")).toMap().value(QStringLiteral("102"));
    QStringList domains;
    const QVariantList list
        = account.value(QStringLiteral("lists")).toMap().value(QStringLiteral("102-white")).toList();
    for (const QVariant &entry : list)
        domains.append(entry.toMap().value(QStringLiteral("domain")).toString());
    return domains;
}

// The POSTs the account client has under way.
int postsInFlight()
{
    return int(RequestManagerPrivate::get(RequestManager::instance())->m_deadlines.size());
}

} // namespace

// The parent's changes of the account's settings against the fake account service, however their POSTs end.
class tst_CabinetChanges : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void initTestCase();
    void init();
    void cleanup();

    void lastChoiceStands_data();
    void lastChoiceStands();
    void changeAfterOutageReconnects();

private:
    // A cabinet of the account "ann" that has fetched everything.
    std::unique_ptr<TestCabinet> syncedCabinet();

    AccountService m_service;
    std::unique_ptr<Machine> m_machine;
};

void tst_CabinetChanges::initTestCase()
{
    QVERIFY(m_service.start());
    CabinetTest::useFakeClock();
}

void tst_CabinetChanges::init()
{
    m_service.reset();
    m_service.addAccount(QStringLiteral("ann"), QStringLiteral("pw"));
    m_machine.reset(new Machine(m_service));
    QVERIFY(m_machine->isValid());
}

void tst_CabinetChanges::cleanup()
{
    m_machine.reset();
}

std::unique_ptr<TestCabinet> tst_CabinetChanges::syncedCabinet()
{
    return CabinetTest::syncedCabinet(*m_machine, QStringLiteral("ann"), QStringLiteral("pw"));
}

void tst_CabinetChanges::lastChoiceStands_data()
{
    QTest::addColumn<QString>("kind");
    QTest::addColumn<QString>("order");
    // What the account holds in the end, as accountHolds() reads it.
    QTest::addColumn<QVariant>("held");

    const QVariant week = weekOf("09:00", "17:00").toVariant();
    const QList<std::pair<QString, QVariant>> kinds { { "category", false }, { "safe search", false },
        { "white list only", false }, { "schedule on", false }, { "schedule", week } };
    const QStringList orders { "first fails after the last is taken", "first answered after the last",
        "both fail, the last first", "both fail, the first first", "first fails, then a restart",
        "first taken first, answered after the last" };
    for (const auto &[kind, held] : kinds) {
        for (const QString &order : orders)
            QTest::addRow("%s: %s", qPrintable(kind), qPrintable(order)) << kind << order << held;
    }
    // An entry added after the list was cleared outlives the clearing however its POST ends; one whose own POST
    // failed was never added.
    const QVariant added = QStringList { "added.example" };
    const QVariant none = QStringList();
    QTest::newRow("clear, then add: first fails after the last is taken") << "clear, then add" << orders.at(0) << added;
    QTest::newRow("clear, then add: first answered after the last") << "clear, then add" << orders.at(1) << added;
    QTest::newRow("clear, then add: both fail, the last first") << "clear, then add" << orders.at(2) << none;
    QTest::newRow("clear, then add: both fail, the first first") << "clear, then add" << orders.at(3) << none;
    QTest::newRow("clear, then add: first fails, then a restart") << "clear, then add" << orders.at(4) << added;
    QTest::newRow("clear, then add: first taken first, answered after the last")
        << "clear, then add" << orders.at(5) << added;
}

// Whatever POSTs fail and in whatever order they end, the account ends with the parent's choices applied in the
// order he made them, and nothing waits.
void tst_CabinetChanges::lastChoiceStands()
{
    QFETCH(QString, kind);
    QFETCH(QString, order);
    QFETCH(QVariant, held);

    auto cabinet = syncedCabinet();
    QVERIFY(cabinet);
    const bool bothFail = order.startsWith(QLatin1String("both fail"));
    const QRegularExpression aborted(QStringLiteral("^cabinet request (abort with reason|failed): "));

    const bool answeredLate = order.endsWith(QLatin1String("answered after the last"));
    if (answeredLate)
        m_service.fault(QStringLiteral("hold"), { { "answer", order.startsWith(QLatin1String("first taken first")) } });
    else
        m_service.fault(
            QStringLiteral("hang"), { { "count", order == QLatin1String("both fail, the first first") ? 2 : 1 } });
    const int posts = m_service.log().size();
    makeChoice(cabinet.get(), kind, false);
    QTRY_VERIFY_WITH_TIMEOUT(m_service.log().size() > posts, 10000);
    CabinetTest::advanceClock(1);
    if (order == QLatin1String("both fail, the last first"))
        m_service.fault(QStringLiteral("status"), { { "status", 500 } });
    if (bothFail)
        QTest::ignoreMessage(QtWarningMsg, aborted);
    makeChoice(cabinet.get(), kind, true);
    // The first POST still under way; the last one received, and answered unless it hangs too.
    const int inFlight = order == QLatin1String("both fail, the first first") ? 2 : 1;
    QTRY_VERIFY_WITH_TIMEOUT(m_service.log().size() > posts + 1 && postsInFlight() == inFlight, 10000);

    if (answeredLate) {
        m_service.control({ { QStringLiteral("op"), QStringLiteral("release") } });
    } else {
        QTest::ignoreMessage(QtWarningMsg, aborted);
        CabinetTest::advanceClock(30000);
        CabinetTest::expireRequests();
        CabinetTest::advanceClock(1);
        CabinetTest::expireRequests();
        QCOMPARE(postsInFlight(), 0);
        if (order == QLatin1String("first fails, then a restart"))
            cabinet.reset(new TestCabinet);
        else
            QVERIFY(cabinet->passReconnectDelay(30000));
    }
    QTRY_COMPARE_WITH_TIMEOUT(cabinet->state(), int(Cabinet::Connected), 10000);
    QVERIFY(CabinetTest::waitIdle(cabinet.get()));
    QCOMPARE(cabinet->pendingChanges(), 0);
    const QVariantMap account = m_service.account(QStringLiteral("ann"));
    QCOMPARE(accountHolds(account, kind), held);
    if (kind == QLatin1String("clear, then add")) {
        // The list held is the account's, ids and all.
        QVariantList ids;
        const QVariantList list = account.value("lists").toMap().value("102-white").toList();
        for (const QVariant &entry : list)
            ids.append(entry.toMap().value("id").toUInt());
        QVariantList heldIds;
        const CabinetDomains cached = cabinet->cachedDomains(102, CabinetDomain::White);
        for (const CabinetDomain &entry : cached)
            heldIds.append(entry.id);
        QCOMPARE(heldIds, ids);
    }
}

// After a long outage the next attempt is up to an hour away; a change made meanwhile tries at once, at most once
// every 30 s (later, when one was made less than 30 s before), and once the account service answers it and every
// kept change arrive together.
void tst_CabinetChanges::changeAfterOutageReconnects()
{
    auto cabinet = syncedCabinet();
    QVERIFY(cabinet);
    cabinet->setClock(&CabinetTest::fakeTime);
    m_service.setRefusing(true);
    QSignalSpy errors(cabinet.get(), &Cabinet::error);
    for (int failure = 0; failure < 8; ++failure) {
        QTest::ignoreMessage(QtWarningMsg, QRegularExpression(QStringLiteral("^cabinet request failed: ")));
        cabinet->connectToServer();
        QTRY_COMPARE_WITH_TIMEOUT(errors.size(), failure + 1, 10000);
    }
    QCOMPARE(cabinet->reconnectTimer().interval(), 3600 * 1000);

    // Right after a failed attempt the change waits, and tries once 30 s have passed: the service is still away,
    // and the delay stays as it was.
    cabinet->setFilterCat(102, 3, true);
    QVERIFY(CabinetTest::waitIdle(cabinet.get()));
    QCOMPARE(errors.size(), 8);
    CabinetTest::advanceClock(30000);
    QTest::ignoreMessage(QtWarningMsg, QRegularExpression(QStringLiteral("^cabinet request failed: ")));
    QVERIFY(cabinet->passChangeAttemptGap());
    QTRY_COMPARE_WITH_TIMEOUT(errors.size(), 9, 10000);
    QCOMPARE(cabinet->reconnectTimer().interval(), 3600 * 1000);
    QCOMPARE(cabinet->reconnectDelay(), quint16(3600));

    // The next change, right after, waits again.
    cabinet->setSafeSearchEnabled(102, true);
    QVERIFY(CabinetTest::waitIdle(cabinet.get()));
    QCOMPARE(errors.size(), 9);
    QCOMPARE(cabinet->pendingChanges(), 2);

    // The service is back: the next change reaches it within seconds, with all that waited.
    m_service.setRefusing(false);
    m_service.control({ { QStringLiteral("op"), QStringLiteral("clearLog") } });
    CabinetTest::advanceClock(30000);
    cabinet->setWhiteListOnly(102, true);
    QTRY_COMPARE_WITH_TIMEOUT(cabinet->state(), int(Cabinet::Connected), 5000);
    QVERIFY(CabinetTest::waitIdle(cabinet.get()));
    QCOMPARE(m_service.received(0, true),
        QStringList({ "setFilterCat [102,3,true]", "setSafeSearchEnabled [102,true]", "setWhiteListOnly [102,true]" }));
    QCOMPARE(cabinet->pendingChanges(), 0);
    QVERIFY(!cabinet->reconnectTimer().isActive());
    QCOMPARE(cabinet->reconnectDelay(), quint16(30));
    // Back as a reconnection would be: everything fetched again.
    QVERIFY(m_service.received().contains(QStringLiteral("profiles []")));
}

QTEST_GUILESS_MAIN(tst_CabinetChanges)
#include "tst_cabinetchanges.moc"
