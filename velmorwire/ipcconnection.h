#ifndef VELMOR_IPCCONNECTION_H
#define VELMOR_IPCCONNECTION_H

#include "velmorwire_global.h"

#include <QObject>
#include <QPointer>
#include <QVariantList>

class QIODevice;

namespace Velmor {

class IpcPacketReader;
class JsonRPC;
class JsonRPCCall;

// One end of a framed JSON-RPC link over a QIODevice, which it owns. Packets carry a signed 32-bit
// little-endian length, a kind byte (bit 0: a response) and UTF-8 JSON text.
class VELMORWIRE_EXPORT IpcConnection : public QObject
{
    Q_OBJECT

public:
    enum State {
        Unconnected = 0,
        Connecting = 1,
        Connected = 2,
        Closing = 3,
    };
    Q_ENUM(State)

    // How the link was last lost; the connection never clears it, a subclass that reconnects does.
    enum LinkError {
        NoLinkError = 0,
        // The device reported an error, or the link was lost while connecting.
        DeviceError = 1,
        // The link was lost after it had been connected, or while closing.
        LinkLost = 2,
    };
    Q_ENUM(LinkError)

    // The most values one received text may hold (see Json::parse): a 10,000-domain list holds about 100,000.
    static constexpr qsizetype maximumJsonValues = 1000000;
    // A peer that does not read its answers: past the first bound of unsent bytes, no more of its requests are read
    // until it has read enough; past the second, the link is closed.
    static constexpr qint64 unsentBytesPauseBound = 8 * 1024 * 1024;
    static constexpr qint64 unsentBytesCloseBound = 64 * 1024 * 1024;
    // The most calls one packet may hold. The reader charges a batch its further calls only after they ran: the bound
    // is what one packet can run at once and owe the rate of its owner's links.
    static constexpr int maximumBatchCalls = 100;
    // What the links of one local user have not had read yet (answers and pushes) counts against his share: past it,
    // none of his links is read and no batch of theirs goes on until they have read enough, and a push waits in the
    // connection. With the answers of batches still being made, past twice the share his link that holds the most
    // is closed, and past the total of all users, the user who holds the most loses his link that holds the most.
    static constexpr qint64 unsentBytesPerOwner = 8 * 1024 * 1024;
    static constexpr qint64 unsentBytesTotal = 64 * 1024 * 1024;
    // The most a socket's own buffer holds of what has arrived and is not read yet.
    static constexpr qint64 socketReadBufferBytes = 256 * 1024;

    IpcConnection(QIODevice *device, QObject *parent = nullptr);
    ~IpcConnection() override;

    // Sets up the reader and the device's signals for the device in m_device; run again by a subclass that
    // has replaced the device.
    virtual void initSocket();
    virtual void close();
    virtual Velmor::JsonRPCCall *call(const char *method, const QVariantList &params = QVariantList());

    void notify(const char *method, const QVariantList &params = QVariantList());
    // Queues a notification already made by JsonRPC::notificationText.
    void notifyText(const char *method, const QString &text);
    // The same for a push of the service's state, of a kind (the method and what it is about): while the share of
    // the link's user is full it waits in the connection, and a newer push of its kind takes the older's place.
    void pushText(const QString &kind, const char *method, const QString &text);
    // The handler's own methods answer the peer's requests; it must outlive the connection.
    void setJsonRPCHandler(QObject *handler);
    void writeJsonPacket(const QString &json, bool response);
    // The local user at the other end, whose part of the budget of partial packets this link's are charged to
    // (IpcPacketReader); set before the first packet arrives.
    void setPeerOwner(qint64 owner);
    // Reads the peer's calls at a bounded rate, of this link and of its owner (IpcPacketReader).
    void setCallRateLimited(bool limited);

    State state() const { return m_state; }
    LinkError error() const { return m_error; }
    QString errorString() const { return m_errorString; }

Q_SIGNALS:
    void connected();
    void disconnected();
    void stateChanged();

protected:
    virtual void socket_error();

    void setState(State state);

protected Q_SLOTS:
    virtual void socket_connected();
    virtual void socket_disconnected();

private Q_SLOTS:
    void jsonrpc_outgoingRequestReady();
    void jsonrpc_outgoingResponseReady(const QString &response);
    void jsonrpc_outgoingResponseBytesReady(const QByteArray &response);
    void reader_packetReady(const QByteArray &packet);
    void device_bytesWritten();
    void jsonrpc_answerTooLong();
    void jsonrpc_batchProgress();
    void reader_evicted();

protected:
    State m_state;
    QPointer<Velmor::IpcPacketReader> m_reader;
    QIODevice *m_device;
    Velmor::JsonRPC *m_jsonrpc;
    LinkError m_error;
    QString m_errorString;

private:
    Q_DISABLE_COPY(IpcConnection)

    class DeviceSignal;
    struct HeldPush
    {
        QString kind;
        QByteArray method;
        QString text;
    };
    // Writes one packet of text already in UTF-8.
    void writePacket(const QByteArray &utf8, bool response);
    // Pauses reading, or closes the link, by what waits to be sent.
    void checkUnsentBytes();
    void abortLink();
    // Counts again what this link holds unread against its owner's share, and applies the bounds.
    void recountUnsent();
    void joinUnsentPool();
    void leaveUnsentPool();
    // Pauses or resumes the links of an owner by his share, and closes links past the bounds.
    static void settleOwner(qint64 owner);
    void setOwnerPaused(bool paused);
    void dropForRoom();
    void updateReading();
    void writeHeldPushes();

    // How many of the device's signals are being delivered to this connection right now.
    int m_deviceSignals;
    qint64 m_peerOwner;
    bool m_callRateLimited;
    // What the owner's share was last charged for this link, and whether it is charged at all.
    qint64 m_unsentCounted = 0;
    // Of it, the answers of a batch not yet complete.
    qint64 m_answersCounted = 0;
    bool m_inUnsentPool = false;
    // Reading stops for this link's own unsent bytes, or for its owner's.
    bool m_linkPaused = false;
    bool m_ownerPaused = false;
    QList<HeldPush> m_heldPushes;
};

} // namespace Velmor

#endif // VELMOR_IPCCONNECTION_H
