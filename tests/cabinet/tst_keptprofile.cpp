#include "cabinet/keptprofile.h"

#include "scratchroot.h"

#include "platform/root.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTest>

#include <sys/stat.h>
#include <unistd.h>

using Velmor::KeptProfile;

// The profile kept for filtering when the account's data goes: read back by the next run, private to the service,
// unreadable as plain text, replaced without following a link, and nothing from a file that is not its own.
class tst_KeptProfile : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void keptAcrossInstances();
    void fileIsPrivateAndProtected();
    void clearForgetsOnDisk();
    void badFileKeepsNothing_data();
    void badFileKeepsNothing();
    void plantedLinkIsReplaced();
    void refusedWriteIsTriedAgain();
    void refusedWriteIsRetriedUntilTaken();
};

void tst_KeptProfile::keptAcrossInstances()
{
    TestSupport::ScratchRoot root;
    {
        KeptProfile kept;
        QVERIFY(kept.isEmpty());
        QVERIFY(kept.keep(QStringLiteral("ann@example.com"), 102, 714));
    }
    const KeptProfile again;
    QCOMPARE(again.user(), QStringLiteral("ann@example.com"));
    QCOMPARE(again.profileId(), 102u);
    QCOMPARE(again.token(), 714u);
}

void tst_KeptProfile::fileIsPrivateAndProtected()
{
    TestSupport::ScratchRoot root;
    const mode_t previous = ::umask(0);
    KeptProfile kept;
    const bool written = kept.keep(QStringLiteral("ann@example.com"), 102, 714);
    ::umask(previous);
    QVERIFY(written);
    struct stat info = {};
    QCOMPARE(::lstat(QFile::encodeName(KeptProfile::filePath()).constData(), &info), 0);
    QCOMPARE(info.st_mode & 07777, mode_t(0600));
    QFile file(KeptProfile::filePath());
    QVERIFY(file.open(QIODevice::ReadOnly));
    const QByteArray bytes = file.readAll();
    QVERIFY(!bytes.contains("ann@example.com"));
    QVERIFY(!bytes.contains("714"));
}

void tst_KeptProfile::clearForgetsOnDisk()
{
    TestSupport::ScratchRoot root;
    KeptProfile kept;
    QVERIFY(kept.keep(QStringLiteral("ann@example.com"), 102, 714));
    QVERIFY(kept.clear());
    QVERIFY(kept.isEmpty());
    QVERIFY(!QFileInfo::exists(KeptProfile::filePath()));
    QVERIFY(KeptProfile().isEmpty());
}

void tst_KeptProfile::badFileKeepsNothing_data()
{
    QTest::addColumn<QByteArray>("content");
    QTest::newRow("empty") << QByteArray();
    QTest::newRow("plain text") << QByteArray(R"({"profile":102,"token":714,"user":"ann@example.com"})");
    QTest::newRow("damaged blob") << QByteArray(64, '\x5a');
    QTest::newRow("oversized") << QByteArray(64 * 1024, 'x');
}

void tst_KeptProfile::badFileKeepsNothing()
{
    QFETCH(QByteArray, content);
    TestSupport::ScratchRoot root;
    QVERIFY(Velmor::Platform::writeFileAtomically(KeptProfile::filePath(), content, 0600));
    const KeptProfile kept;
    QVERIFY(kept.isEmpty());
    QCOMPARE(kept.token(), 0u);
}

void tst_KeptProfile::plantedLinkIsReplaced()
{
    TestSupport::ScratchRoot root;
    const QString target = root.path(QStringLiteral("elsewhere"));
    QVERIFY(Velmor::Platform::writeFileAtomically(target, "untouched", 0644));
    QVERIFY(QFile::link(target, KeptProfile::filePath()));
    // A link is no file of ours: nothing is read through it.
    KeptProfile kept;
    QVERIFY(kept.isEmpty());
    QVERIFY(kept.keep(QStringLiteral("ann@example.com"), 102, 714));
    QFile file(target);
    QVERIFY(file.open(QIODevice::ReadOnly));
    QCOMPARE(file.readAll(), QByteArray("untouched"));
    QVERIFY(!QFileInfo(KeptProfile::filePath()).isSymLink());
    QCOMPARE(KeptProfile().token(), 714u);
}

void tst_KeptProfile::refusedWriteIsTriedAgain()
{
    TestSupport::ScratchRoot root;
    KeptProfile kept;
    // A folder where the file goes: the disk refuses the write, as a full or read-only one would.
    QVERIFY(QDir().mkpath(KeptProfile::filePath() + QStringLiteral("/taken")));
    QTest::ignoreMessage(QtWarningMsg, "the filtering profile could not be kept on disk");
    QVERIFY(!kept.keep(QStringLiteral("ann@example.com"), 102, 714));
    QCOMPARE(kept.token(), 714u);

    QVERIFY(QDir(KeptProfile::filePath()).removeRecursively());
    QVERIFY(kept.keep(QStringLiteral("ann@example.com"), 102, 714));
    QCOMPARE(KeptProfile().token(), 714u);
    // Written once the disk took it: the same values again leave the file alone.
    QVERIFY(QFile::remove(KeptProfile::filePath()));
    QVERIFY(kept.keep(QStringLiteral("ann@example.com"), 102, 714));
    QVERIFY(!QFileInfo::exists(KeptProfile::filePath()));
}

void tst_KeptProfile::refusedWriteIsRetriedUntilTaken()
{
    TestSupport::ScratchRoot root;
    KeptProfile kept(std::chrono::milliseconds(5));
    QVERIFY(QDir().mkpath(KeptProfile::filePath() + QStringLiteral("/taken")));
    QTest::ignoreMessage(QtWarningMsg, "the filtering profile could not be kept on disk");
    QVERIFY(!kept.keep(QStringLiteral("ann@example.com"), 102, 714));

    // The disk takes it again: no further keep is needed.
    QVERIFY(QDir(KeptProfile::filePath()).removeRecursively());
    QTRY_VERIFY(QFileInfo(KeptProfile::filePath()).isFile());
    QCOMPARE(KeptProfile().token(), 714u);
}

QTEST_GUILESS_MAIN(tst_KeptProfile)
#include "tst_keptprofile.moc"
