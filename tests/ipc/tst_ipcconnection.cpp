/*
 * Tests LocalSocketIpcConnection over loopback TCP: packet framing, the kind byte, the value
 * budget, closing and errors, deletion from inside its own signals, the call rate and the
 * per-owner push queue. Connector reaches protected members to open links itself, and Handler's
 * slots serve as the JSON-RPC methods. RateLimitedEnd puts the reader on a clock the tests move by
 * hand. readPackets decodes raw frames into "kind text" strings, so a test can compare what the
 * served end wrote. AnsweringEnd pairs a raw client socket with a connection that answers through
 * a Handler.
 */
#include "loopback.h"

#include "velmorwire/deferred.h"
#include "velmorwire/ipcpacketreader.h"
#include "velmorwire/jsonrpc.h"
#include "velmorwire/jsonrpccall.h"
#include "velmorwire/localsocketipcconnection.h"

#include <QDeadlineTimer>
#include <QPointer>
#include <QSignalSpy>
#include <QTest>

using namespace Velmor;

namespace {

// Opens the link itself, as the desktop program's connector does.
class Connector : public LocalSocketIpcConnection
{
public:
    void connectTo(quint16 port)
    {
        // The error is cleared before entering Connecting, so a second attempt on the same object
        // does not report the first one's error.
        m_error = NoLinkError;
        m_errorString.clear();
        setState(Connecting);
        // Assumes the device is a QTcpSocket, as renewSocket makes it.
        static_cast<QTcpSocket *>(m_device)->connectToHost(QHostAddress::LocalHost, port);
    }
    void renewSocket()
    {
        // Replaces the closed socket with a fresh one so the same connection can connect again, as
        // callsWhileUnconnectedWaitForTheLink does.
        delete m_device;
        m_device = new QTcpSocket;
        initSocket();
    }
};

class Handler : public QObject
{
    Q_OBJECT

public:
    QStringList received;
    Deferred pending;
    // What drop() deletes, and whether the device was still there afterwards.
    IpcConnection *connection = nullptr;
    QPointer<QIODevice> device;
    bool deviceOutlivedTheConnection = false;

    void deleteConnection()
    {
        delete connection;
        connection = nullptr;
        // Read right after the delete, so true means the connection did not destroy its device at
        // once.
        deviceOutlivedTheConnection = !device.isNull();
    }

public Q_SLOTS:
    int add(int a, int b) { return a + b; }
    QString echo(const QString &text) { return text; }
    int count(const QVariantList &items) { return int(items.size()); }
    void setProfile(quint32 id) { received.append(QStringLiteral("setProfile %1").arg(id)); }
    // Hands out the shared Deferred; a test answers the call later through pending.callback.
    Deferred later()
    {
        received.append(QStringLiteral("later"));
        return pending;
    }
    void drop()
    {
        received.append(QStringLiteral("drop"));
        deleteConnection();
    }
};

// A service's end of a link, which can tell whether its reader waits for the rate of calls.
// The rate's clock of RateLimitedEnd, moved by the tests.
qint64 rateNow = 1000000;
// The clock moves only when a test changes rateNow, so the rate never refills by itself during a
// test.
qint64 rateClock()
{
    return rateNow;
}

class RateLimitedEnd : public LocalSocketIpcConnection
{
public:
    explicit RateLimitedEnd(QTcpSocket *socket)
        : LocalSocketIpcConnection(socket)
    {
        // The clock is set before the rate limit is switched on.
        m_reader->setClock(&rateClock);
        setCallRateLimited(true);
    }
    bool isWaitingForRate() const { return m_reader && m_reader->isWaitingForRate(); }
};

// Waits until the raw end of a link has received count packets; each as text with its kind byte in front.
QStringList readPackets(QTcpSocket *socket, int count)
{
    QStringList packets;
    QByteArray bytes;
    QDeadlineTimer deadline(60000);
    // Gives up after 60 s and returns the packets found so far, so a test compares a shorter list
    // rather than hanging.
    while (packets.size() < count && !deadline.hasExpired()) {
        if (!socket->bytesAvailable())
            QTest::qWait(5);
        bytes += socket->readAll();
        // Decoding needs the length field and the kind byte. A packet is taken only once all 4 +
        // length bytes are present: 03 00 00 00 01 7b 7d becomes "1 {}".
        while (bytes.size() >= 5) {
            const qint32 length = qFromLittleEndian<qint32>(bytes.constData());
            if (bytes.size() < 4 + length)
                break;
            packets.append(
                QString::number(bytes.at(4)) + QLatin1Char(' ') + QString::fromUtf8(bytes.mid(5, length - 1)));
            bytes.remove(0, 4 + length);
        }
    }
    return packets;
}

// The accepted end of a loopback link, answering with a Handler as the service would; the client end is raw.
struct AnsweringEnd
{
    Loopback link;
    std::unique_ptr<LocalSocketIpcConnection> connection;
    Handler handler;

    bool open()
    {
        if (!link.open())
            return false;
        // The connection is built on the accepted socket, and answers written by it reach
        // link.client.
        connection = std::make_unique<LocalSocketIpcConnection>(link.accepted);
        connection->setJsonRPCHandler(&handler);
        return true;
    }
};

} // namespace

class tst_IpcConnection : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void acceptedSocketIsConnectedSilently();
    void connectionOutlivesItsListener();
    void packetBytesOnTheWire();
    void kindBitZeroDecides();
    void callsBetweenTwoEnds();
    void textWithNulCrossesTheLink();
    void valueBudgetOfTheLink_data();
    void valueBudgetOfTheLink();
    void closeEndsWithoutDisconnected();
    void peerClosingIsADisconnection();
    void impossibleLengthEndsTheLink_data();
    void impossibleLengthEndsTheLink();
    void callsWhileUnconnectedWaitForTheLink();
    void refusedConnection();
    void deferredAnswerAfterTheConnectionIsGone();
    void handlerDeletesTheConnection_data();
    void handlerDeletesTheConnection();
    void batchCostsItsCalls();
    void pushesPastTheShareReplaceTheirKind();
};

void tst_IpcConnection::acceptedSocketIsConnectedSilently()
{
    Loopback link;
    QVERIFY(link.open());
    LocalSocketIpcConnection connection(link.accepted);
    link.accepted = nullptr;
    QSignalSpy states(&connection, &IpcConnection::stateChanged);
    QSignalSpy connected(&connection, &IpcConnection::connected);
    QCOMPARE(connection.state(), IpcConnection::Connected);
    // Lets any queued signal arrive before the spies are counted.
    QCoreApplication::processEvents();
    QCOMPARE(states.size(), 0);
    QCOMPARE(connected.size(), 0);

    LocalSocketIpcConnection unconnected;
    QCOMPARE(unconnected.state(), IpcConnection::Unconnected);
}

void tst_IpcConnection::connectionOutlivesItsListener()
{
    auto link = std::make_unique<Loopback>();
    QVERIFY(link->open());
    QCOMPARE(link->accepted->parent(), &link->server);
    LocalSocketIpcConnection connection(link->accepted);
    // The accepted socket now belongs to the connection, not to the listener that made it.
    link.reset();
    QCOMPARE(connection.state(), IpcConnection::Connected);
    connection.writeJsonPacket(QStringLiteral("{}"), true);
}

void tst_IpcConnection::packetBytesOnTheWire()
{
    Loopback link;
    QVERIFY(link.open());
    LocalSocketIpcConnection connection(link.accepted);

    connection.writeJsonPacket(QStringLiteral("{}"), true);
    // 7 bytes: a length field of 4 bytes, the kind byte and the two bytes of "{}".
    QTRY_COMPARE(link.client.bytesAvailable(), 7);
    QCOMPARE(link.client.readAll(), QByteArray::fromHex("03000000017b7d"));

    // Every call and notification travels in a packet of its own, in the order made.
    JsonRPCCall *call = connection.call("setProfile", { 5 });
    connection.notify("setSettingsLocked", { true });
    QPointer<JsonRPCCall> watched(call);
    const QByteArray text = R"({"id":1,"jsonrpc":"2.0","method":"setProfile","params":[5]})";
    const QByteArray notification = R"({"jsonrpc":"2.0","method":"setSettingsLocked","params":[true]})";
    const QByteArray expected = packet(text) + packet(notification);
    QTRY_COMPARE(link.client.bytesAvailable(), qint64(expected.size()));
    QCOMPARE(link.client.readAll(), expected);

    // The answer with id 1 finishes the call, and the finished call is deleted, which the QPointer
    // shows.
    link.send(packet(R"({"id":1,"jsonrpc":"2.0","result":null})", 1));
    QTRY_VERIFY(!watched);
}

void tst_IpcConnection::kindBitZeroDecides()
{
    AnsweringEnd end;
    QVERIFY(end.open());

    // Kind 2 is a request; kind 3 is a response, here to a call never made.
    end.link.send(packet(R"({"id":1,"jsonrpc":"2.0","method":"add","params":[1,2]})", 2));
    // The answer comes back with kind 1.
    QCOMPARE(readPackets(&end.link.client, 1), QStringList { R"(1 {"id":1,"jsonrpc":"2.0","result":3})" });
    QTest::ignoreMessage(QtDebugMsg, "json-rpc data received while nothing expected. ignoring..");
    end.link.send(packet(R"({"id":1,"jsonrpc":"2.0","method":"add","params":[1,2]})", 3));
    // Waits to show that a response to an unknown call brings nothing back.
    QTest::qWait(50);
    QCOMPARE(end.link.client.bytesAvailable(), 0);

    // A packet of length 1 hands an empty text to the engine as a request.
    end.link.send(lengthField(1) + '\0');
    QCOMPARE(readPackets(&end.link.client, 1),
        QStringList { R"(1 {"error":{"code":-32700,"message":"Parse error"},"id":null,"jsonrpc":"2.0"})" });
}

void tst_IpcConnection::callsBetweenTwoEnds()
{
    QTcpServer server;
    QVERIFY(server.listen(QHostAddress::LocalHost, 0));
    Connector client;
    Handler clientHandler;
    client.setJsonRPCHandler(&clientHandler);
    QSignalSpy states(&client, &IpcConnection::stateChanged);
    QSignalSpy connected(&client, &IpcConnection::connected);
    client.connectTo(server.serverPort());
    QCOMPARE(client.state(), IpcConnection::Connecting);
    QTRY_COMPARE(connected.size(), 1);
    // Two state changes: into Connecting and then into Connected.
    QCOMPARE(states.size(), 2);
    QCOMPARE(client.state(), IpcConnection::Connected);

    QTRY_VERIFY(server.hasPendingConnections());
    LocalSocketIpcConnection service(server.nextPendingConnection());
    Handler serviceHandler;
    service.setJsonRPCHandler(&serviceHandler);

    JsonRPCCall *call = client.call("add", { 2, 3 });
    QVariant result;
    // 99 is a sentinel: reading 0 proves the finished call carried no error.
    uint code = 99;
    connect(call, &Request::finished, this, [&] {
        result = call->result();
        code = call->error().code();
    });
    // Calls go both ways; the service end notifies the client end's handler.
    service.notify("setProfile", { 7 });
    QTRY_COMPARE(result, QVariant(5));
    QCOMPARE(code, 0u);
    QTRY_COMPARE(clientHandler.received, QStringList { "setProfile 7" });
}

// A profile name may hold U+0000; written raw, it would cut the request short and the call would wait for its
// deadline.
void tst_IpcConnection::textWithNulCrossesTheLink()
{
    QTcpServer server;
    QVERIFY(server.listen(QHostAddress::LocalHost, 0));
    Connector desktop;
    desktop.connectTo(server.serverPort());
    QTRY_VERIFY(server.hasPendingConnections());
    LocalSocketIpcConnection service(server.nextPendingConnection());
    Handler handler;
    service.setJsonRPCHandler(&handler);
    QTRY_COMPARE(desktop.state(), IpcConnection::Connected);

    const QString name = QStringLiteral("Kids") + QChar(0) + QStringLiteral("room");
    JsonRPCCall *call = desktop.call("echo", { name });
    QVariant result;
    connect(call, &Request::finished, this, [&] { result = call->result(); });
    QTRY_COMPARE(result, QVariant(name));
}

void tst_IpcConnection::valueBudgetOfTheLink_data()
{
    QTest::addColumn<int>("values");
    QTest::addColumn<QByteArray>("answer");

    // The call costs 14 besides its numbers: the object, four keys of two, three scalars and two arrays.
    const int numbers = int(IpcConnection::maximumJsonValues) - 14;
    QTest::newRow("at the budget") << numbers
                                   << QByteArray(R"({"id":1,"jsonrpc":"2.0","result":)") + QByteArray::number(numbers)
            + "}";
    QTest::newRow("one over") << numbers + 1
                              << QByteArray(R"({"error":{"code":-32700,"message":"Parse error"},"id":null,)"
                                            R"("jsonrpc":"2.0"})");
}

void tst_IpcConnection::valueBudgetOfTheLink()
{
    QFETCH(int, values);
    QFETCH(QByteArray, answer);

    AnsweringEnd end;
    QVERIFY(end.open());
    // "0," repeated and chopped gives exactly values numbers.
    QByteArray numbers = QByteArray("0,").repeated(values);
    numbers.chop(1);
    end.link.send(packet(R"({"id":1,"jsonrpc":"2.0","method":"count","params":[[)" + numbers + "]]}"));
    QCOMPARE(readPackets(&end.link.client, 1), QStringList { "1 " + QString::fromUtf8(answer) });
}

void tst_IpcConnection::closeEndsWithoutDisconnected()
{
    Loopback link;
    QVERIFY(link.open());
    LocalSocketIpcConnection connection(link.accepted);
    QSignalSpy states(&connection, &IpcConnection::stateChanged);
    QSignalSpy disconnected(&connection, &IpcConnection::disconnected);
    connection.close();
    QTRY_COMPARE(connection.state(), IpcConnection::Unconnected);
    // close() moves the state twice yet emits no disconnected(); only the peer closing counts as a
    // disconnection, as the next test shows.
    QCOMPARE(states.size(), 2);
    QCOMPARE(disconnected.size(), 0);
    QTRY_COMPARE(link.client.state(), QAbstractSocket::UnconnectedState);
}

void tst_IpcConnection::peerClosingIsADisconnection()
{
    Loopback link;
    QVERIFY(link.open());
    LocalSocketIpcConnection connection(link.accepted);
    QSignalSpy states(&connection, &IpcConnection::stateChanged);
    QSignalSpy disconnected(&connection, &IpcConnection::disconnected);
    link.client.disconnectFromHost();
    QTRY_COMPARE(disconnected.size(), 1);
    QCOMPARE(connection.state(), IpcConnection::Unconnected);
    QCOMPARE(states.size(), 1);
    // The socket reports the closing as an error before its disconnected().
    QCOMPARE(connection.error(), IpcConnection::DeviceError);
    QVERIFY(!connection.errorString().isEmpty());
    // Waits to show that disconnected() is not emitted a second time.
    QTest::qWait(20);
    QCOMPARE(disconnected.size(), 1);
}

void tst_IpcConnection::impossibleLengthEndsTheLink_data()
{
    QTest::addColumn<qint32>("length");

    QTest::newRow("negative") << -5;
    // One byte past packetLengthLimit.
    QTest::newRow("over 16 MiB") << 16 * 1024 * 1024 + 1;
}

void tst_IpcConnection::impossibleLengthEndsTheLink()
{
    QFETCH(qint32, length);

    AnsweringEnd end;
    QVERIFY(end.open());
    QSignalSpy disconnected(end.connection.get(), &IpcConnection::disconnected);

    QTest::ignoreMessage(QtWarningMsg, "Invalid IPC packet. disconnecting");
    // The packet before the bad length field is handled. Reading stops at the bad length, so the
    // third packet never reaches the handler.
    end.link.send(packet(R"({"jsonrpc":"2.0","method":"setProfile","params":[1]})") + lengthField(length)
        + packet(R"({"jsonrpc":"2.0","method":"setProfile","params":[2]})"));
    QTRY_COMPARE(disconnected.size(), 1);
    QCOMPARE(end.connection->state(), IpcConnection::Unconnected);
    QCOMPARE(end.handler.received, QStringList { "setProfile 1" });
    QTRY_COMPARE(end.link.client.state(), QAbstractSocket::UnconnectedState);
}

void tst_IpcConnection::callsWhileUnconnectedWaitForTheLink()
{
    QTcpServer server;
    QVERIFY(server.listen(QHostAddress::LocalHost, 0));
    Connector client;
    client.connectTo(server.serverPort());
    QTRY_COMPARE(client.state(), IpcConnection::Connected);
    QTRY_VERIFY(server.hasPendingConnections());
    std::unique_ptr<QTcpSocket> first(server.nextPendingConnection());

    uint writtenCode = 0;
    // Written while connected, so it fails when the link goes down. A call made while unconnected
    // is queued instead.
    JsonRPCCall *written = client.call("first");
    connect(written, &Request::finished, this, [&] { writtenCode = written->error().code(); });
    QTRY_VERIFY(first->bytesAvailable() > 0);

    client.close();
    QTRY_COMPARE(client.state(), IpcConnection::Unconnected);
    QPointer<JsonRPCCall> queued(client.call("second"));
    // Going out while the link is down fails what was written and keeps what was queued.
    QTRY_COMPARE(writtenCode, uint(Error::NotConnected));
    QVERIFY(queued);

    client.renewSocket();
    client.connectTo(server.serverPort());
    QTRY_COMPARE(client.state(), IpcConnection::Connected);
    QTRY_VERIFY(server.hasPendingConnections());
    std::unique_ptr<QTcpSocket> second(server.nextPendingConnection());
    // Reconnecting alone sends nothing. The queued call goes out with the next packet, before it
    // and with id 2, so ids keep counting across the reconnect.
    QTest::qWait(20);
    QCOMPARE(second->bytesAvailable(), 0);

    client.notify("third");
    QCOMPARE(readPackets(second.get(), 2),
        (QStringList { R"(0 {"id":2,"jsonrpc":"2.0","method":"second"})", R"(0 {"jsonrpc":"2.0","method":"third"})" }));
    second->write(packet(R"({"id":2,"jsonrpc":"2.0","result":1})", 1));
    QTRY_VERIFY(!queued);
}

void tst_IpcConnection::refusedConnection()
{
    QTcpServer closed;
    QVERIFY(closed.listen(QHostAddress::LocalHost, 0));
    // The port of a listener that has just closed, so the connection attempt is refused.
    const quint16 port = closed.serverPort();
    closed.close();

    Connector client;
    QSignalSpy disconnected(&client, &IpcConnection::disconnected);
    client.connectTo(port);
    QTRY_COMPARE(client.state(), IpcConnection::Unconnected);
    QCOMPARE(client.error(), IpcConnection::DeviceError);
    QVERIFY(!client.errorString().isEmpty());
    // A refused attempt is an error but not a disconnection.
    QCOMPARE(disconnected.size(), 0);
}

void tst_IpcConnection::deferredAnswerAfterTheConnectionIsGone()
{
    Loopback link;
    QVERIFY(link.open());
    Handler handler;
    auto connection = new LocalSocketIpcConnection(link.accepted);
    connection->setJsonRPCHandler(&handler);
    link.send(packet(R"({"id":1,"jsonrpc":"2.0","method":"later"})"));
    QTRY_COMPARE(handler.received, QStringList { "later" });

    delete connection;
    link.accepted = nullptr;
    // Answered after its connection was deleted, the call writes nothing, and the socket still
    // closes.
    handler.pending.callback(QStringLiteral("too late"));
    QTRY_COMPARE(link.client.state(), QAbstractSocket::UnconnectedState);
    QCOMPARE(link.client.bytesAvailable(), 0);
}

void tst_IpcConnection::handlerDeletesTheConnection_data()
{
    QTest::addColumn<bool>("byRequest");

    QTest::newRow("a request handler, with a second packet in the same read") << true;
    QTest::newRow("a stateChanged() receiver, when the peer closes") << false;
}

// The device is inside one of its own signals then; it must go only once that signal has returned.
void tst_IpcConnection::handlerDeletesTheConnection()
{
    QFETCH(bool, byRequest);

    Loopback link;
    QVERIFY(link.open());
    Handler handler;
    // The QPointer sees the socket's deletion, whichever object performs it.
    handler.device = link.accepted;
    handler.connection = new LocalSocketIpcConnection(link.accepted);
    link.accepted = nullptr;
    handler.connection->setJsonRPCHandler(&handler);
    if (byRequest) {
        const QByteArray drop = packet(R"({"jsonrpc":"2.0","method":"drop"})");
        // Both drops arrive in one read. Only one is handled, because the connection is gone after
        // the first.
        link.send(drop + drop);
    } else {
        connect(handler.connection, &IpcConnection::stateChanged, &handler, &Handler::deleteConnection);
        link.client.disconnectFromHost();
    }
    QTRY_VERIFY(!handler.connection);
    QVERIFY(handler.deviceOutlivedTheConnection);
    // The device goes later, once its signal has returned.
    QTRY_VERIFY(!handler.device);
    QCOMPARE(handler.received, byRequest ? QStringList { "drop" } : QStringList());
    QTRY_COMPARE(link.client.state(), QAbstractSocket::UnconnectedState);
}

// A batch is read as one packet, yet costs the rate its calls: two batches of the most calls a packet may hold spend
// the link's burst, and the call after them waits, then is answered.
void tst_IpcConnection::batchCostsItsCalls()
{
    Loopback link;
    QVERIFY(link.open());
    RateLimitedEnd end(link.accepted);
    Handler handler;
    end.setJsonRPCHandler(&handler);

    const int items = IpcConnection::maximumBatchCalls;
    // Two full batches are exactly the burst, so the call after them must wait for the rate.
    QCOMPARE(2 * items, IpcPacketReader::callBurst);
    QByteArray sent;
    for (int batch = 0; batch < 2; ++batch) {
        QStringList calls;
        for (int i = 0; i < items; ++i) {
            // Call n adds 1 to n, so its result is n+1; the last call, id 2*items, gives
            // 2*items+1.
            calls.append(QStringLiteral(R"({"id":%1,"jsonrpc":"2.0","method":"add","params":[%1,1]})")
                             .arg(batch * items + i + 1));
        }
        sent += packet('[' + calls.join(QLatin1Char(',')).toUtf8() + ']');
    }
    link.send(sent + packet(R"({"id":0,"jsonrpc":"2.0","method":"add","params":[2,2]})"));
    const QStringList batches = readPackets(&link.client, 2);
    QCOMPARE(batches.size(), 2);
    QVERIFY(batches.last().endsWith(
        QStringLiteral(R"({"id":%1,"jsonrpc":"2.0","result":%2}])").arg(2 * items).arg(2 * items + 1)));
    // Everything sent came in one read: the last packet waits in the device until the rate has given a call.
    QVERIFY(end.isWaitingForRate());
    QVERIFY(link.accepted->bytesAvailable() > 0);
    // Moves the clock by 1000 / callsPerSecond, which is enough for the rate to give the waiting
    // call one turn.
    rateNow += 1000 / IpcPacketReader::callsPerSecond;
    QCOMPARE(readPackets(&link.client, 1), QStringList { R"(1 {"id":0,"jsonrpc":"2.0","result":4})" });
}

// A user who does not read has his share filled by pushes: the later pushes wait in the connection, a newer push of
// a kind taking the older's place, and go out in order once he reads.
void tst_IpcConnection::pushesPastTheShareReplaceTheirKind()
{
    Loopback link;
    QVERIFY(link.open());
    // A small read buffer stops the client reading early, so the connection's unsent bytes pile
    // up.
    link.client.setReadBufferSize(4096);
    LocalSocketIpcConnection connection(link.accepted);
    link.accepted = nullptr;
    // Ties the peer to an owner, whose share of unsent bytes bounds the pushes.
    connection.setPeerOwner(7001);

    const QString filler(1000 * 1000, QLatin1Char('x'));
    // Enough 1,000,000-character fills to overrun the owner's share by 4, so the later pushes must
    // wait in the connection.
    const int fills = int(IpcConnection::unsentBytesPerOwner / filler.size()) + 4;
    for (int i = 0; i < fills; ++i) {
        // Each fill has its own key, so no fill replaces another.
        connection.pushText(QStringLiteral("fill%1").arg(i), "fill", JsonRPC::notificationText("fill", { i, filler }));
    }
    for (const QString &version : { QStringLiteral("first"), QStringLiteral("second") })
        connection.pushText(QStringLiteral("list"), "list", JsonRPC::notificationText("list", { version }));
    connection.pushText(QStringLiteral("other"), "other", JsonRPC::notificationText("other", { 1 }));

    // A read buffer size of 0 lets the client read again without limit.
    link.client.setReadBufferSize(0);
    // Expected: all fills in order, then the second list push, then the other push.
    const QStringList packets = readPackets(&link.client, fills + 2);
    QCOMPARE(packets.size(), fills + 2);
    for (int i = 0; i < fills; ++i)
        QVERIFY2(packets.at(i).startsWith(QStringLiteral(R"(0 {"jsonrpc":"2.0","method":"fill","params":[%1,)").arg(i)),
            qPrintable(packets.at(i).left(60)));
    QCOMPARE(packets.mid(fills),
        QStringList({ R"(0 {"jsonrpc":"2.0","method":"list","params":["second"]})",
            R"(0 {"jsonrpc":"2.0","method":"other","params":[1]})" }));
}

QTEST_GUILESS_MAIN(tst_IpcConnection)
#include "tst_ipcconnection.moc"
