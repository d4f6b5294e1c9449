// How long the service's report takes to arrive after its slowest part has ended (aim: under 100 ms). The slowest
// part is a command that writes the time it ends and then exits; beside it, the same command run by a bare QProcess
// measures what the process's end itself costs to notice, in the same run. Each run asks a server of its own: a
// server hands a finished report to the calls of the next seconds without running its commands again.
#include "core/ipcsysteminforequest.h"
#include "core/server.h"
#include "platform/root.h"
#include "platform/settingsstore.h"

#include "velmorwire/deferred.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>

#include <algorithm>
#include <cstdio>
#include <ctime>

namespace {

class Receiver : public QObject
{
    Q_OBJECT

public:
    qint64 arrivedNs = 0;

public Q_SLOTS:
    void resultReady(const QVariant &) { arrivedNs = nowNs(); }

public:
    static qint64 nowNs()
    {
        timespec now = {};
        clock_gettime(CLOCK_REALTIME, &now);
        return qint64(now.tv_sec) * 1000000000 + now.tv_nsec;
    }
};

qint64 endedNs(const QString &path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll().trimmed().toLongLong() : 0;
}

double median(QList<double> values)
{
    std::sort(values.begin(), values.end());
    return values.isEmpty() ? 0 : values.at(values.size() / 2);
}

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    QTemporaryDir folder;
    qputenv("VELMOR_ROOT", QFile::encodeName(folder.filePath(QStringLiteral("root"))));
    qputenv("VELMOR_VENDOR_SITE", "127.0.0.1:9");
    QCoreApplication::setOrganizationName(QStringLiteral("Velmor"));
    QCoreApplication::setApplicationName(QStringLiteral("Service"));
    Velmor::Platform::useRootSettings();
    Velmor::Platform::writeFileAtomically(Velmor::Platform::rootPath(QStringLiteral("machine.json")),
        R"({"adapters":[{"id":"{E}","index":7,"name":"Ethernet","type":6,"addresses":["192.168.1.20"]}],"routes":[]})",
        Velmor::Platform::PublicFileMode);
    const QString stamp = folder.filePath(QStringLiteral("ended"));
    const QByteArray slow = "#!/bin/sh\n/bin/sleep 0.5\ndate +%s%N > '" + QFile::encodeName(stamp) + "'\n";
    for (const char *name : { "ip", "uname" }) {
        QFile script(folder.filePath(QLatin1String(name)));
        script.open(QIODevice::WriteOnly);
        script.write(qstrcmp(name, "uname") == 0 ? slow : QByteArray("#!/bin/sh\necho fast\n"));
        script.close();
        script.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
    }
    qputenv("PATH", QFile::encodeName(folder.path()) + ":/usr/bin:/bin");
    Velmor::registerDeferredMetaType();

    const int runs = 10;
    QList<double> reportMs;
    QList<double> bareMs;
    for (int run = 0; run < runs; ++run) {
        QFile::remove(stamp);
        {
            // The service's server, not started: by IP, with no filtering resolver yet, the identification check
            // fails at once and is not the slowest part.
            Velmor::Server server;
            Receiver receiver;
            Velmor::Deferred deferred;
            deferred.addCallback(&receiver, SLOT(resultReady(QVariant)));
            new Velmor::IPCSystemInfoRequest(deferred, &server);
            QElapsedTimer timer;
            timer.start();
            while (receiver.arrivedNs == 0 && timer.elapsed() < 60000)
                QCoreApplication::processEvents(QEventLoop::AllEvents | QEventLoop::WaitForMoreEvents, 50);
            const qint64 ended = endedNs(stamp);
            if (receiver.arrivedNs == 0 || ended == 0) {
                fprintf(stderr, "run %d: %s; nothing was measured\n", run + 1,
                    receiver.arrivedNs == 0 ? "no report within 60 s" : "the report came without running its command");
                return 1;
            }
            reportMs.append((receiver.arrivedNs - ended) / 1e6);
        }
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);

        QFile::remove(stamp);
        QProcess bare;
        qint64 finishedNs = 0;
        QObject::connect(&bare, &QProcess::finished, [&finishedNs] { finishedNs = Receiver::nowNs(); });
        bare.start(folder.filePath(QStringLiteral("uname")), { QStringLiteral("-a") });
        QElapsedTimer timer;
        timer.start();
        while (finishedNs == 0 && timer.elapsed() < 60000)
            QCoreApplication::processEvents(QEventLoop::AllEvents | QEventLoop::WaitForMoreEvents, 50);
        const qint64 ended = endedNs(stamp);
        if (finishedNs == 0 || ended == 0) {
            fprintf(stderr, "run %d: the bare QProcess %s; nothing was measured\n", run + 1,
                finishedNs == 0 ? "did not finish within 60 s" : "finished without its command's stamp");
            return 1;
        }
        bareMs.append((finishedNs - ended) / 1e6);
    }
    const double report = median(reportMs);
    const double bare = median(bareMs);
    printf("report after its slowest part: median %.1f ms, max %.1f ms over %d runs (aim: under 100 ms)\n", report,
        *std::max_element(reportMs.cbegin(), reportMs.cend()), runs);
    printf("a bare QProcess noticing the same end: median %.1f ms; ratio (report/bare) %.2f\n", bare,
        bare > 0 ? report / bare : 0.0);
    return 0;
}

#include "bench_reportdelay.moc"
