/*
 * Tests UdpAnswered, which stores the raw answer to a UDP request for an owner and returns it when
 * that request comes again. An answer is returned only for the same ID, owner and question name,
 * only for some response codes, and only until Memory has passed on the fake clock. Room is
 * bounded per owner by MaxPerUser and in total by MaxCount. When a bound is reached, the oldest
 * entry of the owner concerned is dropped first.
 */
#include "dns/dnsclock.h"
#include "dns/packet.h"
#include "dns/udpanswered.h"
#include "fakeupstream.h"

#include <QTest>

using namespace Velmor;
using namespace std::chrono_literals;
using namespace Velmor::DNS;

// The answers the proxy keeps for a UDP client that sends an answered request again.
class tst_UdpAnswered : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void initTestCase();

    void keptForTheVeryRequest_data();
    void keptForTheVeryRequest();
    void keptByItsCode_data();
    void keptByItsCode();
    void forgottenAfterItsTime();
    void fullShareForgetsTheSameUsersOldest();
    void fullMemoryForgetsTheLargestHoldersOldest();

private:
    // Builds a client query as a Packet, with a.test as the default name.
    static Packet request(quint16 id, const QByteArray &name = "a.test") { return Packet(clientQuery(id, name)); }
    // The upstream's answer to that query, in raw bytes.
    static QByteArray answerTo(quint16 id) { return FakeUpstream::answerTo(request(id)).toByteArray(); }
};

void tst_UdpAnswered::initTestCase()
{
    DNS::setClock(&FakeClock::read);
}

void tst_UdpAnswered::keptForTheVeryRequest_data()
{
    QTest::addColumn<QByteArray>("asked");
    QTest::addColumn<qint64>("owner");
    QTest::addColumn<bool>("kept");
    // The entry is stored for owner 1000; owner 0 counts as another user.
    QTest::newRow("the very request") << clientQuery(0x0101) << qint64(1000) << true;
    QTest::newRow("another ID") << clientQuery(0x0102) << qint64(1000) << false;
    QTest::newRow("another user") << clientQuery(0x0101) << qint64(0) << false;
    QTest::newRow("another name") << clientQuery(0x0101, "b.test") << qint64(1000) << false;
}

void tst_UdpAnswered::keptForTheVeryRequest()
{
    QFETCH(QByteArray, asked);
    QFETCH(qint64, owner);
    QFETCH(bool, kept);
    UdpAnswered answered;
    answered.remember(request(0x0101), 1000, 0x0101, answerTo(0x0101));
    QCOMPARE(answered.answerFor(Packet(asked), owner), kept ? answerTo(0x0101) : QByteArray());
}

void tst_UdpAnswered::keptByItsCode_data()
{
    QTest::addColumn<int>("rcode");
    QTest::addColumn<bool>("kept");
    QTest::newRow("answer") << int(Packet::NoError) << true;
    QTest::newRow("no such name") << 3 << true;
    QTest::newRow("server failure") << int(Packet::ServerFailure) << false;
    QTest::newRow("refused") << int(Packet::Refused) << false;
}

void tst_UdpAnswered::keptByItsCode()
{
    QFETCH(int, rcode);
    QFETCH(bool, kept);
    QByteArray answer = answerTo(0x0301);
    // The low four bits of header byte 3 are the response code; the upper bits are kept.
    answer[3] = char((quint8(answer.at(3)) & 0xf0) | rcode);
    UdpAnswered answered;
    answered.remember(request(0x0301), 1000, 0x0301, answer);
    QCOMPARE(answered.answerFor(request(0x0301), 1000), kept ? answer : QByteArray());
}

void tst_UdpAnswered::forgottenAfterItsTime()
{
    UdpAnswered answered;
    answered.remember(request(0x0201), 1000, 0x0201, answerTo(0x0201));
    // One millisecond before Memory runs out, the answer is still returned.
    FakeClock::advance(UdpAnswered::Memory - 1ms);
    QCOMPARE(answered.answerFor(request(0x0201), 1000), answerTo(0x0201));
    FakeClock::advance(1ms);
    // At exactly Memory, it is gone.
    QCOMPARE(answered.answerFor(request(0x0201), 1000), QByteArray());
    // The expired entry is dropped on lookup, so nothing is left.
    QVERIFY(answered.isEmpty());
}

void tst_UdpAnswered::fullShareForgetsTheSameUsersOldest()
{
    UdpAnswered answered;
    // An entry for owner 0 shows that another owner's share is left alone.
    answered.remember(request(0xffff), 0, 0xffff, answerTo(0xffff));
    // Owner 1000 stores MaxPerUser + 1 answers, one more than its share.
    for (int i = 0; i <= UdpAnswered::MaxPerUser; ++i)
        answered.remember(request(quint16(i)), 1000, quint16(i), answerTo(quint16(i)));
    // Its oldest, ID 0, was dropped to make room, while the next one is still kept.
    QCOMPARE(answered.answerFor(request(0), 1000), QByteArray());
    QCOMPARE(answered.answerFor(request(1), 1000), answerTo(1));
    QCOMPARE(answered.answerFor(request(0xffff), 0), answerTo(0xffff));
}

void tst_UdpAnswered::fullMemoryForgetsTheLargestHoldersOldest()
{
    // Four users and root fill all the room, the third user holding one more than the others.
    UdpAnswered answered;
    const auto keep
        = [&answered](qint64 owner, quint16 id) { answered.remember(request(id), owner, id, answerTo(id)); };
    // The number of owners whose full shares together make up MaxCount.
    const int users = UdpAnswered::MaxCount / UdpAnswered::MaxPerUser;
    int kept = 0;
    for (int user = 0; user < users; ++user) {
        // Users other than 2 keep MaxPerUser - 1 answers, while user 2 (owner 1002) keeps a full
        // MaxPerUser; the user number goes above bit 12 of each ID.
        for (int i = user == 2 ? 0 : 1; i < UdpAnswered::MaxPerUser; ++i, ++kept)
            keep(1000 + user, quint16(user << 12 | i));
    }
    const quint16 rootsFirst = 0xf000;
    // Owner 0 fills the rest, up to MaxCount.
    for (quint16 id = rootsFirst; kept < UdpAnswered::MaxCount; ++id, ++kept)
        keep(0, id);

    // Another user's answer takes the oldest place of the user who holds the most.
    keep(2000, 0x7000);
    QCOMPARE(answered.answerFor(request(0x7000), 2000), answerTo(0x7000));
    // Owner 1002 held the most, so its oldest answer, index 0, was dropped.
    QCOMPARE(answered.answerFor(request(2 << 12), 1002), QByteArray());
    // Only one of its answers went; the next one stays, as do those of the other owners below.
    QCOMPARE(answered.answerFor(request(2 << 12 | 1), 1002), answerTo(2 << 12 | 1));
    QCOMPARE(answered.answerFor(request(1), 1000), answerTo(1));
    QCOMPARE(answered.answerFor(request(rootsFirst), 0), answerTo(rootsFirst));
}

QTEST_GUILESS_MAIN(tst_UdpAnswered)
#include "tst_udpanswered.moc"
