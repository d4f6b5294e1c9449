/*
 * Runs the Python fake account service as a child process and talks to it for the tests. start()
 * launches it with a temporary PKI folder and reads one JSON line from its standard output that
 * gives the service port, the control port and the CA path. Every later call opens a new blocking
 * TCP connection to the control port, sends one HTTP/1.0 request and parses the JSON body of the
 * reply. control() posts commands such as reset, account, patch, fault and refuse, and get() reads
 * the log and accounts. The destructor ends the service by closing its standard input.
 */
#include "accountservice.h"

#include "velmorwire/json.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTcpSocket>

// First waits up to 5 s for the service to exit on its own, then kills it and waits another 5 s.
AccountService::~AccountService()
{
    if (m_process.state() != QProcess::NotRunning) {
        // Closing its standard input ends the service.
        m_process.closeWriteChannel();
        if (!m_process.waitForFinished(5000)) {
            m_process.kill();
            m_process.waitForFinished(5000);
        }
    }
}

bool AccountService::start(bool http)
{
    m_http = http;
    const QString script
        = qEnvironmentVariable("VELMOR_SOURCE_DIR") + QStringLiteral("/tests/fixtures/account_service.py");
    QStringList arguments { script, QStringLiteral("--pki"), m_pki.path() };
    if (http)
        arguments << QStringLiteral("--http");
    // The service's stderr goes straight to the test's stderr, so standard output carries only the
    // ready line read below.
    m_process.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    m_process.start(QStringLiteral("/usr/bin/python3"), arguments);
    if (!m_process.waitForStarted(10000))
        return false;
    // Blocks until a whole line is buffered. Each wait may take up to 30 s, and a wait that gets
    // no data fails start().
    while (!m_process.canReadLine()) {
        if (!m_process.waitForReadyRead(30000))
            return false;
    }
    // Missing or unparsable keys give port 0 or an empty CA path, so the check below then returns
    // false.
    const QVariantMap ready = Velmor::Json::parse(QString::fromUtf8(m_process.readLine())).toMap();
    m_port = quint16(ready.value(QStringLiteral("port")).toUInt());
    m_controlPort = quint16(ready.value(QStringLiteral("control")).toUInt());
    m_caPath = ready.value(QStringLiteral("ca")).toString();
    return m_port != 0 && m_controlPort != 0;
}

QString AccountService::baseUrl() const
{
    return QStringLiteral("%1://127.0.0.1:%2")
        .arg(m_http ? QStringLiteral("http") : QStringLiteral("https"))
        .arg(m_port);
}

// HTTP/1.0 lets the server close the connection after its reply, so the loop reads until
// disconnect or until 10 s pass without data. The final readAll() takes bytes that came with the
// close. Returns everything after the first blank line, i.e. the body; returns empty when the
// connection fails or no header end arrives.
QByteArray AccountService::exchange(const QByteArray &request)
{
    QTcpSocket socket;
    socket.connectToHost(QStringLiteral("127.0.0.1"), m_controlPort);
    if (!socket.waitForConnected(10000))
        return QByteArray();
    socket.write(request);
    socket.waitForBytesWritten(10000);
    QByteArray answer;
    while (socket.state() == QAbstractSocket::ConnectedState && socket.waitForReadyRead(10000))
        answer += socket.readAll();
    answer += socket.readAll();
    const int bodyStart = answer.indexOf("\r\n\r\n");
    return bodyStart < 0 ? QByteArray() : answer.mid(bodyStart + 4);
}

QVariant AccountService::control(const QVariantMap &command)
{
    const QByteArray body = Velmor::Json::stringify(command).toUtf8();
    // Content-Length counts the UTF-8 bytes of the body, not the characters of the JSON text.
    const QByteArray request = "POST /control HTTP/1.0\r\nContent-Type: application/json\r\nContent-Length: "
        + QByteArray::number(body.size()) + "\r\n\r\n" + body;
    return Velmor::Json::parse(QString::fromUtf8(exchange(request)));
}

QVariant AccountService::get(const QString &path)
{
    return Velmor::Json::parse(QString::fromUtf8(exchange("GET " + path.toUtf8() + " HTTP/1.0\r\n\r\n")));
}

void AccountService::reset()
{
    control({ { QStringLiteral("op"), QStringLiteral("reset") } });
}

void AccountService::addAccount(const QString &user, const QString &password, int profiles, int domains)
{
    control({ { QStringLiteral("op"), QStringLiteral("account") }, { QStringLiteral("user"), user },
        { QStringLiteral("password"), password }, { QStringLiteral("profiles"), profiles },
        { QStringLiteral("domains"), domains } });
}

void AccountService::patch(const QString &user, const QVariantMap &change)
{
    // "op" and "user" are inserted last, so they overwrite keys of the same name in the change.
    QVariantMap command = change;
    command.insert(QStringLiteral("op"), QStringLiteral("patch"));
    command.insert(QStringLiteral("user"), user);
    control(command);
}

void AccountService::fault(const QString &kind, const QVariantMap &details)
{
    // As in patch(), "op" and "kind" overwrite any same-named keys in the details.
    QVariantMap command = details;
    command.insert(QStringLiteral("op"), QStringLiteral("fault"));
    command.insert(QStringLiteral("kind"), kind);
    control(command);
}

void AccountService::setRefusing(bool refusing)
{
    control({ { QStringLiteral("op"), QStringLiteral("refuse") }, { QStringLiteral("on"), refusing } });
}

QVariantList AccountService::log()
{
    return get(QStringLiteral("/log")).toList();
}

QStringList AccountService::bodies()
{
    QStringList texts;
    const QVariantList entries = log();
    for (const QVariant &entry : entries)
        texts.append(entry.toMap().value(QStringLiteral("body")).toString());
    return texts;
}

// Skips entries whose "authorization" is null, which are POSTs sent without credentials. A body
// that is a JSON array is a batch; a single object is wrapped so both go through one loop. Items
// carrying an "id" are calls and the rest are notifications. For example,
// {"method":"setFilterCat","params":[102,3,true]} becomes "setFilterCat [102,3,true]". A from at
// or past the log's size gives an empty list.
QStringList AccountService::received(qsizetype from, bool notificationsOnly)
{
    QStringList items;
    const QVariantList entries = log();
    for (qsizetype i = from; i < entries.size(); ++i) {
        const QVariantMap post = entries.at(i).toMap();
        if (post.value(QStringLiteral("authorization")).isNull())
            continue;
        const QJsonDocument body = QJsonDocument::fromJson(post.value(QStringLiteral("body")).toString().toUtf8());
        const QJsonArray batch = body.isArray() ? body.array() : QJsonArray { body.object() };
        for (const QJsonValue &item : batch) {
            const QJsonObject call = item.toObject();
            if (notificationsOnly && call.contains(QStringLiteral("id")))
                continue;
            items.append(call.value(QStringLiteral("method")).toString() + QLatin1Char(' ')
                + QString::fromUtf8(
                    QJsonDocument(call.value(QStringLiteral("params")).toArray()).toJson(QJsonDocument::Compact)));
        }
    }
    return items;
}

QVariantMap AccountService::account(const QString &user)
{
    return get(QStringLiteral("/account?user=") + user).toMap();
}
