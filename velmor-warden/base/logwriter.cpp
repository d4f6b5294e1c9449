/*
 * Serializes event-log writes through one worker thread. Posts take m_lock, add to a bounded queue
 * and wake the thread, and run swaps the queue out and reports it with the lock released.
 * Repeatable texts are followed per minute, and takeRepeatCounts turns their counts into summary
 * entries when m_minuteEnd passes. The destructor sets m_stopping and a drain deadline, then joins
 * the thread.
 */
#include "logwriter.h"

#include <chrono>

namespace Velmor {

using Platform::EventLog::Type;

// m_thread is the last member declared, so the thread starts only once every other member is
// built.
LogWriter::LogWriter(const QString &source)
    : m_source(source)
    , m_thread([this] { run(); })
{ }

LogWriter::~LogWriter()
{
    {
        std::lock_guard<std::mutex> guard(m_lock);
        m_stopping = true;
        // Past this moment run counts the remaining entries as dropped instead of reporting them.
        m_drainDeadline = now() + stopDrainMs;
    }
    m_wake.notify_one();
    m_thread.join();
}

qint64 LogWriter::now() const
{
    return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

void LogWriter::enqueue(Type type, const QString &text, int id)
{
    // The caller holds m_lock. With 1000 entries waiting, a new one is only counted, and run
    // writes that count as one warning.
    if (m_queue.size() >= size_t(queueLimit)) {
        ++m_dropped;
        return;
    }
    m_queue.push_back({ QDateTime::currentDateTimeUtc(), type, text, id });
    // Only accepted entries are counted, so flush never waits for one that was dropped here.
    ++m_posted;
    m_wake.notify_one();
}

void LogWriter::post(Type type, const QString &text, int id)
{
    std::lock_guard<std::mutex> guard(m_lock);
    enqueue(type, text, id);
}

void LogWriter::enqueueFirst(Type type, const QString &text)
{
    if (m_minuteEnd == 0)
        m_minuteEnd = now() + repeatWindowMs;
    enqueue(type, text);
}

void LogWriter::postRepeatable(Type type, const QString &text, const QByteArray &place, qint64 user)
{
    std::lock_guard<std::mutex> guard(m_lock);
    // Texts are matched alone, whatever user or place posted them, so a repeat counts toward the
    // entry that first followed it.
    const auto seen = m_repeats.find(text);
    if (seen != m_repeats.end()) {
        ++seen->count;
        return;
    }
    // Another user's texts never take this user's room: each has a share of his own.
    int &followed = m_textsOfUser[user];
    const bool shareFull = followed >= repeatableTextLimit;
    if (!place.isEmpty()) {
        Place &origin = m_places[PlaceKey(user, place)];
        if (!shareFull && origin.texts < placeTextLimit) {
            ++origin.texts;
            ++followed;
            m_repeats.insert(text, { type, 0, place, user });
            enqueueFirst(type, text);
            return;
        }
        // Texts that carry what a peer sent can all differ: past its share, a place's lines are counted together.
        if (origin.written) {
            ++origin.count;
            origin.type = type;
            origin.last = text;
            return;
        }
        origin.written = true;
        origin.type = type;
        enqueueFirst(type, text);
        return;
    }
    // Without a place, once the user's share is full a line joins a single counter shared by every
    // user.
    if (shareFull) {
        ++m_uncountedRepeats;
        return;
    }
    ++followed;
    m_repeats.insert(text, { type, 0, QByteArray(), user });
    enqueueFirst(type, text);
}

void LogWriter::takeRepeatCounts(bool final)
{
    for (auto it = m_repeats.begin(); it != m_repeats.end();) {
        // Example: a text that came four more times gives "Repeated 4 more times…" and stays
        // followed for another minute.
        const bool repeated = it->count > 0;
        if (repeated) {
            enqueue(
                it->type, QStringLiteral("Repeated %1 more times in the last minute: %2").arg(it->count).arg(it.key()));
            it->count = 0;
        }
        // A text that did not come again is written whole the next time.
        if (final || !repeated) {
            const qint64 user = it->user;
            if (!it->place.isEmpty())
                --m_places[PlaceKey(user, it->place)].texts;
            const auto followed = m_textsOfUser.find(user);
            if (followed != m_textsOfUser.end() && --followed.value() <= 0)
                m_textsOfUser.erase(followed);
            it = m_repeats.erase(it);
        } else {
            ++it;
        }
    }
    for (auto it = m_places.begin(); it != m_places.end();) {
        const bool repeated = it->count > 0;
        if (repeated) {
            enqueue(it->type,
                QStringLiteral("%1 more lines of this kind came in the last minute, the last of them: %2")
                    .arg(it->count)
                    .arg(it->last));
            it->count = 0;
            it->last.clear();
        }
        if (final || !repeated)
            it->written = false;
        if (it->texts == 0 && !it->written)
            it = m_places.erase(it);
        else
            ++it;
    }
    if (m_uncountedRepeats > 0) {
        enqueue(Platform::EventLog::Warning,
            QStringLiteral("%1 more lines came in the last minute, of more kinds than are counted one by one")
                .arg(m_uncountedRepeats));
        m_uncountedRepeats = 0;
    }
    // Zero means no window is running, so run sleeps until something is posted.
    m_minuteEnd = m_repeats.isEmpty() && m_places.isEmpty() ? 0 : now() + repeatWindowMs;
}

bool LogWriter::flush(int timeoutMs)
{
    std::unique_lock<std::mutex> guard(m_lock);
    // The target is taken under the lock, so posts made after this call do not lengthen the wait;
    // the result is false on timeout.
    const quint64 target = m_posted;
    return m_written.wait_for(guard, std::chrono::milliseconds(timeoutMs), [this, target] { return m_done >= target; });
}

void LogWriter::run()
{
    std::unique_lock<std::mutex> guard(m_lock);
    for (;;) {
        if ((m_minuteEnd != 0 && now() >= m_minuteEnd)
            || (m_stopping && (!m_repeats.isEmpty() || !m_places.isEmpty() || m_uncountedRepeats)))
            takeRepeatCounts(m_stopping);
        if (!m_queue.empty() || m_dropped > 0) {
            std::deque<Entry> batch;
            // Swapping leaves m_queue empty, and the lock is released while writing so posters
            // never wait for the event log.
            batch.swap(m_queue);
            qint64 dropped = m_dropped;
            m_dropped = 0;
            guard.unlock();
            for (const Entry &entry : batch) {
                // The deadline is read for each entry because the destructor may set it while this
                // batch is being written.
                const qint64 deadline = m_drainDeadline;
                if (deadline != 0 && now() > deadline)
                    ++dropped;
                else
                    Platform::EventLog::report(m_source, entry.type, entry.id, entry.text, entry.time);
            }
            if (dropped > 0) {
                Platform::EventLog::report(m_source, Platform::EventLog::Warning, 0,
                    QStringLiteral("%1 log entries were dropped: the log could not keep up").arg(dropped));
            }
            guard.lock();
            // Entries dropped by the deadline count as done too, so flush does not wait for them.
            m_done += batch.size();
            m_written.notify_all();
            continue;
        }
        if (m_stopping)
            return;
        if (m_minuteEnd != 0)
            m_wake.wait_for(guard, std::chrono::milliseconds(qMax<qint64>(1, m_minuteEnd - now())));
        else
            m_wake.wait(guard);
    }
}

} // namespace Velmor
