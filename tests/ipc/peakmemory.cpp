/*
 * Builds the request texts that the memory tests send, and measures what one of them costs a
 * freshly started server process. hostilePacketShapes wraps generated parameters in an echo call
 * and pairs each text with the error code its first answer should carry. Each text is built only
 * when its lambda runs. measurePeakGrowth starts the server under an address-space limit and takes
 * its port from the first line the server prints. It then asks for the peak before and after the
 * packet over a Link, which frames each packet as a little-endian length, a kind byte and the
 * text.
 */
#include "peakmemory.h"

#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QTcpSocket>
#include <QtEndian>

#include <sys/resource.h>

namespace {

// The largest text one packet carries: its length field counts the kind byte too.
constexpr qint64 textLimit = packetLengthLimit - 1;

// A call of "echo" with X as its one parameter. Its own values: the object, four keys (two each) and four members.
const QByteArray envelopeHead = R"({"id":1,"jsonrpc":"2.0","method":"echo","params":[)";
const QByteArray envelopeTail = "]}";
constexpr int envelopeValues = 13;

QByteArray echoCall(const QByteArray &parameter)
{
    return envelopeHead + parameter + envelopeTail;
}

// head, count items joined by commas, tail.
QByteArray repeated(const QByteArray &head, const QByteArray &item, qint64 count, const QByteArray &tail)
{
    // Every item gets a comma and the last one is chopped. For example, head "[", item "1" and
    // count 3 give "[1,1,1,", chopped to "[1,1,1", then "]". A count of 0 leaves no comma, so
    // nothing is chopped and the result is "[]".
    QByteArray text = head + (item + ',').repeated(count);
    if (count > 0)
        text.chop(1);
    return text + tail;
}

// How many items fit when the whole text may be room bytes long.
qint64 itemsFitting(qint64 room, qint64 itemBytes)
{
    // n items take n item bytes plus n-1 commas, which is n*(itemBytes+1)-1 bytes; solving for n
    // gives this. For example, room 5 with one-byte items gives 3, and "1,1,1" is exactly 5 bytes.
    return (room + 1) / (itemBytes + 1);
}

// The shortest keys that are all different: index in base 62.
int keyLength(qint64 index)
{
    int length = 1;
    // Counts base-62 digits: indexes 0 to 61 take one, 62 to 3843 take two, and 3844 takes three.
    while (index >= 62) {
        index /= 62;
        ++length;
    }
    return length;
}

void appendKey(QByteArray &text, qint64 index)
{
    static const char digits[] = "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789";
    char key[12];
    int length = 0;
    // Digits come out least significant first, so a key reads reversed; each index still gets its
    // own string. The do-while gives index 0 one digit rather than none. A non-negative qint64
    // needs at most 11 digits, so the buffer of 12 suffices.
    do {
        key[length++] = digits[index % 62];
        index /= 62;
    } while (index > 0);
    text.append(key, length);
}

// One object of count members, each key different from all others; each value 0, or a text equal to its key.
QByteArray distinctKeys(qint64 count, bool textValues = false)
{
    QByteArray text;
    text.reserve(2 + count * (textValues ? 16 : 10));
    text += '{';
    for (qint64 i = 0; i < count; ++i) {
        // The comma goes before every member except the first, so there is no trailing comma to
        // chop.
        text += i ? ",\"" : "\"";
        appendKey(text, i);
        if (textValues) {
            text += "\":\"";
            appendKey(text, i);
            text += '"';
        } else {
            text += "\":0";
        }
    }
    return text + '}';
}

// An array of one-member objects, each key and each text value different from all others.
QByteArray distinctPairs(qint64 count)
{
    QByteArray text;
    text.reserve(2 + count * 18);
    text += '[';
    for (qint64 i = 0; i < count; ++i) {
        text += i ? ",{\"" : "{\"";
        appendKey(text, i);
        text += "\":\"";
        appendKey(text, i);
        text += "\"}";
    }
    return text + ']';
}

// How many members of value 0 fit into room bytes.
qint64 distinctKeysFitting(qint64 room)
{
    // Starts with 2 bytes for the braces and counts each member as its key plus 5 bytes: two
    // quotes, the colon, the 0 and a comma. The first member has no comma, so the result may leave
    // one byte unused.
    qint64 count = 0;
    qint64 bytes = 2;
    while (bytes + keyLength(count) + 5 <= room)
        bytes += keyLength(count++) + 5;
    return count;
}

// Arrays nested to the reader's depth limit (the call's object and its params array are the first two levels),
// each holding width zeros before the next.
QByteArray deepAndWide(qint64 width)
{
    // Width 1 over two levels traces as "[0,[0," chopped to "[0,[0", then "]]", giving "[0,[0]]".
    // Each level holds width zeros and then the next array; the innermost holds only zeros. That
    // is levels*(width+1) values.
    const int levels = 512 - 2;
    QByteArray text = ('[' + QByteArray("0,").repeated(width)).repeated(levels);
    text.chop(1);
    return text + QByteArray(levels, ']');
}

} // namespace

QList<PacketShape> hostilePacketShapes()
{
    // The bytes left for the parameter once the echo call's envelope is counted.
    const qint64 room = textLimit - envelopeHead.size() - envelopeTail.size();
    // The parameter may hold this many values, so that together with the envelope the call reaches
    // valueBudget exactly.
    const qint64 parameterValues = valueBudget - envelopeValues;
    QList<PacketShape> shapes;

    // The batch fills the whole packet with bare numbers and is expected to be refused as a whole
    // with JSON-RPC's invalid-request code.
    shapes.append({ QStringLiteral("batch of numbers, 16 MiB"),
        [=] { return repeated("[", "1", itemsFitting(textLimit - 2, 1), "]"); }, -32600 });

    const QByteArray itemHead = R"({"id":1,"jsonrpc":"2.0","method":"echo","params":[")";
    const QByteArray itemTail = R"("]})";
    // Each of the batchItemLimit calls gets an equal share of the bytes inside the brackets. Its
    // comma, head and tail come out of that share, and what remains is the length of its string.
    const qint64 perItem = (textLimit - 2) / batchItemLimit - 1 - itemHead.size() - itemTail.size();
    shapes.append({ QStringLiteral("batch of 100 echo calls with long strings, 16 MiB"),
        [=] { return repeated("[", itemHead + QByteArray(perItem, 'x') + itemTail, batchItemLimit, "]"); }, 0 });

    shapes.append({ QStringLiteral("one long string, 16 MiB"),
        [=] { return echoCall('"' + QByteArray(room - 2, 'x') + '"'); }, 0 });
    shapes.append({ QStringLiteral("one string of escapes, 16 MiB"),
        [=] { return echoCall('"' + QByteArray("\\n").repeated((room - 2) / 2) + '"'); }, 0 });

    shapes.append({ QStringLiteral("numbers at the value budget"),
        [=] { return echoCall(repeated("[", "0", parameterValues - 1, "]")); }, 0 });
    shapes.append({ QStringLiteral("numbers, 16 MiB"),
        [=] { return echoCall(repeated("[", "0", itemsFitting(room - 2, 1), "]")); }, -32700 });

    shapes.append({ QStringLiteral("empty arrays at the value budget"),
        [=] { return echoCall(repeated("[", "[]", parameterValues - 1, "]")); }, 0 });

    const qint64 levels = 512 - 2;
    shapes.append({ QStringLiteral("deep and wide arrays at the value budget"),
        [=] { return echoCall(deepAndWide(parameterValues / levels - 1)); }, 0 });
    shapes.append({ QStringLiteral("deep and wide arrays, 16 MiB"),
        [=] { return echoCall(deepAndWide((room / levels - 3) / 2)); }, -32700 });

    // A key counts as two values, so a member costs three.
    shapes.append({ QStringLiteral("distinct keys at the value budget"),
        [=] { return echoCall(distinctKeys((parameterValues - 1) / 3)); }, 0 });
    shapes.append({ QStringLiteral("distinct keys, 16 MiB"),
        [=] { return echoCall(distinctKeys(distinctKeysFitting(room))); }, -32700 });
    shapes.append({ QStringLiteral("distinct keys with text values at the value budget"),
        [=] { return echoCall(distinctKeys((parameterValues - 1) / 3, true)); }, 0 });

    shapes.append({ QStringLiteral("small objects at the value budget"),
        [=] { return echoCall(repeated("[", R"({"a":0})", (parameterValues - 1) / 4, "]")); }, 0 });

    shapes.append({ QStringLiteral("objects of distinct text pairs at the value budget"),
        [=] { return echoCall(distinctPairs((parameterValues - 1) / 4)); }, 0 });

    shapes.append({ QStringLiteral("short strings at the value budget"),
        [=] { return echoCall(repeated("[", R"("a")", parameterValues - 1, "]")); }, 0 });
    shapes.append({ QStringLiteral("short strings of escapes at the value budget"),
        [=] { return echoCall(repeated("[", R"("\t")", parameterValues - 1, "]")); }, 0 });

    return shapes;
}

namespace {

// The raw client end of the link.
class Link
{
public:
    QString failure;

    // Connects to the loopback address and waits up to 10 s. The result is true only while failure
    // is still empty.
    bool open(quint16 port)
    {
        m_socket.connectToHost(QStringLiteral("127.0.0.1"), port);
        if (!m_socket.waitForConnected(10000))
            failure = QStringLiteral("cannot connect: ") + m_socket.errorString();
        return failure.isEmpty();
    }

    void send(const QByteArray &text)
    {
        // The length field counts the kind byte, here 0, plus the text. For example, "{}" is sent
        // as length 3, the kind byte, then the two text bytes.
        QByteArray packet(4, Qt::Uninitialized);
        qToLittleEndian<qint32>(qint32(text.size() + 1), packet.data());
        packet += '\0';
        packet += text;
        m_socket.write(packet);
        // Blocks until a packet of up to 16 MiB is fully handed to the socket or the link drops,
        // so the timing and the reply wait begin after the whole packet is out.
        while (m_socket.bytesToWrite() > 0 && m_socket.state() == QAbstractSocket::ConnectedState)
            m_socket.waitForBytesWritten(60000);
    }

    // The text of the next packet, or a null array when the link ends first.
    QByteArray receive()
    {
        if (!waitFor(4))
            return QByteArray();
        char field[4];
        // Peeks so the length field stays in the buffer until the whole packet has arrived.
        // read(5) then drops the field and the kind byte. A length below 1 yields a null array.
        m_socket.peek(field, 4);
        const qint32 length = qFromLittleEndian<qint32>(field);
        if (length < 1 || !waitFor(4 + qint64(length)))
            return QByteArray();
        m_socket.read(5);
        return m_socket.read(length - 1);
    }

    // The text of the answer whose id is the given text; other answers are passed over.
    QByteArray call(const char *id, const char *method, const QByteArray &params = QByteArray())
    {
        // Answers are matched by their text prefix, which requires the answer to begin with this
        // id member.
        const QByteArray idMember = "\"id\":\"" + QByteArray(id) + '"';
        send('{' + idMember + R"(,"jsonrpc":"2.0","method":")" + method + '"'
            + (params.isEmpty() ? QByteArray() : ",\"params\":" + params) + '}');
        for (;;) {
            const QByteArray answer = receive();
            if (answer.isNull() || answer.startsWith('{' + idMember))
                return answer;
        }
    }

private:
    bool waitFor(qint64 bytes)
    {
        while (m_socket.bytesAvailable() < bytes) {
            // Each wait allows 60 s without new bytes; a timeout or a closed link records the
            // failure.
            if (!m_socket.waitForReadyRead(60000)) {
                failure = QStringLiteral("the link ended: ") + m_socket.errorString();
                return false;
            }
        }
        return true;
    }

    QTcpSocket m_socket;
};

qint64 resultNumber(const QByteArray &answer)
{
    const QByteArray marker = "\"result\":";
    const qsizetype at = answer.indexOf(marker);
    // Takes the text after "result": minus the last byte, the closing brace. For example,
    // ..."result":4096} gives 4096. The result is -1 when there is no result member and 0 when the
    // text is not a number.
    return at < 0 ? -1 : answer.mid(at + marker.size()).chopped(1).toLongLong();
}

int errorCode(const QByteArray &answer)
{
    const QByteArray marker = R"({"error":{"code":)";
    // A result answer yields 0, which is the answerCode that shapes expecting a result use. An
    // answer like {"error":{"code":-32700,... yields -32700.
    if (!answer.startsWith(marker))
        return 0;
    const qsizetype end = answer.indexOf(',', marker.size());
    return answer.mid(marker.size(), end - marker.size()).toInt();
}

} // namespace

PeakGrowth measurePeakGrowth(
    const QString &serverProgram, const QByteArray &text, int answerCode, qint64 addressSpaceLimit)
{
    PeakGrowth result;
    QProcess server;
    server.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    // The modifier runs in the child before exec, so only the server gets the soft and hard
    // address-space limit.
    server.setChildProcessModifier([addressSpaceLimit] {
        const rlimit limit { rlim_t(addressSpaceLimit), rlim_t(addressSpaceLimit) };
        setrlimit(RLIMIT_AS, &limit);
    });
    server.start(serverProgram, { QStringLiteral("0") });
    if (!server.waitForStarted(10000) || !server.waitForReadyRead(10000)) {
        result.failure = QStringLiteral("the server did not start: ") + server.errorString();
        return result;
    }
    const QList<QByteArray> line = server.readLine().trimmed().split(' ');

    Link link;
    // The first line must split into exactly two words, the second being the port.
    if (line.size() == 2 && link.open(quint16(line.at(1).toUInt()))) {
        // The warm-up call puts the costs of a first echo into the baseline, not into the packet's
        // growth.
        link.call("warm-up", "echo", R"([{"a":[1,"x",2.5,null,true,{}]}])");
        result.baselineKiB = resultNumber(link.call("before", "peakMemory"));

        QElapsedTimer elapsed;
        elapsed.start();
        link.send(text);
        const QByteArray answer = link.receive();
        // The peak is asked for only after the packet got an answer; otherwise peakKiB becomes -1
        // and failure comes from the link.
        const QByteArray after = answer.isNull() ? answer : link.call("after", "peakMemory");
        result.seconds = elapsed.elapsed() / 1000.0;
        result.peakKiB = resultNumber(after);

        if (!link.failure.isEmpty())
            result.failure = link.failure;
        else if (answer.startsWith(R"({"id":"after")"))
            result.failure = QStringLiteral("the packet got no answer");
        else if (errorCode(answer) != answerCode)
            result.failure = QStringLiteral("the packet was answered with %1, expected %2: %3")
                                 .arg(errorCode(answer))
                                 .arg(answerCode)
                                 .arg(QString::fromUtf8(answer.left(200)));
        else if (result.baselineKiB <= 0 || result.peakKiB <= 0)
            result.failure = QStringLiteral("no peak figure from the server");
        // A quit notification lets the server end on its own, so its exit status can be checked. A
        // server still running after 10 s is killed.
        link.send(R"({"jsonrpc":"2.0","method":"quit"})");
    } else {
        result.failure = link.failure.isEmpty() ? QStringLiteral("no port from the server") : link.failure;
    }

    if (!server.waitForFinished(10000)) {
        server.kill();
        server.waitForFinished();
    }
    // An abnormal or nonzero exit is reported only when nothing failed earlier.
    if (result.failure.isEmpty() && (server.exitStatus() != QProcess::NormalExit || server.exitCode() != 0))
        result.failure = QStringLiteral("the server ended with %1").arg(server.exitCode());
    return result;
}

qint64 peakResidentKiB()
{
    QFile status(QStringLiteral("/proc/self/status"));
    if (!status.open(QIODevice::ReadOnly))
        return -1;
    for (const QByteArray &line : status.readAll().split('\n')) {
        if (line.startsWith("VmHWM:"))
            return line.mid(6).trimmed().split(' ').value(0).toLongLong();
    }
    return -1;
}
