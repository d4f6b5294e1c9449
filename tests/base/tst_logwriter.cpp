#include "base/logwriter.h"

#include "platform/eventlog.h"

#include "scratchroot.h"

#include <QProcess>
#include <QRegularExpression>
#include <QtTest>

#include <memory>

using namespace Velmor;
using Velmor::Platform::EventLog::Type;

// The service's log thread: what comes again is counted, what does not fit is dropped and counted, and nothing is
// lost without a number in the log.
class tst_LogWriter : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void init() { m_root = std::make_unique<TestSupport::ScratchRoot>(); }
    void cleanup() { m_root.reset(); }
    void repeatsAreCounted();
    void peerTextsLeaveRoom_data();
    void peerTextsLeaveRoom();
    void usersTextsTakeTheirOwnShare();
    void fullQueueDropsAndCounts();

private:
    static QStringList texts()
    {
        QStringList lines;
        const QList<Platform::EventLog::Entry> all = Platform::EventLog::entries();
        for (const Platform::EventLog::Entry &entry : all)
            lines.append(entry.text);
        return lines;
    }

    std::unique_ptr<TestSupport::ScratchRoot> m_root;
};

void tst_LogWriter::repeatsAreCounted()
{
    {
        LogWriter writer(QStringLiteral("Test"));
        for (int i = 0; i < 10; ++i)
            writer.postRepeatable(Platform::EventLog::Warning, QStringLiteral("same"));
        writer.postRepeatable(Platform::EventLog::Warning, QStringLiteral("other"));
        // Not repeatable: each is written.
        writer.post(Platform::EventLog::Information, QStringLiteral("plain"));
        writer.post(Platform::EventLog::Information, QStringLiteral("plain"));
    }
    QCOMPARE(
        texts(), QStringList({ "same", "other", "plain", "plain", "Repeated 9 more times in the last minute: same" }));
}

void tst_LogWriter::peerTextsLeaveRoom_data()
{
    QTest::addColumn<int>("floodPlaces");
    QTest::newRow("one place, a new text each time") << 1;
    QTest::newRow("more places than the table holds") << LogWriter::repeatableTextLimit + 50;
}

// A peer that chooses the text of a line takes no more than its share: the lines of the other places are written
// while it goes on, a line that came before is still counted, and nothing it sent goes without a number.
void tst_LogWriter::peerTextsLeaveRoom()
{
    QFETCH(int, floodPlaces);
    const int flood = 300;
    {
        LogWriter writer(QStringLiteral("Test"));
        writer.postRepeatable(Platform::EventLog::Warning, QStringLiteral("earlier"), "own.cpp:1");
        for (int i = 0; i < flood; ++i) {
            writer.postRepeatable(Platform::EventLog::Warning, QStringLiteral("failed to find slot peer%1").arg(i),
                "peer.cpp:" + QByteArray::number(i % floodPlaces));
        }
        writer.postRepeatable(Platform::EventLog::Warning, QStringLiteral("earlier"), "own.cpp:1");
        writer.postRepeatable(Platform::EventLog::Error, QStringLiteral("Settings are locked"), "own.cpp:2");
        writer.postRepeatable(Platform::EventLog::Error, QStringLiteral("cannot bind"), "own.cpp:3");
    }
    const QStringList lines = texts();
    QVERIFY(lines.contains(QStringLiteral("Settings are locked")));
    QVERIFY(lines.contains(QStringLiteral("cannot bind")));
    QVERIFY(lines.contains(QStringLiteral("Repeated 1 more times in the last minute: earlier")));
    const QStringList whole = lines.filter(QRegularExpression(QStringLiteral("^failed to find slot peer\\d+$")));
    if (floodPlaces == 1) {
        // Its share of texts as they came, the next one as the first of the place's own kind, then the count.
        QCOMPARE(whole.size(), LogWriter::placeTextLimit + 1);
        QVERIFY(lines.contains(QStringLiteral(
            "%1 more lines of this kind came in the last minute, the last of them: failed to find slot peer%2")
                                   .arg(flood - LogWriter::placeTextLimit - 1)
                                   .arg(flood - 1)));
    } else {
        // Each place came once, so each line is written.
        QCOMPARE(whole.size(), flood);
    }
    QVERIFY(lines.filter(QStringLiteral("more kinds than are counted")).isEmpty());
}

// One user's texts, past his share of a place and of all places, leave another user's first lines from the same places
// as they came; what is counted of each user's kind shows only his own text, and a text already written is counted
// whoever sends it again.
void tst_LogWriter::usersTextsTakeTheirOwnShare()
{
    const qint64 other = 65534;
    const qint64 owner = 0;
    {
        LogWriter writer(QStringLiteral("Test"));
        for (int i = 0; i < LogWriter::repeatableTextLimit + 10; ++i) {
            writer.postRepeatable(
                Platform::EventLog::Warning, QStringLiteral("refused key w%1w").arg(i), "handler.cpp:75", other);
            writer.postRepeatable(
                Platform::EventLog::Warning, QStringLiteral("no place %1").arg(i), QByteArray(), other);
        }
        writer.postRepeatable(Platform::EventLog::Warning, QStringLiteral("refused key www"), "handler.cpp:75", owner);
        writer.postRepeatable(
            Platform::EventLog::Warning, QStringLiteral("no place of the owner"), QByteArray(), owner);
        writer.postRepeatable(Platform::EventLog::Warning, QStringLiteral("no place 0"), QByteArray(), owner);
        writer.postRepeatable(Platform::EventLog::Warning, QStringLiteral("refused key www"), "handler.cpp:75", owner);
    }
    const QStringList lines = texts();
    QCOMPARE(lines.filter(QStringLiteral("www")),
        QStringList({ "refused key www", "Repeated 1 more times in the last minute: refused key www" }));
    QCOMPARE(lines.filter(QStringLiteral("no place of the owner")), QStringList({ "no place of the owner" }));
    QCOMPARE(lines.filter(QRegularExpression(QStringLiteral("no place 0$"))),
        QStringList({ "no place 0", "Repeated 1 more times in the last minute: no place 0" }));
    QVERIFY(lines.contains(
        QStringLiteral("%1 more lines of this kind came in the last minute, the last of them: refused key w%2w")
            .arg(LogWriter::repeatableTextLimit + 10 - LogWriter::placeTextLimit - 1)
            .arg(LogWriter::repeatableTextLimit + 9)));
}

void tst_LogWriter::fullQueueDropsAndCounts()
{
    // Each entry waits for the lock that another program holds, so the queue fills faster than it drains.
    QProcess holder;
    const QString lock = m_root->path(QStringLiteral("eventlog/.lock"));
    QVERIFY(QDir().mkpath(QFileInfo(lock).path()));
    QFile file(lock);
    QVERIFY(file.open(QIODevice::WriteOnly));
    file.close();
    QVERIFY(file.setPermissions(QFile::ReadOwner | QFile::WriteOwner));
    holder.start(QStringLiteral("/usr/bin/python3"),
        { TestSupport::fixture(QStringLiteral("hold_lock.py")), QStringLiteral("flock"), lock });
    QTRY_VERIFY_WITH_TIMEOUT(holder.canReadLine(), 30000);
    QCOMPARE(holder.readLine(), QByteArray("held\n"));

    // Whatever the thread took before it stalled, a full queue's worth and more comes after.
    const int posted = 2 * LogWriter::queueLimit + 100;
    {
        LogWriter writer(QStringLiteral("Test"));
        for (int i = 0; i < posted; ++i)
            writer.post(Platform::EventLog::Information, QStringLiteral("entry %1").arg(i));
        holder.closeWriteChannel();
        QVERIFY(holder.waitForFinished(30000));
    }
    const QStringList lines = texts();
    const QRegularExpression droppedLine(
        QStringLiteral("^(\\d+) log entries were dropped: the log could not keep up$"));
    int written = 0;
    int dropped = 0;
    for (const QString &line : lines) {
        const QRegularExpressionMatch match = droppedLine.match(line);
        if (match.hasMatch())
            dropped += match.captured(1).toInt();
        else if (line.startsWith(QLatin1String("entry ")))
            ++written;
    }
    QVERIFY(dropped > 0);
    QCOMPARE(written + dropped, posted);
}

QTEST_GUILESS_MAIN(tst_LogWriter)
#include "tst_logwriter.moc"
