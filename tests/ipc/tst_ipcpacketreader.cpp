/*
 * Drives IpcPacketReader through a Loopback: bytes written with send reach the accepted device,
 * the reader consumes them there, and each packetReady payload is checked. On the wire, a packet
 * is a four-byte length field followed by that many bytes: one kind byte and then the text. The
 * reader emits everything after the length field. The tests cover reads that are split or joined,
 * lengths the reader refuses, a per-owner call rate paced by a clock the tests move by hand, and
 * eviction of unfinished packets when their shared room is full.
 */
#include "loopback.h"

#include "velmorwire/ipcpacketreader.h"

#include <QSignalSpy>
#include <QTest>

#include <memory>
#include <vector>

using namespace Velmor;

namespace {

// The rate's clock, moved by the tests.
qint64 now = 1000000;
// Readers given this clock through setClock count it in milliseconds: moving now by 250 releases a
// quarter of callsPerSecond, as callsPastTheRateWait expects.
qint64 testClock()
{
    return now;
}

// Joins count packets of the default kind, each carrying the text "{}" in seven bytes, to flood a
// reader with calls faster than any rate allows.
QByteArray emptyPackets(int count)
{
    QByteArray bytes;
    for (int i = 0; i < count; ++i)
        bytes += packet("{}");
    return bytes;
}

} // namespace

// init gives each test a fresh Loopback, a reader on its accepted end and a spy on that reader's
// packets. Tests that need several owners or data sent before the reader exists build their own
// links and readers.
class tst_IpcPacketReader : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void init();
    void cleanup();

    void twoPacketsInOneRead();
    void lengthFieldSplitAfterTwoBytes();
    void bodyReadInPiecesOfFour();
    void emptyPacketIsSkipped();
    void lengthOneCarriesOnlyTheKind();
    void impossibleLengthEndsReading_data();
    void impossibleLengthEndsReading();
    void largestLengthWaitsForItsBytes();
    void bytesBeforeTheReaderAreRead();
    void callsPastTheRateWait();
    void ownersShareTheirRate();
    void fullBudgetTakesFromTheLargestHolder();

private:
    // Renders each packet the spy caught as space-separated hex, so kind 1 with text "{}" reads
    // "01 7b 7d" and an empty payload reads "".
    QStringList packets() const;

    Loopback *link = nullptr;
    IpcPacketReader *reader = nullptr;
    QSignalSpy *spy = nullptr;
};

void tst_IpcPacketReader::init()
{
    link = new Loopback;
    QVERIFY(link->open());
    // The reader exists before any byte is sent, so everything a test writes goes through it.
    reader = new IpcPacketReader(link->accepted);
    spy = new QSignalSpy(reader, &IpcPacketReader::packetReady);
}

void tst_IpcPacketReader::cleanup()
{
    delete spy;
    delete link;
}

QStringList tst_IpcPacketReader::packets() const
{
    QStringList all;
    for (const QList<QVariant> &arguments : std::as_const(*spy))
        all.append(QString::fromLatin1(arguments.at(0).toByteArray().toHex(' ')));
    return all;
}

void tst_IpcPacketReader::twoPacketsInOneRead()
{
    // Counts the device's readyRead signals, so the test can check that two packets arriving
    // together are both emitted from a single read.
    QSignalSpy reads(link->accepted, &QIODevice::readyRead);
    link->send(packet("{}", 1) + packet("[1]"));
    QTRY_COMPARE(spy->size(), 2);
    QCOMPARE(reads.size(), 1);
    QCOMPARE(packets(), (QStringList { "01 7b 7d", "00 5b 31 5d" }));
}

void tst_IpcPacketReader::lengthFieldSplitAfterTwoBytes()
{
    const QByteArray bytes = packet("{}");
    link->send(bytes.left(2));
    QTRY_COMPARE(link->accepted->bytesAvailable(), 2);
    // An extra event-loop turn gives the reader a chance to act on the two bytes; it must leave
    // the partial length field in the device and emit nothing.
    QCoreApplication::processEvents();
    QCOMPARE(spy->size(), 0);
    QCOMPARE(link->accepted->bytesAvailable(), 2);
    link->send(bytes.mid(2));
    QTRY_COMPARE(spy->size(), 1);
    QCOMPARE(packets(), QStringList { "00 7b 7d" });
}

void tst_IpcPacketReader::bodyReadInPiecesOfFour()
{
    // Length 10: the kind byte and nine bytes of text, arriving 1, 2, 3, 3 and 1 bytes at a time.
    const QByteArray bytes = packet("[1,2,3,4]");
    QCOMPARE(bytes.size(), 14);
    // Trace: after five bytes, only the kind byte is left in the device. With two more, three
    // bytes wait. Three more make six, and all six are taken. The next three wait until the last
    // byte completes the ten.
    link->send(bytes.left(5));
    QTRY_COMPARE(link->accepted->bytesAvailable(), 1);
    link->send(bytes.mid(5, 2));
    QTRY_COMPARE(link->accepted->bytesAvailable(), 3);
    link->send(bytes.mid(7, 3));
    QTRY_COMPARE(link->accepted->bytesAvailable(), 0);
    link->send(bytes.mid(10, 3));
    QTRY_COMPARE(link->accepted->bytesAvailable(), 3);
    QCOMPARE(spy->size(), 0);
    link->send(bytes.mid(13));
    QTRY_COMPARE(spy->size(), 1);
    // The payload is the packet minus its four-byte length field.
    QCOMPARE(spy->at(0).at(0).toByteArray(), bytes.mid(4));
}

void tst_IpcPacketReader::emptyPacketIsSkipped()
{
    // Two zero lengths give no packets, and the reader goes straight on to the third packet.
    link->send(lengthField(0) + lengthField(0) + packet("{}"));
    QTRY_COMPARE(spy->size(), 1);
    QCOMPARE(packets(), QStringList { "00 7b 7d" });
}

void tst_IpcPacketReader::lengthOneCarriesOnlyTheKind()
{
    // A length of 1 followed by a zero byte is a packet with only its kind byte, emitted as "00";
    // the next packet has kind 3 and text "x".
    link->send(lengthField(1) + '\0' + packet("x", 3));
    QTRY_COMPARE(spy->size(), 2);
    QCOMPARE(packets(), (QStringList { "00", "03 78" }));
}

void tst_IpcPacketReader::impossibleLengthEndsReading_data()
{
    QTest::addColumn<qint32>("length");

    QTest::newRow("-1") << -1;
    QTest::newRow("most negative") << std::numeric_limits<qint32>::min();
    QTest::newRow("64 MiB + 1") << IpcPacketReader::maximumPacketLength + 1;
    QTest::newRow("largest") << std::numeric_limits<qint32>::max();
}

void tst_IpcPacketReader::impossibleLengthEndsReading()
{
    QFETCH(qint32, length);

    link->send(packet("{}") + lengthField(length) + packet("[]"));
    QTRY_COMPARE(spy->size(), 2);
    // The valid first packet comes through, and the bad length is then reported as an empty
    // payload.
    QCOMPARE(packets(), (QStringList { "00 7b 7d", "" }));
    // Nothing after the bad length is read, now or later.
    link->send(packet("{}"));
    // 14 bytes are the unread "[]" packet (7) plus the new one (7). The reader took only the first
    // packet and the bad length field, and nothing after them.
    QTRY_COMPARE(link->accepted->bytesAvailable(), 14);
    QCoreApplication::processEvents();
    QCOMPARE(spy->size(), 2);
}

void tst_IpcPacketReader::largestLengthWaitsForItsBytes()
{
    // A length of exactly maximumPacketLength is accepted: the reader takes the field and the 100
    // bytes into its unfinished packet, leaving the device empty, and waits for the rest.
    link->send(lengthField(IpcPacketReader::maximumPacketLength) + QByteArray(100, 'x'));
    QTRY_COMPARE(link->accepted->bytesAvailable(), 0);
    QCoreApplication::processEvents();
    QCOMPARE(spy->size(), 0);
}

void tst_IpcPacketReader::bytesBeforeTheReaderAreRead()
{
    Loopback early;
    QVERIFY(early.open());
    early.send(packet("{}"));
    // 7 bytes: the length field, the kind byte and "{}".
    QTRY_COMPARE(early.accepted->bytesAvailable(), 7);
    auto late = new IpcPacketReader(early.accepted);
    QSignalSpy packets(late, &IpcPacketReader::packetReady);
    // Nothing is emitted inside the constructor; the waiting bytes are read once the event loop
    // runs, after the spy has been connected.
    QCOMPARE(packets.size(), 0);
    QTRY_COMPARE(packets.size(), 1);
}

// A peer that sends calls faster than the rate has the first burst read at once, then as many as the rate gives;
// none of them is lost.
void tst_IpcPacketReader::callsPastTheRateWait()
{
    reader->setClock(&testClock);
    reader->setBudgetOwner(1001);
    reader->setCallRateLimited(true);
    const int sent = IpcPacketReader::callBurst + 50;
    link->send(emptyPackets(sent));
    // The first callBurst packets come at once; the remaining 50 stay unread in the device while
    // the reader waits for the rate.
    QTRY_COMPARE(spy->size(), IpcPacketReader::callBurst);
    QVERIFY(reader->isWaitingForRate());
    QVERIFY(link->accepted->bytesAvailable() > 0);

    // 250 ms of clock buys callsPerSecond / 4 more calls, and the rest still wait.
    now += 250;
    QTRY_COMPARE(spy->size(), IpcPacketReader::callBurst + IpcPacketReader::callsPerSecond / 4);
    QVERIFY(reader->isWaitingForRate());
    now += 1000;
    QTRY_COMPARE(spy->size(), sent);
    QTRY_VERIFY(!reader->isWaitingForRate());
}

// The links of one user share his rate; another user's links are read as ever meanwhile.
void tst_IpcPacketReader::ownersShareTheirRate()
{
    const int sent = IpcPacketReader::callBurst + 50;
    std::vector<std::unique_ptr<Loopback>> links;
    std::vector<std::unique_ptr<QSignalSpy>> spies;
    // Sums the packets caught by spies from to to - 1, that is, by one owner's readers.
    auto read = [&](int from, int to) {
        int all = 0;
        for (int i = from; i < to; ++i)
            all += int(spies.at(i)->size());
        return all;
    };
    // Three links of one user, then one of another.
    for (int i = 0; i < 4; ++i) {
        links.push_back(std::make_unique<Loopback>());
        QVERIFY(links.back()->open());
        auto *linkReader = new IpcPacketReader(links.back()->accepted);
        linkReader->setClock(&testClock);
        // Readers 0 to 2 share owner 2002; reader 3 has owner 2003 on its own.
        linkReader->setBudgetOwner(i < 3 ? 2002 : 2003);
        linkReader->setCallRateLimited(true);
        spies.push_back(std::make_unique<QSignalSpy>(linkReader, &IpcPacketReader::packetReady));
        links.back()->send(emptyPackets(sent));
    }
    // Owner 2002's three readers together get only callBurstPerOwner, none of them more than
    // callBurst. Owner 2003's single reader still gets its full callBurst.
    QTRY_COMPARE(read(0, 3), IpcPacketReader::callBurstPerOwner);
    QTRY_COMPARE(read(3, 4), IpcPacketReader::callBurst);
    for (int i = 0; i < 3; ++i)
        QVERIFY(spies.at(i)->size() <= IpcPacketReader::callBurst);

    now += 1000;
    // One second adds callsPerSecondPerOwner across 2002's three readers, while 2003's reader has
    // by then read every packet.
    QTRY_COMPARE(read(0, 3), IpcPacketReader::callBurstPerOwner + IpcPacketReader::callsPerSecondPerOwner);
    QTRY_COMPARE(read(3, 4), sent);
}

// When unfinished packets fill all the room they may take, an owner who holds less takes room from the one who holds
// the most: that owner's reader whose packet grew last the longest ago drops it, and no other reader does.
void tst_IpcPacketReader::fullBudgetTakesFromTheLargestHolder()
{
    const qint32 longest = IpcPacketReader::maximumPacketLength;
    // Owner 3001 holds the most, in two halves; his first half is the most stalled of all.
    const QList<QPair<qint64, qint32>> holders { { 3001, longest / 2 }, { 3002, longest - 1 }, { 3001, longest / 2 },
        { 3003, longest - 1 }, { 3004, longest - 1 } };
    std::vector<std::unique_ptr<Loopback>> links;
    std::vector<std::unique_ptr<QSignalSpy>> evictions;
    for (const auto &[owner, bytes] : holders) {
        links.push_back(std::make_unique<Loopback>());
        QVERIFY(links.back()->open());
        auto *holder = new IpcPacketReader(links.back()->accepted);
        holder->setClock(&testClock);
        holder->setBudgetOwner(owner);
        evictions.push_back(std::make_unique<QSignalSpy>(holder, &IpcPacketReader::evicted));
        // Each holder announces a packet of the largest length but sends only part of it, so its
        // reader keeps an unfinished packet of that many bytes.
        links.back()->send(lengthField(longest) + QByteArray(bytes, ' '));
        // Waits until the reader has taken every byte, then moves the clock 10 ms, so each
        // holder's packet last grew at its own time, the first holder's earliest.
        QTRY_VERIFY(links.back()->client.bytesToWrite() == 0 && links.back()->accepted->bytesAvailable() == 0);
        now += 10;
    }

    reader->setBudgetOwner(3005);
    const QByteArray call = packet(QByteArray(100 * 1000, ' '));
    // Half of this 100 000-byte call already needs room, so the first holder, the most stalled
    // reader of owner 3001, drops its packet and emits evicted.
    link->send(call.left(call.size() / 2));
    QTRY_COMPARE(evictions.front()->size(), 1);
    link->send(call.mid(call.size() / 2));
    QTRY_COMPARE(spy->size(), 1);
    // The call arrives whole, minus its length field, and no other holder, not even 3001's second
    // half, is evicted.
    QCOMPARE(spy->first().first().toByteArray().size(), call.size() - 4);
    for (size_t i = 1; i < evictions.size(); ++i)
        QCOMPARE(evictions.at(i)->size(), 0);
}

QTEST_GUILESS_MAIN(tst_IpcPacketReader)
#include "tst_ipcpacketreader.moc"
