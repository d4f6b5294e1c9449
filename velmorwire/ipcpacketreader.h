#ifndef VELMOR_IPCPACKETREADER_H
#define VELMOR_IPCPACKETREADER_H

#include "velmorwire_global.h"

#include <QByteArray>
#include <QObject>
#include <QTimer>

#include <atomic>

class QIODevice;

namespace Velmor {

// Cuts a device's byte stream into packets: a signed 32-bit little-endian length L, then L bytes (the kind
// byte and the JSON text). A child of the device it reads, so it goes with the device.
class VELMORWIRE_EXPORT IpcPacketReader : public QObject
{
    Q_OBJECT

public:
    enum Error {
        ReadError = 1,
    };
    Q_ENUM(Error)

    // Longer packets are refused before any buffer grows. The largest message of the link, 10,000 domains, is
    // about 0.6 MB; what one packet may cost the receiver grows with this length.
    static constexpr qint32 maximumPacketLength = 16 * 1024 * 1024;
    // What the packets still being received may hold in all, over every reader of the process, and of it the
    // readers of one owner (the local user at the other end): many peers that each send most of a long packet and
    // stop must not add up, and one user's must not leave others without room. A reader whose next piece would go
    // over either stops reading, its data waiting in the device and then in the peer's socket, until a packet of
    // the same owner is completed or dropped, or one of any owner when the whole was used up. When the whole is used
    // up, a reader whose owner would hold less than the owner who holds the most takes room from him instead of
    // waiting: that owner's reader whose packet has gone longest without a piece drops it (evicted()), so users
    // who fill the whole together cannot keep out one who holds little.
    static constexpr qint64 partialPacketBudget = 64 * 1024 * 1024;
    static constexpr qint64 partialPacketBudgetPerOwner = maximumPacketLength;
    // The owner of readers that were given none; they share one part.
    static constexpr qint64 noOwner = -1;
    // The calls a rate-limited reader reads, as buckets that hold a burst and fill at a steady rate: one of the
    // reader's own and one of its owner's, shared by all the owner's readers. A packet is one call when it is read;
    // whoever handles it charges the further calls a batch held (chargeCalls). Past either bucket nothing more is
    // read until both have filled again: the calls wait in the device and in the peer's socket, delayed, never
    // dropped. A desktop sends a few dozen calls at once when it starts or opens a window; a peer that calls in a
    // loop is read at the rate, so it cannot keep the reading thread busy.
    static constexpr int callBurst = 200;
    static constexpr int callsPerSecond = 50;
    static constexpr int callBurstPerOwner = 400;
    static constexpr int callsPerSecondPerOwner = 100;

    using Clock = qint64 (*)();

    // While paused, nothing more is read from the device: its data waits there, and in the peer's socket once the
    // device's read buffer is full.
    void setPaused(bool paused);
    bool isPaused() const { return m_paused; }
    // The owner whose part of the budget this reader's packets are charged to.
    void setBudgetOwner(qint64 owner);
    // Whether the calls read are bounded by the rates above; a reader is not unless set.
    void setCallRateLimited(bool limited);
    // Charges this many calls more to the reader's and its owner's rate.
    void chargeCalls(int calls);
    // Whether the reader stopped until the rate lets it read again.
    bool isWaitingForRate() const { return m_rateTimer.isActive(); }
    // The time source of the rate, in milliseconds; replaceable so a test can move it instead of waiting.
    void setClock(Clock clock) { m_clock = clock; }

    explicit IpcPacketReader(QIODevice *device);
    ~IpcPacketReader() override;

Q_SIGNALS:
    // One complete packet, kind byte first. An empty packet stands for a length the link cannot carry
    // (0 is skipped, a negative or oversized length is reported this way); nothing more is read after it.
    void packetReady(const QByteArray &packet);
    void error(Velmor::IpcPacketReader::Error error);
    // The unfinished packet was dropped to make room for another owner's; nothing more is read.
    void evicted();

private Q_SLOTS:
    void device_readyRead();
    void budgetFreed();
    void budgetWithdrawn();

private:
    Q_DISABLE_COPY(IpcPacketReader)

    QIODevice *m_device;
    // Takes bytes more of the budget of partial packets, or gives them back when negative; false when the owner's
    // part or the whole has not that much left, and the reader is then woken by budgetFreed() when some comes back.
    bool takeBudget(qint64 bytes);
    // With the pool's lock held: drops the unfinished packets of the owner who holds the most, stalled ones first,
    // while the whole has not room for bytes more of this reader's and he holds more than this reader's owner would.
    void makeRoom(qint64 bytes);
    // Takes calls from the reader's and its owner's buckets, into debt with mayOwe; else only when both hold one
    // call, and when not, false, the reader then being woken by its timer.
    bool spendCalls(int calls, bool mayOwe);
    // Moves the reader's share of its owner's rate to another owner, or gives it up with limited false.
    void joinOwnerRate(qint64 owner, bool limited);

    QByteArray m_buffer;
    // The part of the budget of partial packets this reader holds.
    qint64 m_budget = 0;
    qint64 m_owner = noOwner;
    bool m_paused = false;
    // Stopped for want of budget, until budgetFreed() finds room again.
    bool m_budgetWait = false;
    // Its budget was taken for another owner's packets: set under the pool's lock, possibly from another thread.
    std::atomic<bool> m_evicted = false;
    // When the reader last took budget, the clock of the rate: the oldest is the most stalled.
    qint64 m_budgetTakenAt = 0;
    int m_received;
    int m_expected;
    bool m_invalid;
    bool m_rateLimited = false;
    // The calls this reader may read now, and when that was last worked out.
    double m_calls = callBurst;
    qint64 m_callsCountedAt = 0;
    Clock m_clock;
    QTimer m_rateTimer;
};

} // namespace Velmor

#endif // VELMOR_IPCPACKETREADER_H
