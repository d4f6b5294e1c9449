#include "ipcpacketreader.h"

#include "largestholder.h"
#include "requestmanager.h"

#include <QHash>
#include <QIODevice>
#include <QMutex>
#include <QPointer>
#include <QtEndian>

#include <cmath>

namespace Velmor {

namespace {

// The budget of partial packets of the process: readers may live on several threads.
struct BudgetPool
{
    struct Waiting
    {
        IpcPacketReader *reader;
        qint64 owner;
    };

    QMutex mutex;
    qint64 used = 0;
    QHash<qint64, qint64> usedBy;
    // The readers that hold some of it, with their owners.
    QHash<IpcPacketReader *, qint64> holders;
    // Readers stopped for want of budget; at most one entry each.
    QList<Waiting> waiting;
    // Whether one of them stopped because the whole was used up: any return may let it go on.
    bool waitingForWhole = false;
};

BudgetPool &budgetPool()
{
    static BudgetPool pool;
    return pool;
}

// The calls each owner's rate-limited readers may read; readers may live on several threads.
struct CallRatePool
{
    struct Owner
    {
        double calls;
        qint64 countedAt;
        int readers;
    };

    QMutex mutex;
    QHash<qint64, Owner> owners;
};

CallRatePool &callRatePool()
{
    static CallRatePool pool;
    return pool;
}

// A reader that finds no call left sleeps at least this long, so that links waiting together are not each woken for
// every call.
constexpr int shortestRateWaitMs = 20;

// Adds what the rate gave since the bucket was last worked out, up to its burst.
void fillCalls(double *calls, qint64 *countedAt, int burst, int perSecond, qint64 now)
{
    const qint64 elapsedMs = qMax<qint64>(0, now - *countedAt);
    *calls = qMin<double>(burst, *calls + double(elapsedMs) * perSecond / 1000);
    *countedAt = now;
}

} // namespace

IpcPacketReader::IpcPacketReader(QIODevice *device)
    : QObject(device)
    , m_device(device)
    , m_received(0)
    , m_expected(0)
    , m_invalid(false)
    , m_clock(&monotonicTime)
    , m_rateTimer(this)
{
    m_rateTimer.setSingleShot(true);
    connect(&m_rateTimer, &QTimer::timeout, this, &IpcPacketReader::device_readyRead);
    connect(device, &QIODevice::readyRead, this, &IpcPacketReader::device_readyRead);
    // Bytes that arrived before the reader existed raise no readyRead() of their own.
    if (device->bytesAvailable() > 0)
        QMetaObject::invokeMethod(this, &IpcPacketReader::device_readyRead, Qt::QueuedConnection);
}

IpcPacketReader::~IpcPacketReader()
{
    if (m_rateLimited)
        joinOwnerRate(m_owner, false);
    takeBudget(-m_budget);
    BudgetPool &pool = budgetPool();
    const QMutexLocker lock(&pool.mutex);
    pool.waiting.removeIf([this](const BudgetPool::Waiting &waiting) { return waiting.reader == this; });
    pool.holders.remove(this);
}

void IpcPacketReader::makeRoom(qint64 bytes)
{
    BudgetPool &pool = budgetPool();
    const qint64 mine = pool.usedBy.value(m_owner);
    while (pool.used + bytes > partialPacketBudget) {
        const auto largest = largestHolder(pool.usedBy);
        if (largest == pool.usedBy.cend() || largest.key() == m_owner || largest.value() <= mine + bytes)
            return;
        const qint64 owner = largest.key();
        IpcPacketReader *stalled = nullptr;
        for (auto it = pool.holders.cbegin(); it != pool.holders.cend(); ++it) {
            if (it.value() == owner && (!stalled || it.key()->m_budgetTakenAt < stalled->m_budgetTakenAt))
                stalled = it.key();
        }
        if (!stalled)
            return;
        pool.holders.remove(stalled);
        pool.waiting.removeIf([stalled](const BudgetPool::Waiting &waiting) { return waiting.reader == stalled; });
        pool.used -= stalled->m_budget;
        qint64 &held = pool.usedBy[owner];
        held -= stalled->m_budget;
        if (held <= 0)
            pool.usedBy.remove(owner);
        stalled->m_budget = 0;
        stalled->m_evicted = true;
        // Its buffer goes on its own thread, at the next return to its event loop.
        QMetaObject::invokeMethod(stalled, "budgetWithdrawn", Qt::QueuedConnection);
    }
}

void IpcPacketReader::budgetWithdrawn()
{
    m_buffer = QByteArray();
    m_expected = 0;
    m_received = 0;
    m_invalid = true;
    m_rateTimer.stop();
    Q_EMIT evicted();
}

bool IpcPacketReader::takeBudget(qint64 bytes)
{
    if (bytes == 0)
        return true;
    BudgetPool &pool = budgetPool();
    const QMutexLocker lock(&pool.mutex);
    if (bytes > 0 && m_evicted)
        return false;
    if (bytes > 0 && pool.used + bytes > partialPacketBudget)
        makeRoom(bytes);
    qint64 &mine = pool.usedBy[m_owner];
    if (bytes > 0) {
        const bool wholeFull = pool.used + bytes > partialPacketBudget;
        if (wholeFull || mine + bytes > partialPacketBudgetPerOwner) {
            if (mine == 0)
                pool.usedBy.remove(m_owner);
            pool.waiting.append({ this, m_owner });
            pool.waitingForWhole = pool.waitingForWhole || wholeFull;
            m_budgetWait = true;
            return false;
        }
    }
    pool.used += bytes;
    mine += bytes;
    m_budget += bytes;
    if (mine == 0)
        pool.usedBy.remove(m_owner);
    if (m_budget > 0) {
        pool.holders.insert(this, m_owner);
        if (bytes > 0)
            m_budgetTakenAt = m_clock();
    } else {
        pool.holders.remove(this);
    }
    if (bytes < 0 && !pool.waiting.isEmpty()) {
        // Queued, so a reader never runs inside another's read, nor on a thread not its own; a reader deleted
        // before the call runs takes it with it.
        const bool all = pool.waitingForWhole;
        pool.waitingForWhole = false;
        pool.waiting.removeIf([this, all](const BudgetPool::Waiting &waiting) {
            if (!all && waiting.owner != m_owner)
                return false;
            QMetaObject::invokeMethod(waiting.reader, "budgetFreed", Qt::QueuedConnection);
            return true;
        });
    }
    return true;
}

void IpcPacketReader::setBudgetOwner(qint64 owner)
{
    if (owner == m_owner)
        return;
    if (m_rateLimited)
        joinOwnerRate(owner, true);
    // What it holds goes with it; normally it holds nothing yet.
    const qint64 held = m_budget;
    takeBudget(-held);
    m_owner = owner;
    BudgetPool &pool = budgetPool();
    const QMutexLocker lock(&pool.mutex);
    pool.used += held;
    pool.usedBy[m_owner] += held;
    m_budget = held;
    if (held > 0)
        pool.holders.insert(this, m_owner);
}

void IpcPacketReader::joinOwnerRate(qint64 owner, bool limited)
{
    CallRatePool &pool = callRatePool();
    const QMutexLocker lock(&pool.mutex);
    const qint64 now = m_clock();
    if (m_rateLimited) {
        const auto mine = pool.owners.find(m_owner);
        if (mine != pool.owners.end())
            --mine->readers;
    }
    if (limited) {
        auto joined = pool.owners.find(owner);
        if (joined == pool.owners.end())
            joined = pool.owners.insert(owner, { double(callBurstPerOwner), now, 0 });
        ++joined->readers;
    }
    // An owner's calls outlive his readers until they have filled up again: closing links must not refill them.
    pool.owners.removeIf([now](QHash<qint64, CallRatePool::Owner>::iterator it) {
        fillCalls(&it->calls, &it->countedAt, callBurstPerOwner, callsPerSecondPerOwner, now);
        return it->readers == 0 && it->calls >= callBurstPerOwner;
    });
}

void IpcPacketReader::setCallRateLimited(bool limited)
{
    if (limited == m_rateLimited)
        return;
    joinOwnerRate(m_owner, limited);
    m_rateLimited = limited;
    m_calls = callBurst;
    m_callsCountedAt = m_clock();
    if (!limited && m_rateTimer.isActive()) {
        m_rateTimer.stop();
        QMetaObject::invokeMethod(this, &IpcPacketReader::device_readyRead, Qt::QueuedConnection);
    }
}

bool IpcPacketReader::spendCalls(int calls, bool mayOwe)
{
    const qint64 now = m_clock();
    fillCalls(&m_calls, &m_callsCountedAt, callBurst, callsPerSecond, now);
    CallRatePool &pool = callRatePool();
    const QMutexLocker lock(&pool.mutex);
    CallRatePool::Owner &owner = pool.owners[m_owner];
    fillCalls(&owner.calls, &owner.countedAt, callBurstPerOwner, callsPerSecondPerOwner, now);
    if (!mayOwe && (m_calls < 1 || owner.calls < 1)) {
        const double waitMs
            = qMax((1 - m_calls) * 1000 / callsPerSecond, (1 - owner.calls) * 1000 / callsPerSecondPerOwner);
        m_rateTimer.start(qMax(shortestRateWaitMs, int(std::ceil(waitMs))));
        return false;
    }
    m_calls -= calls;
    owner.calls -= calls;
    return true;
}

void IpcPacketReader::chargeCalls(int calls)
{
    if (m_rateLimited && calls > 0)
        spendCalls(calls, true);
}

void IpcPacketReader::budgetFreed()
{
    m_budgetWait = false;
    device_readyRead();
}

void IpcPacketReader::setPaused(bool paused)
{
    if (m_paused == paused)
        return;
    m_paused = paused;
    // What arrived meanwhile raises no readyRead() of its own.
    if (!paused && m_device->bytesAvailable() > 0)
        QMetaObject::invokeMethod(this, &IpcPacketReader::device_readyRead, Qt::QueuedConnection);
}

void IpcPacketReader::device_readyRead()
{
    if (m_invalid || m_evicted || m_paused || m_budgetWait || m_rateTimer.isActive())
        return;
    qint64 avail = m_device->bytesAvailable();
    // Whoever receives a packet may close or delete the device, and this reader with it.
    QPointer<IpcPacketReader> self(this);
    for (;;) {
        if (m_expected == 0) {
            if (avail < 4)
                return;
            if (m_rateLimited && !spendCalls(1, false))
                return;
            char field[4];
            if (m_device->read(field, 4) != 4) {
                Q_EMIT error(ReadError);
                return;
            }
            avail -= 4;
            const qint32 length = qFromLittleEndian<qint32>(field);
            if (length == 0)
                continue;
            if (length < 0 || length > maximumPacketLength) {
                m_invalid = true;
                Q_EMIT packetReady(QByteArray());
                return;
            }
            m_expected = length;
            // Whole at once: growing piece by piece would copy what came so far again and again. Pages not yet
            // written to cost no memory.
            m_buffer.reserve(length);
        }

        // Partial packets are read in pieces of at least four bytes, except the piece that completes one.
        if (m_received + avail < m_expected && avail < 4)
            return;
        const int n = int(qMin<qint64>(m_expected - m_received, avail));
        // Without room the piece waits where it is, and the peer's sending with it.
        if (m_received + n < m_expected && m_received + n > m_budget && !takeBudget(m_received + n - m_budget))
            return;
        m_buffer.resize(m_received + n);
        if (m_device->read(m_buffer.data() + m_received, n) != n) {
            m_buffer.resize(m_received);
            Q_EMIT error(ReadError);
            return;
        }
        m_received += n;
        avail -= n;
        if (m_received < m_expected)
            continue;

        const QByteArray packet = m_buffer;
        m_buffer.clear();
        m_expected = 0;
        m_received = 0;
        takeBudget(-m_budget);
        Q_EMIT packetReady(packet);
        if (!self || !m_device->isOpen() || m_paused)
            return;
    }
}

} // namespace Velmor
