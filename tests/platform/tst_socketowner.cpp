/*
 * Checks that the Platform socket-owner lookups return the user whose socket sent a TCP connection
 * or UDP datagram, and -1 when no live socket matches. Each case starts a python3 peer process and
 * reads back the port it bound. It then looks up that endpoint and compares the result with
 * peerUser(). The peer keeps its socket until endPeer closes its standard input, so a test can
 * look the owner up both while the peer lives and after it has exited. The helpers share no state;
 * the order they need is start, read the port, look up, end.
 */
#include "platform/socketowner.h"

#include <QNetworkDatagram>
#include <QProcess>
#include <QTcpServer>
#include <QTcpSocket>
#include <QUdpSocket>
#include <QtTest>

#include <cstring>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <unistd.h>

using namespace Velmor;

namespace {

// A peer in a program of its own, as the user the test can take: it opens a socket of the kind asked to the address
// and port, says its own port, then waits (with "close", after closing the socket) until its input ends.
const char PeerScript[] = R"(
import socket, sys
kind, host, port, mode = sys.argv[1], sys.argv[2], int(sys.argv[3]), sys.argv[4]
family = socket.AF_INET6 if ':' in host else socket.AF_INET
s = socket.socket(family, socket.SOCK_STREAM if kind == 'tcp' else socket.SOCK_DGRAM)
if kind == 'tcp' or mode == 'connect':
    s.connect((host, port))
if kind == 'udp':
    s.sendto(b'hello', (host, port))
print(s.getsockname()[1], flush=True)
if mode == 'close':
    s.close()
sys.stdin.read()
)";

// Another user than the test's when it runs as root, as in CI; else the test's own.
qint64 peerUser()
{
    // Keep this in step with the --reuid and --regid options in startPeer, which also use 65534.
    // Without root the test cannot switch users, so the peer runs as the test's own effective uid.
    return ::geteuid() == 0 ? 65534 : qint64(::geteuid());
}

// Runs the script through python3 -c, so kind, host text, port and mode become sys.argv[1..4].
// Returns false when the process has not started within 10 s.
bool startPeer(QProcess &peer, const QString &kind, const QHostAddress &host, quint16 port, const QString &mode)
{
    QStringList arguments { QStringLiteral("/usr/bin/python3"), QStringLiteral("-c"), QLatin1String(PeerScript), kind,
        host.toString(), QString::number(port), mode };
    if (::geteuid() == 0) {
        // As root, the whole python3 command follows setpriv's options and "--". setpriv then runs
        // the interpreter as 65534 with no supplementary groups, and that user must match
        // peerUser().
        arguments = QStringList { QStringLiteral("--reuid=65534"), QStringLiteral("--regid=65534"),
            QStringLiteral("--clear-groups"), QStringLiteral("--") }
            + arguments;
        peer.start(QStringLiteral("setpriv"), arguments);
    } else {
        // takeFirst removes the interpreter path, leaving "-c", the script and its arguments.
        peer.start(arguments.takeFirst(), arguments);
    }
    return peer.waitForStarted(10000);
}

// The peer's port, 0 when it said none in time.
quint16 peerPort(QProcess &peer)
{
    // The peer prints its port only after connecting or sending. The loop polls in 100 ms steps
    // and also stops when the process is no longer running, so a peer that died early gives 0
    // without waiting the full 15 s.
    QDeadlineTimer deadline(15000);
    while (!peer.canReadLine() && !deadline.hasExpired() && peer.state() == QProcess::Running)
        peer.waitForReadyRead(100);
    // A line such as "41523\n" trims and converts to 41523. A line that is not a number also gives
    // 0 through toUInt.
    return peer.canReadLine() ? quint16(peer.readLine().trimmed().toUInt()) : 0;
}

// Builds the raw address in network byte order, as UdpSocketOwners::Datagram takes it. Any address
// that is not IPv4 is written as IPv6.
sockaddr_storage socketAddress(const QHostAddress &address, quint16 port)
{
    sockaddr_storage storage = {};
    if (address.protocol() == QAbstractSocket::IPv4Protocol) {
        auto &v4 = reinterpret_cast<sockaddr_in &>(storage);
        v4.sin_family = AF_INET;
        v4.sin_port = htons(port);
        v4.sin_addr.s_addr = htonl(address.toIPv4Address());
    } else {
        auto &v6 = reinterpret_cast<sockaddr_in6 &>(storage);
        v6.sin6_family = AF_INET6;
        v6.sin6_port = htons(port);
        const Q_IPV6ADDR bytes = address.toIPv6Address();
        // Q_IPV6ADDR already holds the 16 address bytes in network order, so they are copied as
        // they are.
        std::memcpy(&v6.sin6_addr, &bytes, sizeof bytes);
    }
    return storage;
}

void endPeer(QProcess &peer)
{
    // Closing the write channel ends the script's sys.stdin.read(), so the peer exits and its
    // socket goes with it. A peer still running after 10 s is killed so none outlives the test.
    peer.closeWriteChannel();
    if (!peer.waitForFinished(10000))
        peer.kill();
}

} // namespace

class tst_SocketOwner : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void tcpPeerIsItsUser_data();
    void tcpPeerIsItsUser();
    void udpSenderIsItsUser_data();
    void udpSenderIsItsUser();
    void closedTcpPeerIsNoUser();
    void unknownSocketIsNoUser();
};

void tst_SocketOwner::tcpPeerIsItsUser_data()
{
    QTest::addColumn<QHostAddress>("address");
    QTest::newRow("IPv4") << QHostAddress(QHostAddress::LocalHost);
    QTest::newRow("IPv6") << QHostAddress(QHostAddress::LocalHostIPv6);
}

void tst_SocketOwner::tcpPeerIsItsUser()
{
    QFETCH(QHostAddress, address);
    QTcpServer server;
    // On a host without IPv6 loopback the IPv6 row is skipped rather than failed.
    if (!server.listen(address))
        QSKIP("no such loopback address here");
    QProcess peer;
    QVERIFY(startPeer(peer, QStringLiteral("tcp"), address, server.serverPort(), QStringLiteral("hold")));
    const quint16 port = peerPort(peer);
    QVERIFY(port != 0);
    QVERIFY(server.waitForNewConnection(10000));
    QTcpSocket *accepted = server.nextPendingConnection();
    // Proves the accepted socket is the peer's own before asking whose it is.
    QCOMPARE(accepted->peerPort(), port);
    // The remote endpoint comes first, so the lookup finds the peer's socket, which belongs to the
    // user the peer runs as.
    QCOMPARE(Platform::tcpSocketOwner(
                 accepted->peerAddress(), accepted->peerPort(), accepted->localAddress(), accepted->localPort()),
        peerUser());
    // The accepted end is the service's own.
    QCOMPARE(Platform::tcpSocketOwner(
                 accepted->localAddress(), accepted->localPort(), accepted->peerAddress(), accepted->peerPort()),
        qint64(::geteuid()));
    endPeer(peer);
}

void tst_SocketOwner::udpSenderIsItsUser_data()
{
    QTest::addColumn<QHostAddress>("address");
    QTest::addColumn<QString>("mode");
    QTest::newRow("IPv4, unconnected sender") << QHostAddress(QHostAddress::LocalHost) << QStringLiteral("hold");
    QTest::newRow("IPv4, connected sender") << QHostAddress(QHostAddress::LocalHost) << QStringLiteral("connect");
    QTest::newRow("IPv6, connected sender") << QHostAddress(QHostAddress::LocalHostIPv6) << QStringLiteral("connect");
}

void tst_SocketOwner::udpSenderIsItsUser()
{
    QFETCH(QHostAddress, address);
    QFETCH(QString, mode);
    QUdpSocket receiver;
    if (!receiver.bind(address, 0))
        QSKIP("no such loopback address here");
    QProcess peer;
    QVERIFY(startPeer(peer, QStringLiteral("udp"), address, receiver.localPort(), mode));
    const quint16 port = peerPort(peer);
    QVERIFY(port != 0);
    // QTRY polls through the event loop, which lets the datagram arrive.
    QTRY_VERIFY_WITH_TIMEOUT(receiver.hasPendingDatagrams(), 10000);
    const QNetworkDatagram datagram = receiver.receiveDatagram();
    QCOMPARE(quint16(datagram.senderPort()), port);
    // In "hold" mode the sender never called connect, so the lookup must match an unconnected
    // socket by its sending address and port alone.
    QCOMPARE(Platform::udpSocketOwner(datagram.senderAddress(), port, address, receiver.localPort()), peerUser());
    // The same through a kept kernel socket, alone and among datagrams of senders that are gone or never were.
    Platform::UdpSocketOwners owners;
    QCOMPARE(owners.find(datagram.senderAddress(), port, address, receiver.localPort()), peerUser());
    const sockaddr_storage sender = socketAddress(datagram.senderAddress(), port);
    const sockaddr_storage nobody = socketAddress(datagram.senderAddress(), 1);
    const sockaddr_storage local = socketAddress(address, receiver.localPort());
    const auto *to = reinterpret_cast<const sockaddr *>(&local);
    // Three datagrams, all to the receiver. The first claims port 1, where no socket is expected;
    // the second comes from the peer; the third has a null source. find fills users in the same
    // order.
    const Platform::UdpSocketOwners::Datagram datagrams[] = { { reinterpret_cast<const sockaddr *>(&nobody), to },
        { reinterpret_cast<const sockaddr *>(&sender), to }, { nullptr, to } };
    // Seeding each slot with 7 shows that find writes every entry, including the ones with no
    // owner.
    qint64 users[3] = { 7, 7, 7 };
    owners.find(datagrams, 3, users);
    QCOMPARE(users[0], qint64(-1));
    QCOMPARE(users[1], peerUser());
    QCOMPARE(users[2], qint64(-1));
    endPeer(peer);
    // Gone with its program.
    QCOMPARE(Platform::udpSocketOwner(datagram.senderAddress(), port, address, receiver.localPort()), qint64(-1));
    owners.find(datagrams, 3, users);
    QCOMPARE(users[1], qint64(-1));
    // A second single lookup through the same owners object also gives -1 once the sender has
    // exited.
    QCOMPARE(owners.find(datagram.senderAddress(), port, address, receiver.localPort()), qint64(-1));
}

void tst_SocketOwner::closedTcpPeerIsNoUser()
{
    // The peer's socket lingers in the kernel's table while it closes, under user 0: that must not make root the
    // owner of the connection.
    QTcpServer server;
    QVERIFY(server.listen(QHostAddress::LocalHost));
    QProcess peer;
    QVERIFY(startPeer(peer, QStringLiteral("tcp"), QHostAddress(QHostAddress::LocalHost), server.serverPort(),
        QStringLiteral("close")));
    QVERIFY(peerPort(peer) != 0);
    QVERIFY(server.waitForNewConnection(10000));
    QTcpSocket *accepted = server.nextPendingConnection();
    const QHostAddress address = accepted->peerAddress();
    const quint16 port = accepted->peerPort();
    const QHostAddress local = accepted->localAddress();
    const quint16 localPort = accepted->localPort();
    // Its end of the stream has reached the service.
    QTRY_COMPARE_WITH_TIMEOUT(accepted->state(), QAbstractSocket::UnconnectedState, 10000);
    // The peer's end is closed, so looking up the connection's endpoints must give -1, whatever
    // entry the kernel still keeps for it.
    QCOMPARE(Platform::tcpSocketOwner(address, port, local, localPort), qint64(-1));
    endPeer(peer);
}

void tst_SocketOwner::unknownSocketIsNoUser()
{
    QTcpServer server;
    QVERIFY(server.listen(QHostAddress::LocalHost));
    // The listener itself is no connection.
    QCOMPARE(
        Platform::tcpSocketOwner(QHostAddress::LocalHost, server.serverPort(), QHostAddress::LocalHost, 1), qint64(-1));
    // A null remote address matches no socket.
    QCOMPARE(Platform::tcpSocketOwner(QHostAddress(), 1, QHostAddress::LocalHost, 1), qint64(-1));
    // A UDP lookup toward a port held only by a TCP listener finds no owner.
    QCOMPARE(
        Platform::udpSocketOwner(QHostAddress::LocalHost, 1, QHostAddress::LocalHost, server.serverPort()), qint64(-1));
}

QTEST_MAIN(tst_SocketOwner)
#include "tst_socketowner.moc"
