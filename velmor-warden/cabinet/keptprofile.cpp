/*
 * Keeps the profile this computer filters with (user, profile id, token) as a protected JSON blob
 * in a private file, read once at construction and written again only when the values change or
 * the disk does not hold them yet. A failed write keeps the values in memory and arms a
 * single-shot timer that calls write() again until the disk takes it. clear() forgets the values
 * and unlinks the file.
 */
#include "keptprofile.h"

#include "cabinetprofiledata.h"
#include "protecteddata.h"

#include "platform/appdata.h"
#include "platform/root.h"
#include "velmorwire/json.h"

#include <QFile>
#include <QVariantMap>

#include <cerrno>
#include <fcntl.h>
#include <unistd.h>

namespace Velmor {

namespace {

// A blob of a user name and two numbers; anything larger is not one of ours.
const qint64 largestFileSize = 16 * 1024;

QByteArray readKeptFile(const QString &path)
{
    // Any failure to open or read yields an empty blob, which the constructor treats as nothing
    // kept.
    const int fd = Platform::openFile(path, O_RDONLY | O_CLOEXEC, Platform::PrivateFileMode);
    if (fd < 0)
        return QByteArray();
    QFile file;
    // If QFile does not take over the descriptor, it is still ours to close.
    if (!file.open(fd, QIODevice::ReadOnly, QFileDevice::AutoCloseHandle)) {
        ::close(fd);
        return QByteArray();
    }
    // One byte past the limit is asked for, so a file of exactly 16 KiB is accepted and anything
    // larger yields an empty blob.
    const QByteArray blob = file.read(largestFileSize + 1);
    return blob.size() > largestFileSize ? QByteArray() : blob;
}

} // namespace

KeptProfile::KeptProfile(std::chrono::milliseconds retryInterval)
{
    m_retry.setSingleShot(true);
    m_retry.setInterval(retryInterval);
    // The timer is its own context, so retries end with the object that owns it.
    QObject::connect(&m_retry, &QTimer::timeout, &m_retry, [this] { write(); });
    const QString path = filePath();
    if (path.isEmpty())
        return;
    const QByteArray blob = readKeptFile(path);
    if (blob.isEmpty())
        return;
    const QVariantMap kept = Json::parse(QString::fromUtf8(unprotectData(blob, false))).toMap();
    const QVariant user = kept.value(QStringLiteral("user"));
    const quint32 profileId = CabinetProfileData::storedNumber(kept.value(QStringLiteral("profile")));
    const quint32 token = CabinetProfileData::storedNumber(kept.value(QStringLiteral("token")));
    // A user that is not a string, or a zero profile id or token, discards the whole blob and
    // leaves the object empty.
    if (user.typeId() != QMetaType::QString || profileId == 0 || token == 0)
        return;
    m_user = user.toString();
    m_profileId = profileId;
    m_token = token;
    // Values read from the file are on disk already, so keeping the same ones again writes
    // nothing.
    m_written = true;
}

QString KeptProfile::filePath()
{
    const QString folder = Platform::localAppDataPath({ QStringLiteral("Velmor"), QStringLiteral("velmor-warden") });
    return folder.isEmpty() ? QString() : folder + QStringLiteral("/filtering-profile");
}

bool KeptProfile::keep(const QString &user, quint32 profileId, quint32 token)
{
    if (token == 0 || profileId == 0)
        return false;
    // Unchanged values whose earlier write failed fall through and are written again.
    if (m_written && user == m_user && profileId == m_profileId && token == m_token)
        return true;
    m_user = user;
    m_profileId = profileId;
    m_token = token;
    m_written = false;
    return write();
}

bool KeptProfile::write()
{
    const QString path = filePath();
    const QVariantMap kept { { QStringLiteral("user"), m_user }, { QStringLiteral("profile"), m_profileId },
        { QStringLiteral("token"), m_token } };
    const QByteArray blob = protectData(Json::stringify(kept).toUtf8(), QStringLiteral("Velmor filtering profile"));
    // Kept in memory all the same: filtering goes on in this run when the disk refuses, and the file follows once
    // the disk takes it.
    if (path.isEmpty() || blob.isEmpty() || !Platform::writeFileAtomically(path, blob, Platform::PrivateFileMode)) {
        // Said once, not at every retry.
        if (!m_retrying)
            qWarning("the filtering profile could not be kept on disk");
        // Each failed write restarts the single-shot timer, so retries come once per interval.
        m_retrying = true;
        m_retry.start();
        return false;
    }
    m_written = true;
    m_retrying = false;
    m_retry.stop();
    return true;
}

bool KeptProfile::clear()
{
    m_user.clear();
    m_profileId = 0;
    m_token = 0;
    m_retry.stop();
    m_retrying = false;
    // No resolvable path, or a file already gone, counts as cleared.
    const QString path = filePath();
    // unlink() removes a link planted at the path, never what it points to.
    return path.isEmpty() || ::unlink(QFile::encodeName(path).constData()) == 0 || errno == ENOENT;
}

} // namespace Velmor
