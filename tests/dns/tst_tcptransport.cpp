/*
 * Tests the server side of DNS over TCP against a real client socket on loopback. Before each test
 * a listening server accepts one QTcpSocket, and a TcpServerTransport wraps the accepted socket.
 * The client writes length-prefixed queries, and the transport emits readyRead for each whole
 * message it takes out of the stream. The tests cover how the stream is split into messages,
 * closing on malformed input, the framing and size limit of written answers, and back-pressure.
 * Reading stops while MaxInFlight requests are open or too many answer bytes are held, and a
 * client that never reads is closed.
 */
#include "dns/dnsclock.h"
#include "dns/tcptransport.h"
#include "dnstestutil.h"
#include "fakeupstream.h"

#include <QRegularExpression>
#include <QSignalSpy>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTest>

#include <sys/socket.h>

using namespace Velmor::DNS;

namespace {

// Builds a wire-format query for the name with the given ID, so tests can tell by ID which message
// arrived.
QByteArray query(const char *name, quint16 id)
{
    Packet message = Packet::makeQuery(name, 1);
    message.setId(id);
    return message.toByteArray();
}

QByteArray framed(const QByteArray &message)
{
    return TcpFramer::frame(message);
}

// A well-formed answer of about that many bytes: one question, and an additional record that fills the rest.
Packet largeAnswer(quint16 id, int bytes)
{
    QByteArray message = query("a.test", id);
    // Sets the top bit of the third header byte, the response flag, so the message is an answer.
    message[2] = char(message.at(2) | 0x80);
    // Byte 11 is the low byte of the additional-record count, set to 1 for the record appended
    // below.
    message[11] = 1;
    // The appended record has 11 fixed bytes (empty name, type, class, TTL, data length), so the
    // data length brings the total to bytes; for 4000 and the 24-byte query of a.test, 4000 - 24 -
    // 11 = 3965.
    const int length = bytes - int(message.size()) - 11;
    message += hex("00 ff00 0001 00000000") + char(length >> 8) + char(length & 0xff) + QByteArray(length, 'x');
    return Packet(message);
}

// The kernel's buffers of the connection as small as they go, so what the peer does not read stays in the sockets.
void shrinkBuffers(QAbstractSocket *socket, int option)
{
    const int bytes = 4096;
    ::setsockopt(int(socket->socketDescriptor()), SOL_SOCKET, option, &bytes, sizeof bytes);
}

} // namespace

class tst_TcpTransport : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void init();
    void cleanup();

    void framing_data();
    void framing();
    void malformedMessageClosesTheConnection_data();
    void malformedMessageClosesTheConnection();
    void answersAreFramed();
    void overlongMessageIsNotWritten();
    void readingWaitsWithRequestsInFlight();
    void unreadAnswersHoldBackReading();
    void clientThatDoesNotReadIsClosed();
    void disconnectDeletesTheTransport();

private:
    bool connectClient();

    QTcpServer server;
    QTcpSocket client;
    QPointer<TcpServerTransport> transport;
};

void tst_TcpTransport::init()
{
    // Any warning fails the test unless the test declares it first with ignoreMessage.
    QTest::failOnWarning(QRegularExpression(QStringLiteral(".*")));
    QVERIFY(connectClient());
}

void tst_TcpTransport::cleanup()
{
    // abort drops the connection at once, without flushing what is still to be written.
    client.abort();
    // transport is a QPointer and becomes null once the transport deletes itself; deleting null
    // does nothing.
    delete transport;
    server.close();
}

bool tst_TcpTransport::connectClient()
{
    // Port 0 lets the system pick a free port, read back below with serverPort.
    if (!server.listen(QHostAddress::LocalHost, 0))
        return false;
    client.connectToHost(QHostAddress::LocalHost, server.serverPort());
    if (!client.waitForConnected(5000) || !server.waitForNewConnection(5000))
        return false;
    transport = new TcpServerTransport(server.nextPendingConnection());
    return true;
}

void tst_TcpTransport::framing_data()
{
    QTest::addColumn<QList<QByteArray>>("pieces");
    // For each piece, the total number of readyRead signals expected once that piece has been
    // read.
    QTest::addColumn<QList<int>>("deliveredAfter");

    const QByteArray one = framed(query("a.test", 1));
    const QByteArray two = framed(query("b.test", 2));
    QTest::newRow("one message") << QList<QByteArray> { one } << QList<int> { 1 };
    QTest::newRow("two in one arrival") << QList<QByteArray> { one + two } << QList<int> { 2 };
    QTest::newRow("one and the first byte of the next")
        << QList<QByteArray> { one + two.left(1), two.mid(1) } << QList<int> { 1, 2 };
    // With only the first of the two prefix bytes, the length is unknown, so nothing is delivered
    // yet.
    QTest::newRow("split inside the prefix") << QList<QByteArray> { one.left(1), one.mid(1) } << QList<int> { 0, 1 };
    // The message is delivered only once its last bytes arrive, whatever the prefix and body
    // splits are.
    QTest::newRow("byte by byte") << QList<QByteArray> { one.left(5), one.mid(5, 5), one.mid(10) }
                                  << QList<int> { 0, 0, 1 };
}

void tst_TcpTransport::framing()
{
    QFETCH(QList<QByteArray>, pieces);
    QFETCH(QList<int>, deliveredAfter);

    QSignalSpy readyRead(transport.data(), &Transport::readyRead);
    for (int i = 0; i < pieces.size(); ++i) {
        client.write(pieces.at(i));
        QVERIFY(client.waitForBytesWritten(5000));
        // Each piece is read before the next is sent, so no two arrivals merge.
        QTRY_COMPARE(transport->socket()->bytesAvailable(), 0);
        QTRY_COMPARE(int(readyRead.size()), deliveredAfter.at(i));
    }
    QCOMPARE(transport->takeMessage().id(), quint16(1));
    // Only rows that send both messages expect the one with ID 2.
    if (deliveredAfter.last() == 2)
        QCOMPARE(transport->takeMessage().id(), quint16(2));
    QVERIFY(!transport->hasMessages());
    // With nothing queued, takeMessage returns a packet of twelve zero bytes, a bare header.
    QCOMPARE(transport->takeMessage().rawData(), QByteArray(12, '\0'));
}

void tst_TcpTransport::malformedMessageClosesTheConnection_data()
{
    QTest::addColumn<QByteArray>("message");
    QTest::addColumn<bool>("closes");
    // The header declares one question, but the message ends right after the 12 header bytes.
    QTest::newRow("header only") << hex("0001 0100 0001 0000 0000 0000") << true;
    // The header declares no question and one stray byte follows it.
    QTest::newRow("no question") << hex("0001 0100 0000 0000 0000 0000 00") << true;
    QTest::newRow("answer with SRV is relayed")
        << hex("0001 8180 0001 0001 0000 0000 01 61 00 0021 0001 c00c 0021 0001 0000003c 0008 0001 0002 0035 0000")
        << false;
}

void tst_TcpTransport::malformedMessageClosesTheConnection()
{
    QFETCH(QByteArray, message);
    QFETCH(bool, closes);
    QSignalSpy readyRead(transport.data(), &Transport::readyRead);
    client.write(framed(message) + framed(query("after.test", 2)));
    // When the connection is closed, even the valid query sent right behind the bad one is not
    // delivered.
    if (closes) {
        QTRY_COMPARE(client.state(), QAbstractSocket::UnconnectedState);
        QCOMPARE(readyRead.size(), 0);
    } else {
        QTRY_COMPARE(readyRead.size(), 2);
    }
}

void tst_TcpTransport::answersAreFramed()
{
    Packet answer(query("a.test", 0x1234));
    answer.setResponse(true);
    QVERIFY(transport->write(answer));
    // write records the ID of the packet it last wrote.
    QCOMPARE(transport->lastId(), quint16(0x1234));
    // The client gets the answer plus the two prefix bytes.
    QTRY_COMPARE(client.bytesAvailable(), qint64(answer.toByteArray().size() + 2));
    QCOMPARE(client.readAll(), framed(answer.toByteArray()));
}

void tst_TcpTransport::overlongMessageIsNotWritten()
{
    // 65536 bytes: a prefix of its low 16 bits would announce an empty message.
    QByteArray bytes = query("a.test", 1);
    bytes.append(QByteArray(65536 - bytes.size(), '\0'));
    Packet message(bytes);
    QTest::ignoreMessage(QtWarningMsg,
        QRegularExpression(QStringLiteral("failed to write to socket 127.0.0.1:\\d+ error: message "
                                          "longer than 65535 bytes")));
    QVERIFY(!transport->write(message));
    // One byte shorter fits: its prefix is ffff, and the client receives 65535 + 2 = 65537 bytes.
    Packet largest(bytes.left(65535));
    QVERIFY(transport->write(largest));
    QTRY_COMPARE(client.bytesAvailable(), qint64(65537));
    QCOMPARE(client.read(2), hex("ffff"));
}

void tst_TcpTransport::readingWaitsWithRequestsInFlight()
{
    QByteArray burst;
    // Six more messages than may be in flight at once.
    for (int i = 0; i < TcpServerTransport::MaxInFlight + 6; ++i)
        burst += framed(query("a.test", quint16(i)));
    // The holder takes every message as it comes and keeps it in flight.
    connect(transport.data(), &Transport::readyRead, this,
        [this] { transport->beginRequest(transport->takeMessage().rawData().size()); });
    client.write(burst);
    QTRY_COMPARE(transport->inFlight(), TcpServerTransport::MaxInFlight);
    // The client has sent everything and the event loop has run, yet no message past the limit has
    // been read.
    QTRY_COMPARE(client.bytesToWrite(), 0);
    QCoreApplication::processEvents();
    QCOMPARE(transport->inFlight(), TcpServerTransport::MaxInFlight);

    // Each release lets one more in.
    transport->release();
    // Two releases let two more messages in, back at the limit, with four still unread.
    transport->release();
    QTRY_COMPARE(transport->inFlight(), TcpServerTransport::MaxInFlight);
    // Six more releases take in the last four, leaving MaxInFlight - 6 + 4 = MaxInFlight - 2 in
    // flight.
    for (int i = 0; i < 6; ++i)
        transport->release();
    QTRY_COMPARE(transport->inFlight(), TcpServerTransport::MaxInFlight - 2);
}

void tst_TcpTransport::unreadAnswersHoldBackReading()
{
    // Every request is answered at once with 4 KB, and the client reads nothing until it has sent them all.
    shrinkBuffers(transport->socket(), SO_SNDBUF);
    shrinkBuffers(&client, SO_RCVBUF);
    // A one-byte read buffer stops Qt from draining the client's socket, so answers pile up on the
    // transport's side.
    client.setReadBufferSize(1);
    const int count = 100;
    int answered = 0;
    connect(transport.data(), &Transport::readyRead, this, [&] {
        while (transport->hasMessages()) {
            const Packet request = transport->takeMessage();
            // Each request is bracketed by beginRequest and releaseRequest with its size, so only
            // held answer bytes can pause reading.
            transport->beginRequest(request.rawData().size());
            Packet answer = largeAnswer(request.id(), 4000);
            QVERIFY(transport->write(answer));
            ++answered;
            transport->releaseRequest(request.rawData().size());
        }
    });
    QByteArray burst;
    for (int i = 0; i < count; ++i)
        burst += framed(query("a.test", quint16(i)));
    client.write(burst);
    QTRY_VERIFY(transport->heldBytes() > TcpServerTransport::HeldBytesPauseBound);
    // Held back: the rest of the requests wait, whatever the event loop does.
    const int before = answered;
    QCoreApplication::processEvents();
    QCOMPARE(answered, before);
    QVERIFY(answered < count);
    // Reading stops within one framed answer past the bound: 4000 bytes plus the 2-byte prefix.
    QVERIFY(transport->heldBytes() <= TcpServerTransport::HeldBytesPauseBound + 4002);

    // Once the client reads, every request is answered, in order.
    client.setReadBufferSize(0);
    const int large = 1024 * 1024;
    ::setsockopt(int(client.socketDescriptor()), SOL_SOCKET, SO_RCVBUF, &large, sizeof large);
    TcpFramer framer;
    QList<quint16> ids;
    QTRY_VERIFY_WITH_TIMEOUT(
        [&] {
            framer.append(client.readAll());
            QByteArray message;
            // The framer splits the received stream back into whole messages, each added to ids.
            while (framer.next(message))
                ids.append(Packet(message).id());
            return ids.size() == count;
        }(),
        20000);
    // Answers come in request order, from ID 0 up to count - 1.
    QCOMPARE(ids.first(), quint16(0));
    QCOMPARE(ids.last(), quint16(count - 1));
    // Once every answer has been sent, nothing is held any more.
    QTRY_COMPARE(transport->heldBytes(), 0);
}

void tst_TcpTransport::clientThatDoesNotReadIsClosed()
{
    shrinkBuffers(transport->socket(), SO_SNDBUF);
    shrinkBuffers(&client, SO_RCVBUF);
    client.setReadBufferSize(1);
    QSignalSpy held(transport.data(), &TcpServerTransport::heldBytesChanged);
    QList<Packet> requests;
    connect(transport.data(), &Transport::readyRead, this, [&] {
        while (transport->hasMessages()) {
            requests.append(transport->takeMessage());
            // Requests are taken and left in flight; none is released.
            transport->beginRequest(requests.last().rawData().size());
        }
    });
    QByteArray burst;
    for (int i = 0; i < TcpServerTransport::MaxInFlight; ++i)
        burst += framed(query("a.test", quint16(i)));
    client.write(burst);
    QTRY_COMPARE(requests.size(), TcpServerTransport::MaxInFlight);
    // The answers of the requests already in flight come all the same: past the bound of unsent bytes the
    // connection goes, with what it held.
    QTest::ignoreMessage(QtWarningMsg, "DNS client does not read its answers. disconnecting");
    int written = 0;
    for (const Packet &request : std::as_const(requests)) {
        Packet answer = largeAnswer(request.id(), 30000);
        // The transport can delete itself part-way through the loop, so the QPointer is checked
        // before each write; a failed write also ends the loop.
        if (!transport || !transport->write(answer))
            break;
        ++written;
    }
    // Writes went past the bound of unsent bytes, yet stopped before every request was answered.
    QVERIFY(written * 30000 > TcpServerTransport::UnsentBytesCloseBound);
    QVERIFY(written < requests.size());
    QTRY_VERIFY(!transport);
    // The client starts reading again, so it now sees the close.
    client.setReadBufferSize(0);
    QTRY_COMPARE(client.state(), QAbstractSocket::UnconnectedState);
    // Everything it told of holding was given back.
    qint64 sum = 0;
    // The test treats each signal's first argument as a change in held bytes, and these changes
    // must cancel out.
    for (const QList<QVariant> &change : std::as_const(held))
        sum += change.first().toLongLong();
    QCOMPARE(sum, 0);
}

void tst_TcpTransport::disconnectDeletesTheTransport()
{
    // The peer's disconnect makes the transport emit disconnected once and then delete itself.
    QSignalSpy disconnected(transport.data(), &TcpTransport::disconnected);
    client.disconnectFromHost();
    QTRY_COMPARE(disconnected.size(), 1);
    QTRY_VERIFY(!transport);
}

QTEST_GUILESS_MAIN(tst_TcpTransport)
#include "tst_tcptransport.moc"
