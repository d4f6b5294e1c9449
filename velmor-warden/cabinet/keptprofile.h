#ifndef VELMOR_KEPTPROFILE_H
#define VELMOR_KEPTPROFILE_H

#include <QString>
#include <QTimer>

#include <chrono>

namespace Velmor {

// The profile this computer filters with, kept apart from the account's data and across restarts: a refused
// sign-in drops that data, and filtering goes on with this token until a pair the account accepts chooses again.
// Stored protected for this machine in a private file of the service, replaced atomically.
class KeptProfile
{
public:
    // Reads what an earlier run kept; nothing when the file is missing, damaged or cannot be unprotected. A write
    // the disk refuses (full, read-only for a moment) is made again every retryInterval until the disk takes it.
    explicit KeptProfile(std::chrono::milliseconds retryInterval = std::chrono::minutes(1));
    Q_DISABLE_COPY(KeptProfile)

    bool isEmpty() const { return m_token == 0; }
    QString user() const { return m_user; }
    quint32 profileId() const { return m_profileId; }
    quint32 token() const { return m_token; }

    // Keeps the profile the account's user chose; written when something changed or the disk does not hold it yet
    // (an earlier write failed). A token of 0 keeps nothing.
    bool keep(const QString &user, quint32 profileId, quint32 token);
    // Forgets the profile, on disk too.
    bool clear();

    // The file, for those who must see what is kept.
    static QString filePath();

private:
    bool write();

    QString m_user;
    quint32 m_profileId = 0;
    quint32 m_token = 0;
    // The file holds the values above.
    bool m_written = false;
    // Writes fail and are tried again.
    bool m_retrying = false;
    QTimer m_retry;
};

} // namespace Velmor

#endif // VELMOR_KEPTPROFILE_H
