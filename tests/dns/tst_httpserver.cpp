/*
 * Tests the block-page HTTP server by starting it on a free local port for each test function,
 * then driving it with curl, a raw QTcpSocket or a Python peer script. Each test checks status
 * lines, Location headers and bodies, and counts the HttpServerRequest children the server still
 * holds. init writes the port into QSettings before constructing and starting the server, and
 * makes any warning fail the test. cleanup deletes the state, then delivers pending deferred
 * deletes so objects scheduled with deleteLater are gone before the next test. A fake clock
 * installed once lets the timeout test move time forward without sleeping.
 */
#include "dns/dnsclock.h"
#include "dns/httpserver.h"
#include "dns/httpserverrequest.h"
#include "fakeupstream.h"
#include "scratchroot.h"
#include "staticserverstate.h"

#include <QProcess>
#include <QRegularExpression>
#include <QSettings>
#include <QSignalSpy>
#include <QTest>

#include <algorithm>

#include <unistd.h>

using namespace Velmor;
using namespace std::chrono_literals;

namespace {

// Listening on port 0 lets the OS pick an unused port, which is released when the local server
// goes out of scope; returns 0 if listen fails. Another process could take the port before
// HttpServer binds it, and init's checks would then fail.
quint16 freeTcpPort()
{
    QTcpServer server;
    return server.listen(QHostAddress::LocalHost, 0) ? server.serverPort() : 0;
}

} // namespace

// The block page against curl, and a plain socket for what curl will not send.
class tst_HttpServer : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void initTestCase();
    void init();
    void cleanup();

    void curlTable_data();
    void curlTable();
    void splitHeader();
    void stalledHeader();
    void halfOpenLimitPerUser();
    void connectionLimit();
    void headGetsNoBody();
    void startFailures_data();
    void startFailures();
    void closeKeepsAcceptedConnections();
    void answeredClientMaySendMore_data();
    void answeredClientMaySendMore();
    void lingeringConnectionsCountForTheirUser();

private:
    QProcess *curl(const QStringList &arguments);
    // Requests curl cannot send: partial, or with bytes no client would put on a request line.
    QTcpSocket *rawClient();
    // The fixture holding count connections as the user uid, once it holds them all.
    QProcess *holdConnections(int count, uint uid);
    // findChildren searches recursively, so every HttpServerRequest under the server counts; the
    // tests use this as the number of connections the server still tracks.
    int openRequests() const { return int(server->findChildren<HttpServerRequest *>().size()); }

    TestSupport::ScratchRoot root;
    StaticServerState *state = nullptr;
    HttpServer *server = nullptr;
    // Chosen in init; test data use %1 as a placeholder that is replaced with it.
    quint16 port = 0;
};

void tst_HttpServer::initTestCase()
{
    QVERIFY(root.isValid());
    root.useSettingsOf(QStringLiteral("Service"));
    // With FakeClock::read as the DNS clock, stalledHeader can advance FakeClock::time() instead
    // of waiting out the real timeout.
    DNS::setClock(&FakeClock::read);
}

void tst_HttpServer::init()
{
    // Every warning now fails the test, so a test that expects one must register it with
    // ignoreMessage first, as startFailures does; holdConnections' qWarning also becomes a failure
    // this way.
    QTest::failOnWarning(QRegularExpression(QStringLiteral(".*")));
    port = freeTcpPort();
    // Must be written before the server is constructed and started; startFailures changes this
    // same key to make start fail.
    QSettings().setValue(QStringLiteral("httpd-port"), port);
    state = new StaticServerState;
    state->token = 7;
    server = new HttpServer(state);
    QVERIFY(server->start());
    // Confirms the server bound the port just written to the settings, not some other one.
    QCOMPARE(server->serverPort(), port);
}

void tst_HttpServer::cleanup()
{
    delete state;
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
}

QProcess *tst_HttpServer::curl(const QStringList &arguments)
{
    auto *process = new QProcess(this);
    // -i puts the response header into stdout, which curlTable parses; -s drops the progress
    // meter; --max-time 30 matches the 30-second wait in curlTable.
    process->start(QStringLiteral("curl"), QStringList { "-s", "-i", "--max-time", "30" } + arguments);
    return process;
}

QTcpSocket *tst_HttpServer::rawClient()
{
    auto *socket = new QTcpSocket(this);
    socket->connectToHost(QHostAddress::LocalHost, port);
    return socket;
}

// Each row either gives curl arguments, or, when raw is non-empty, bytes sent as-is over a socket;
// an empty location means the response must carry no Location header.
void tst_HttpServer::curlTable_data()
{
    QTest::addColumn<QStringList>("arguments");
    QTest::addColumn<QByteArray>("raw");
    QTest::addColumn<QByteArray>("statusLine");
    QTest::addColumn<QByteArray>("location");

    const QString base = QStringLiteral("http://127.0.0.1:%1");
    const QByteArray redirect("HTTP/1.1 303 See Other");
    const QByteArray page("HTTP/1.1 200 Ok");
    QTest::newRow("303 and its Location")
        << QStringList { base + "/?blockpage=10.0.0.1&hostname=a&url=b" } << QByteArray() << redirect
        << QByteArray("http://10.0.0.1/blocked?hostname=a&token=7&url=b");
    // --request-target sends the path verbatim: the existing %41 escape must pass through
    // unchanged while the raw quote is expected as %22.
    QTest::newRow("escapes kept, unsafe bytes encoded")
        << QStringList { "--request-target", "/?blockpage=10.0.0.1&hostname=a&url=%41x\"y", base + "/" } << QByteArray()
        << redirect << QByteArray("http://10.0.0.1/blocked?hostname=a&token=7&url=%41x%22y");
    // Without a hostname the expected answer is the 200 placeholder page, with no Location.
    QTest::newRow("200 page") << QStringList { base + "/?blockpage=10.0.0.1" } << QByteArray() << page << QByteArray();
    // Without a url parameter the redirect still carries an empty url=, and a request body does
    // not change the answer.
    QTest::newRow("POST") << QStringList { "--data", "x=1", base + "/?blockpage=10.0.0.1&hostname=a" } << QByteArray()
                          << redirect << QByteArray("http://10.0.0.1/blocked?hostname=a&token=7&url=");
    QTest::newRow("HTTP/1.0") << QStringList { "--http1.0", base + "/?blockpage=10.0.0.1&hostname=a" } << QByteArray()
                              << QByteArray("HTTP/1.0 303 See Other")
                              << QByteArray("http://10.0.0.1/blocked?hostname=a&token=7&url=");
    // A single 9 KiB header line is expected to be refused with 431.
    QTest::newRow("9 KiB header") << QStringList { "-H", "X-Big: " + QString(9 * 1024, 'x'), base + "/" }
                                  << QByteArray() << QByteArray("HTTP/1.1 431 Request Header Fields Too Large")
                                  << QByteArray();
    QTest::newRow("short line") << QStringList() << QByteArray("GET /\r\n\r\n")
                                << QByteArray("HTTP/1.1 400 Bad Request") << QByteArray();
    QTest::newRow("a fourth word") << QStringList()
                                   << QByteArray("GET /?blockpage=10.0.0.1&hostname=a HTTP/1.1 extra\r\n\r\n")
                                   << QByteArray("HTTP/1.1 400 Bad Request") << QByteArray();
    // A bare LF inside the request line must not let a second line through as a header; the whole
    // request is expected to be refused with 400.
    QTest::newRow("bare LF injection")
        << QStringList() << QByteArray("GET /?blockpage=10.0.0.1&hostname=a\nLocation: http://evil/ HTTP/1.1\r\n\r\n")
        << QByteArray("HTTP/1.1 400 Bad Request") << QByteArray();
    // '#' in the hostname is expected as %23, while '=' and '?' in the url are kept as sent.
    QTest::newRow("hostname with '#', url with '='")
        << QStringList() << QByteArray("GET /?blockpage=10.0.0.1&hostname=a#b&url=http://x/?q=1 HTTP/1.1\r\n\r\n")
        << redirect << QByteArray("http://10.0.0.1/blocked?hostname=a%23b&token=7&url=http://x/?q=1");
    // A request terminated by bare LFs alone is still expected to be answered normally.
    QTest::newRow("raw bare-LF request") << QStringList()
                                         << QByteArray("GET /?blockpage=1.2.3.4&hostname=b HTTP/1.1\n\n") << redirect
                                         << QByteArray("http://1.2.3.4/blocked?hostname=b&token=7&url=");
}

void tst_HttpServer::curlTable()
{
    QFETCH(QStringList, arguments);
    QFETCH(QByteArray, raw);
    QFETCH(QByteArray, statusLine);
    QFETCH(QByteArray, location);

    for (QString &argument : arguments)
        argument = argument.replace(QLatin1String("%1"), QString::number(port));
    QByteArray output;
    // Rows with no raw bytes go through curl; the others through a plain socket.
    if (raw.isEmpty()) {
        QProcess *client = curl(arguments);
        QTRY_COMPARE_WITH_TIMEOUT(client->state(), QProcess::NotRunning, 30000);
        output = client->readAllStandardOutput();
    } else {
        QTcpSocket *client = rawClient();
        client->write(raw);
        // The server closes the connection once it has answered, so reaching UnconnectedState
        // means the full response is in the socket's buffer.
        QTRY_COMPARE(client->state(), QAbstractSocket::UnconnectedState);
        output = client->readAll();
    }
    const qsizetype headerEnd = output.indexOf("\r\n\r\n");
    // Fails also when no header terminator arrived, printing whatever was received.
    QVERIFY2(headerEnd > 0, output.constData());
    // Splitting on LF leaves the CR on each line; trimmed removes it before comparing.
    const QList<QByteArray> lines = output.left(headerEnd).split('\n');
    QCOMPARE(lines.first().trimmed(), statusLine);
    QByteArray locationHeader, contentLength;
    for (const QByteArray &line : lines) {
        // 10 is the length of "Location: ", just as 16 below is that of "Content-Length: ".
        if (line.startsWith("Location: "))
            locationHeader = line.mid(10).trimmed();
        if (line.startsWith("Content-Length: "))
            contentLength = line.mid(16).trimmed();
    }
    QCOMPARE(locationHeader, location);
    // Only 200 rows carry a body: the placeholder HTML is exactly 42 bytes, matching the expected
    // Content-Length.
    if (statusLine.endsWith("200 Ok")) {
        QCOMPARE(contentLength, QByteArray("42"));
        QCOMPARE(output.mid(headerEnd + 4), QByteArray("<html><body>Who is here? O_o</body></html>"));
    }
    // One answer per connection, then it is closed and forgotten.
    QTRY_COMPARE(openRequests(), 0);
}

void tst_HttpServer::splitHeader()
{
    // The header arrives in two writes: waiting for one open request and an empty write buffer
    // makes sure the first part reached the server before the final blank line, so the server must
    // join the header across reads.
    QTcpSocket *client = rawClient();
    client->write("GET /?blockpage=10.0.0.1&hostname=a HTTP/1.1\r\nHost: x\r\n");
    QTRY_COMPARE(openRequests(), 1);
    QTRY_COMPARE(client->bytesToWrite(), 0);
    client->write("\r\n");
    QTRY_COMPARE(client->state(), QAbstractSocket::UnconnectedState);
    QVERIFY(client->readAll().startsWith("HTTP/1.1 303 See Other\r\n"));
}

void tst_HttpServer::stalledHeader()
{
    QTcpSocket *client = rawClient();
    client->write("GET / HTTP/1.1\r\n");
    QTRY_COMPARE(openRequests(), 1);
    // Moves the fake clock to 1 ms short of HeaderTimeout, then calls the stall check directly;
    // the unfinished request must survive it.
    FakeClock::time() += std::chrono::milliseconds(HttpServer::HeaderTimeout).count() - 1;
    QMetaObject::invokeMethod(server, "closeStalledRequests");
    QCoreApplication::processEvents();
    QCOMPARE(openRequests(), 1);
    QCOMPARE(client->state(), QAbstractSocket::ConnectedState);
    // Past the limit, the check on its own one-second timer ends it.
    FakeClock::time() += 2;
    QTRY_COMPARE(client->state(), QAbstractSocket::UnconnectedState);
    // A stalled request is expected to get a 408 answer before its connection is closed.
    QVERIFY(client->readAll().startsWith("HTTP/1.1 408 Request Timeout\r\n"));
    QTRY_COMPARE(openRequests(), 0);
}

// Starts the Python helper in hold mode and waits up to 30 s for its first line. It returns
// nullptr if the helper never starts or does not report "held <count>"; in that second case it
// logs the helper's stderr.
QProcess *tst_HttpServer::holdConnections(int count, uint uid)
{
    auto *process = new QProcess(this);
    process->start(QStringLiteral("/usr/bin/python3"),
        { qEnvironmentVariable("VELMOR_SOURCE_DIR") + QStringLiteral("/tests/dns/blockpagepeers.py"),
            QStringLiteral("hold"), QStringLiteral("--port"), QString::number(port), QStringLiteral("--count"),
            QString::number(count), QStringLiteral("--uid"), QString::number(uid) });
    if (!process->waitForStarted(30000))
        return nullptr;
    // Also stops waiting when the process channel closes, so a crashed helper does not cost the
    // full 30 s.
    const bool held = QTest::qWaitFor([process] { return process->canReadLine() || !process->isOpen(); }, 30000);
    const QByteArray line = process->readLine().trimmed();
    if (!held || line != "held " + QByteArray::number(count)) {
        qWarning(
            "the fixture holds no connections: %s %s", line.constData(), process->readAllStandardError().constData());
        return nullptr;
    }
    return process;
}

void tst_HttpServer::halfOpenLimitPerUser()
{
    QList<QTcpSocket *> sockets;
    // Two sockets beyond the per-user cap, all from this user and none sending anything.
    for (int i = 0; i < HttpServer::MaxHalfOpenPerUser + 2; ++i)
        sockets.append(rawClient());
    const auto connected = [&sockets] {
        return std::count_if(sockets.cbegin(), sockets.cend(),
            [](QTcpSocket *s) { return s->state() == QAbstractSocket::ConnectedState; });
    };
    // One user's connections that send nothing: whichever came beyond the cap are turned away.
    QTRY_COMPARE(connected(), qsizetype(HttpServer::MaxHalfOpenPerUser));
    // Each accepted silent connection is one HttpServerRequest.
    QCOMPARE(openRequests(), HttpServer::MaxHalfOpenPerUser);
    // A request whose header is complete holds no slot of its user's: the next one is taken.
    QTcpSocket *waiting = sockets.first();
    waiting->write("GET /?blockpage=10.0.0.1&hostname=a HTTP/1.1\r\n\r\n");
    QTRY_COMPARE(waiting->state(), QAbstractSocket::UnconnectedState);
    // Answered, it goes once the client has closed its end.
    QTRY_COMPARE(openRequests(), HttpServer::MaxHalfOpenPerUser - 1);
    QTcpSocket *next = rawClient();
    QTRY_COMPARE(openRequests(), HttpServer::MaxHalfOpenPerUser);
    QTRY_COMPARE(next->state(), QAbstractSocket::ConnectedState);
    // Deleting the sockets closes their connections, after which the server must drop every
    // request.
    qDeleteAll(sockets);
    delete next;
    QTRY_COMPARE(openRequests(), 0);
}

void tst_HttpServer::connectionLimit()
{
    // The helper's --uid connections need root.
    if (::geteuid() != 0)
        QSKIP("Connections of other users need root to make");
    // Users 65534, 65533, ... each holding as many connections as one user may: together all there are.
    QList<QProcess *> holders;
    // Fills MaxConnections in chunks of at most MaxHalfOpenPerUser per user, counting uids down
    // from 65534; with MaxConnections 10 and a cap of 4, say, holders would take 4, 4 and 2.
    for (int held = 0; held < HttpServer::MaxConnections; held += HttpServer::MaxHalfOpenPerUser) {
        const int count = qMin(HttpServer::MaxHalfOpenPerUser, HttpServer::MaxConnections - held);
        QProcess *holder = holdConnections(count, 65534 - uint(holders.size()));
        QVERIFY(holder);
        holders.append(holder);
    }
    QTRY_COMPARE(openRequests(), HttpServer::MaxConnections);
    // One more, of a user who holds none, is served: one of the users who hold the most gives up a place.
    QTcpSocket *last = rawClient();
    last->write("GET /?blockpage=10.0.0.1&hostname=a HTTP/1.1\r\n\r\n");
    QTRY_COMPARE(last->state(), QAbstractSocket::UnconnectedState);
    QVERIFY(last->readAll().startsWith("HTTP/1.1 303 See Other\r\n"));
    QList<QByteArray> open;
    for (QProcess *holder : std::as_const(holders)) {
        // Closing the helper's stdin makes it report how many of its connections are still open,
        // then exit.
        holder->closeWriteChannel();
        QVERIFY(holder->waitForFinished(30000));
        open.append(holder->readAllStandardOutput().trimmed());
    }
    std::sort(open.begin(), open.end());
    // Every holder is expected to keep its full share except one, which lost the connection given
    // to the newcomer.
    QList<QByteArray> expected(holders.size(), "open " + QByteArray::number(HttpServer::MaxHalfOpenPerUser));
    expected.first() = "open " + QByteArray::number(HttpServer::MaxHalfOpenPerUser - 1);
    QCOMPARE(open, expected);
    QTRY_COMPARE(openRequests(), 0);
}

void tst_HttpServer::headGetsNoBody()
{
    // The placeholder page's header, with the length of the body a GET would get, and nothing after it.
    QTcpSocket *client = rawClient();
    client->write("HEAD / HTTP/1.1\r\nHost: x\r\n\r\n");
    QTRY_COMPARE(client->state(), QAbstractSocket::UnconnectedState);
    const QByteArray output = client->readAll();
    QVERIFY2(output.startsWith("HTTP/1.1 200 Ok\r\n"), output.constData());
    QVERIFY2(output.contains("\r\nContent-Length: 42\r\n"), output.constData());
    // Ending on the blank line shows nothing follows the header.
    QVERIFY2(output.endsWith("\r\n\r\n"), output.constData());
}

void tst_HttpServer::startFailures_data()
{
    QTest::addColumn<QString>("setting");
    QTest::addColumn<QString>("message");
    // An empty setting keeps init's port, which the running server already holds, so binding must
    // fail.
    QTest::newRow("port taken") << QString() << "Failed to start http server on 127.0.0.1:%1: .+";
    QTest::newRow("not a number") << "80a"
                                  << "Failed to start http server on 127.0.0.1:80a: the port is not a number .*";
    // 70000 is above the largest TCP port, 65535.
    QTest::newRow("too large") << "70000"
                               << "Failed to start http server on 127.0.0.1:70000: the port is not .*";
}

void tst_HttpServer::startFailures()
{
    QFETCH(QString, setting);
    QFETCH(QString, message);
    message.replace(QLatin1String("%1"), QString::number(port));
    if (!setting.isEmpty())
        QSettings().setValue(QStringLiteral("httpd-port"), setting);
    // A second server sharing the same state, so both read the same httpd-port setting.
    auto *second = new HttpServer(state);
    // Needed because init made every warning fatal.
    QTest::ignoreMessage(QtWarningMsg, QRegularExpression(message));
    QVERIFY(!second->start());
    QVERIFY(QRegularExpression(message).match(second->errorString()).hasMatch());
    // A later success keeps the text.
    server->close();
    QSettings().setValue(QStringLiteral("httpd-port"), port);
    QVERIFY(second->start());
    // Calling start again on a server that is already listening must still report success.
    QVERIFY(second->start());
    QVERIFY(!second->errorString().isEmpty());
}

void tst_HttpServer::closeKeepsAcceptedConnections()
{
    QTcpSocket *client = rawClient();
    client->write("GET /?blockpage=10.0.0.1&hostname=a HTTP/1.1\r\n");
    QTRY_COMPARE(openRequests(), 1);
    // close stops listening, yet the already-accepted request must still be answered once its
    // header completes.
    server->close();
    QVERIFY(!server->isListening());
    client->write("\r\n");
    QTRY_COMPARE(client->state(), QAbstractSocket::UnconnectedState);
    QVERIFY(client->readAll().startsWith("HTTP/1.1 303 See Other\r\n"));
}

void tst_HttpServer::answeredClientMaySendMore_data()
{
    // What the client sends beyond the head the block page reads is read and dropped after the answer, never
    // answered with a reset that could cost the client the answer.
    QTest::addColumn<QStringList>("arguments");
    QTest::addColumn<QByteArray>("output");
    QTest::newRow("http.client: a POST with an 8 MiB body")
        << QStringList { "request", "--body", QString::number(8 << 20), "POST:/?blockpage=10.0.0.1&hostname=a" }
        << QByteArray("303 http://10.0.0.1/blocked?hostname=a&token=7&url= 0\n");
    QTest::newRow("raw socket: 8 MiB after the head")
        << QStringList { "trailing", "--bytes", "8388608" } << QByteArray("whole answer, then end\n");
}

void tst_HttpServer::answeredClientMaySendMore()
{
    QFETCH(QStringList, arguments);
    QFETCH(QByteArray, output);
    QProcess peer;
    // The port option goes right after the helper's subcommand, e.g. "request --port N --body
    // ...".
    arguments.insert(1, QStringLiteral("--port"));
    arguments.insert(2, QString::number(port));
    peer.start(QStringLiteral("/usr/bin/python3"),
        QStringList { qEnvironmentVariable("VELMOR_SOURCE_DIR") + QStringLiteral("/tests/dns/blockpagepeers.py") }
            + arguments);
    QTRY_COMPARE_WITH_TIMEOUT(peer.state(), QProcess::NotRunning, 30000);
    // The helper prints a one-line summary of what it received, compared here.
    QCOMPARE(peer.readAllStandardOutput(), output);
    // Once the extra bytes are read and dropped, the request must be released within 10 s.
    QTRY_COMPARE_WITH_TIMEOUT(openRequests(), 0, 10000);
}

void tst_HttpServer::lingeringConnectionsCountForTheirUser()
{
    // Answered connections whose client never closes linger: they hold their user's share meanwhile, not the slots
    // of every other user.
    QProcess holder;
    holder.start(QStringLiteral("/usr/bin/python3"),
        { qEnvironmentVariable("VELMOR_SOURCE_DIR") + QStringLiteral("/tests/dns/blockpagepeers.py"),
            QStringLiteral("hold"), QStringLiteral("--port"), QString::number(port), QStringLiteral("--count"),
            QString::number(HttpServer::MaxHalfOpenPerUser), QStringLiteral("--answered") });
    QTRY_VERIFY_WITH_TIMEOUT(holder.canReadLine(), 30000);
    QCOMPARE(holder.readLine(), "held " + QByteArray::number(HttpServer::MaxHalfOpenPerUser) + '\n');
    QCOMPARE(openRequests(), HttpServer::MaxHalfOpenPerUser);
    // This user's share is full, so the new connection is expected to be closed with no bytes
    // sent.
    QTcpSocket *refused = rawClient();
    QTRY_COMPARE(refused->state(), QAbstractSocket::UnconnectedState);
    QCOMPARE(refused->readAll(), QByteArray());
    // Past the linger, they close and the user's share is free again.
    QTRY_COMPARE_WITH_TIMEOUT(openRequests(), 0, int((HttpServerRequest::Linger + 10s).count()));
    QTcpSocket *next = rawClient();
    next->write("GET /?blockpage=10.0.0.1&hostname=a HTTP/1.1\r\n\r\n");
    QTRY_COMPARE(next->state(), QAbstractSocket::UnconnectedState);
    QVERIFY(next->readAll().startsWith("HTTP/1.1 303 See Other\r\n"));
    // Closing stdin lets the helper finish and exit.
    holder.closeWriteChannel();
    QVERIFY(holder.waitForFinished(30000));
}

// Runs the tests under QCoreApplication, with no GUI.
QTEST_GUILESS_MAIN(tst_HttpServer)
#include "tst_httpserver.moc"
