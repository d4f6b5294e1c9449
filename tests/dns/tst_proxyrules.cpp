#include "dns/packet.h"
#include "dns/proxyrules.h"
#include "dnstestutil.h"

#include <QRegularExpression>
#include <QTest>

using namespace Velmor::DNS;

namespace {

const QByteArray OneQuestion = hex("01 61 02 62 63 00 0001 0001");
const QByteArray Query = hex("abcd 0100 0001 0000 0000 0000") + OneQuestion;
const QByteArray Record = hex("00 ffed 0001 00000000 0004 00000007");
const QByteArray Response = hex("abcd 8180 0001 0000 0000 0000") + OneQuestion;
// Announces more additional records than a message may hold: one more cannot be counted.
const QByteArray FullCount = hex("abcd 0100 0001 0000 0000 ffff") + OneQuestion;
// As long as a message may be but for a few bytes: the record would not fit.
const QByteArray Long = Query + QByteArray(Packet::MaxMessageSize - Query.size() - 4, '\0');

const char *const ResponseDropped = "DNS proxy dropped a response sent to it as a request";

} // namespace

class tst_ProxyRules : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void init();

    void prepare_data();
    void prepare();
    void errorAnswer_data();
    void errorAnswer();
};

void tst_ProxyRules::init()
{
    QTest::failOnWarning(QRegularExpression(QStringLiteral(".*")));
}

void tst_ProxyRules::prepare_data()
{
    QTest::addColumn<QByteArray>("request");
    QTest::addColumn<quint32>("token");
    QTest::addColumn<bool>("upstreamIsSelf");
    QTest::addColumn<int>("outcome");
    // What goes upstream, or what the error answer is made of: the request as prepare leaves it.
    QTest::addColumn<QByteArray>("prepared");

    QTest::newRow("query, no token") << Query << 0u << false << int(Packet::NoError) << Query;
    QTest::newRow("query, token") << Query << 7u << false << int(Packet::NoError)
                                  << hex("abcd 0100 0001 0000 0000 0001") + OneQuestion + Record;
    QTest::newRow("response") << Response << 7u << false << ProxyRules::NoAnswer << Response;
    // Dropped before the loop is looked at: a response is never answered, not even with SERVFAIL.
    QTest::newRow("response, upstream is self") << Response << 7u << true << ProxyRules::NoAnswer << Response;
    QTest::newRow("upstream is self") << Query << 0u << true << int(Packet::ServerFailure) << Query;
    // The record goes on before the loop is looked at: the answer is made of the request as it would have gone.
    QTest::newRow("upstream is self, token") << Query << 7u << true << int(Packet::ServerFailure)
                                             << hex("abcd 0100 0001 0000 0000 0001") + OneQuestion + Record;
    QTest::newRow("additional count full, token") << FullCount << 7u << false << int(Packet::FormatError) << FullCount;
    QTest::newRow("additional count full, no token") << FullCount << 0u << false << int(Packet::NoError) << FullCount;
    QTest::newRow("too long for the record") << Long << 7u << false << int(Packet::FormatError) << Long;
    QTest::newRow("too long for the record, upstream is self")
        << Long << 7u << true << int(Packet::FormatError) << Long;
}

void tst_ProxyRules::prepare()
{
    QFETCH(QByteArray, request);
    QFETCH(quint32, token);
    QFETCH(bool, upstreamIsSelf);
    QFETCH(int, outcome);
    QFETCH(QByteArray, prepared);

    if (outcome == ProxyRules::NoAnswer)
        QTest::ignoreMessage(QtWarningMsg, ResponseDropped);
    Packet message(request);
    QCOMPARE(ProxyRules::prepare(message, token, upstreamIsSelf), outcome);
    QCOMPARE(message.rawData(), prepared);
}

void tst_ProxyRules::errorAnswer_data()
{
    QTest::addColumn<QByteArray>("request");
    QTest::addColumn<int>("rcode");
    QTest::addColumn<QByteArray>("expected");

    // Under the client's ID (0x1234), not the upstream one the request carries.
    QTest::newRow("SERVFAIL") << Query << int(Packet::ServerFailure)
                              << hex("1234 8102 0001 0000 0000 0000") + OneQuestion;
    QTest::newRow("FORMERR") << Query << int(Packet::FormatError) << hex("1234 8101 0001 0000 0000 0000") + OneQuestion;
    QTest::newRow("with the record") << hex("abcd 0100 0001 0000 0000 0001") + OneQuestion + Record
                                     << int(Packet::ServerFailure)
                                     << hex("1234 8102 0001 0000 0000 0001") + OneQuestion + Record;
    // The records it announces but does not hold are not announced back.
    QTest::newRow("counts beyond what it holds")
        << FullCount << int(Packet::FormatError) << hex("1234 8101 0001 0000 0000 0000") + OneQuestion;
}

void tst_ProxyRules::errorAnswer()
{
    QFETCH(QByteArray, request);
    QFETCH(int, rcode);
    QFETCH(QByteArray, expected);

    const Packet answer = ProxyRules::errorAnswer(Packet(request), 0x1234, rcode);
    QCOMPARE(answer.toByteArray(), expected);
    QVERIFY(answer.isWellFormed());
}

QTEST_APPLESS_MAIN(tst_ProxyRules)
#include "tst_proxyrules.moc"
