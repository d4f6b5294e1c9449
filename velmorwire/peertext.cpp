/*
 * Cuts text a peer sent down to a loggable length, rations each peer's log lines through
 * PeerLogBudget, and records the local user a thread is serving through nested PeerLogUser scopes
 * that share one thread-local value.
 */
#include "peertext.h"

namespace Velmor {

namespace {

thread_local qint64 servedUser = PeerLogUser::none;

} // namespace

QString peerText(const QString &text)
{
    if (text.size() <= maximumPeerTextLength)
        return text;
    return text.left(maximumPeerTextLength)
        + QStringLiteral("... (%1 more characters)").arg(text.size() - maximumPeerTextLength);
}

QString peerText(const QByteArray &utf8)
{
    // Decoding only what is quoted: the rest may be megabytes.
    const QString head = QString::fromUtf8(utf8.left(maximumPeerTextLength * 4));
    // A UTF-8 character takes at most four bytes, so the first 512 bytes always hold the first 128
    // characters; input no longer than that was decoded whole.
    if (utf8.size() <= maximumPeerTextLength * 4)
        return peerText(head);
    return head.left(maximumPeerTextLength) + QStringLiteral("... (%1 bytes in all)").arg(utf8.size());
}

bool PeerLogBudget::take()
{
    if (m_left <= 0)
        return false;
    --m_left;
    return true;
}

QString PeerLogBudget::note() const
{
    return m_left == 0 ? QStringLiteral(" (further lines of this peer are not logged)") : QString();
}

// The previous user is saved so the destructor can restore it when scopes nest.
PeerLogUser::PeerLogUser(qint64 user)
    : m_outer(servedUser)
{
    servedUser = user;
}

PeerLogUser::~PeerLogUser()
{
    servedUser = m_outer;
}

qint64 PeerLogUser::current()
{
    return servedUser;
}

} // namespace Velmor
