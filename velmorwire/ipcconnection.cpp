#include "ipcconnection.h"

#include "error.h"
#include "ipcpacketreader.h"
#include "jsonrpc.h"
#include "jsonrpccall.h"
#include "largestholder.h"
#include "peertext.h"

#include <QAbstractSocket>
#include <QIODevice>
#include <QPointer>
#include <QSet>
#include <QStringEncoder>
#include <QtEndian>

namespace Velmor {

namespace {

// What the links of the process hold unread, by the owner of their peer. Connections live on their program's main
// thread, as does this.
struct UnsentPool
{
    qint64 total = 0;
    QHash<qint64, qint64> byOwner;
    // Of it, the answers of batches not yet complete: they leave only as their batch is answered, so they count
    // towards closing links but do not pause their owner, whose batches would then wait for themselves.
    QHash<qint64, qint64> answersByOwner;
    QHash<IpcConnection *, qint64> links;
    QSet<qint64> paused;
};

UnsentPool &unsentPool()
{
    static UnsentPool pool;
    return pool;
}

} // namespace

// Marks a slot that runs inside one of the device's signals. A handler may delete the connection there, but
// not the device: Qt goes on using a socket after its signal returns.
class IpcConnection::DeviceSignal
{
public:
    explicit DeviceSignal(IpcConnection *connection)
        : m_connection(connection)
    {
        ++connection->m_deviceSignals;
    }
    ~DeviceSignal()
    {
        if (m_connection)
            --m_connection->m_deviceSignals;
    }
    bool connectionAlive() const { return !m_connection.isNull(); }

private:
    Q_DISABLE_COPY(DeviceSignal)
    QPointer<IpcConnection> m_connection;
};

IpcConnection::IpcConnection(QIODevice *device, QObject *parent)
    : QObject(parent)
    , m_state(Unconnected)
    , m_device(device)
    , m_jsonrpc(new JsonRPC(this))
    , m_error(NoLinkError)
    , m_deviceSignals(0)
    , m_peerOwner(IpcPacketReader::noOwner)
    , m_callRateLimited(false)
{
    m_jsonrpc->useGrouping(false);
    m_jsonrpc->setValueBudget(maximumJsonValues);
    m_jsonrpc->setMaximumBatchItems(maximumBatchCalls);
    connect(m_jsonrpc, &JsonRPC::outgoingRequestReady, this, &IpcConnection::jsonrpc_outgoingRequestReady);
    connect(m_jsonrpc, &JsonRPC::outgoingResponseReady, this, &IpcConnection::jsonrpc_outgoingResponseReady);
    m_jsonrpc->setAnswersAsBytes(true);
    connect(m_jsonrpc, &JsonRPC::outgoingResponseBytesReady, this, &IpcConnection::jsonrpc_outgoingResponseBytesReady);
    connect(m_jsonrpc, &JsonRPC::answerTooLong, this, &IpcConnection::jsonrpc_answerTooLong);
    m_jsonrpc->setBatchesPaced(true);
    connect(m_jsonrpc, &JsonRPC::batchProgress, this, &IpcConnection::jsonrpc_batchProgress);
    // A virtual call from a constructor reaches this class's version, which is the set-up meant here.
    IpcConnection::initSocket();
}

IpcConnection::~IpcConnection()
{
    leaveUnsentPool();
    m_heldPushes.clear();
    settleOwner(m_peerOwner);
    // The engine goes first, so that no late answer is written to a device already gone; a device closing in
    // its destructor must not reach this half-destroyed connection.
    delete m_jsonrpc;
    m_jsonrpc = nullptr;
    if (m_reader)
        disconnect(m_reader, nullptr, this, nullptr);
    if (!m_device)
        return;
    disconnect(m_device, nullptr, this, nullptr);
    if (m_deviceSignals == 0) {
        delete m_device;
        return;
    }
    m_device->setParent(nullptr);
    m_device->close();
    m_device->deleteLater();
}

void IpcConnection::initSocket()
{
    delete m_reader.data();
    // The connection owns its device: an accepted socket must not stay a child of its listener, which would
    // delete it under the connection.
    m_device->setParent(this);
    m_state = m_device->isOpen() ? Connected : Unconnected;
    m_reader = new IpcPacketReader(m_device);
    m_reader->setBudgetOwner(m_peerOwner);
    m_reader->setCallRateLimited(m_callRateLimited);
    if (auto socket = qobject_cast<QAbstractSocket *>(m_device)) {
        // The packet reader holds what a packet needs; the socket need not hold more than a piece of it too.
        socket->setReadBufferSize(socketReadBufferBytes);
        connect(socket, &QAbstractSocket::connected, this, &IpcConnection::socket_connected, Qt::UniqueConnection);
        connect(
            socket, &QAbstractSocket::disconnected, this, &IpcConnection::socket_disconnected, Qt::UniqueConnection);
    }
    connect(m_reader, &IpcPacketReader::packetReady, this, &IpcConnection::reader_packetReady);
    connect(m_reader, &IpcPacketReader::evicted, this, &IpcConnection::reader_evicted);
    connect(m_device, &QIODevice::bytesWritten, this, &IpcConnection::device_bytesWritten, Qt::UniqueConnection);
    m_linkPaused = false;
    if (!m_inUnsentPool)
        joinUnsentPool();
    updateReading();
}

void IpcConnection::close()
{
    QPointer<IpcConnection> self(this);
    setState(Closing);
    if (self)
        m_device->close();
}

JsonRPCCall *IpcConnection::call(const char *method, const QVariantList &params)
{
    return m_jsonrpc->call(method, params);
}

void IpcConnection::notify(const char *method, const QVariantList &params)
{
    m_jsonrpc->notify(method, params);
}

void IpcConnection::notifyText(const char *method, const QString &text)
{
    m_jsonrpc->notifyText(method, text);
}

void IpcConnection::pushText(const QString &kind, const char *method, const QString &text)
{
    if (m_state == Connected && (m_ownerPaused || !m_heldPushes.isEmpty())) {
        m_heldPushes.removeIf([&kind](const HeldPush &held) { return held.kind == kind; });
        m_heldPushes.append({ kind, QByteArray(method), text });
        recountUnsent();
        return;
    }
    // Written at once when nothing waits before it, so that it counts against the share from now on.
    if (m_state == Connected && !m_jsonrpc->hasPendingOutgoingRequest())
        writeJsonPacket(text, false);
    else
        m_jsonrpc->notifyText(method, text);
}

void IpcConnection::writeHeldPushes()
{
    QPointer<IpcConnection> self(this);
    // Each write counts at once: past the share, the owner's links are paused and the rest waits again.
    while (self && !m_heldPushes.isEmpty() && !m_ownerPaused && m_state == Connected) {
        const HeldPush push = m_heldPushes.takeFirst();
        writeJsonPacket(push.text, false);
    }
}

void IpcConnection::joinUnsentPool()
{
    UnsentPool &pool = unsentPool();
    pool.links.insert(this, m_peerOwner);
    m_inUnsentPool = true;
    m_unsentCounted = 0;
    m_answersCounted = 0;
    // A new link of a user whose share is full waits with his others.
    m_ownerPaused = pool.paused.contains(m_peerOwner);
    m_jsonrpc->holdBatches(m_ownerPaused);
}

void IpcConnection::leaveUnsentPool()
{
    if (!m_inUnsentPool)
        return;
    UnsentPool &pool = unsentPool();
    pool.total -= m_unsentCounted;
    const auto held = pool.byOwner.find(m_peerOwner);
    if (held != pool.byOwner.end()) {
        *held -= m_unsentCounted;
        if (*held <= 0)
            pool.byOwner.erase(held);
    }
    const auto answers = pool.answersByOwner.find(m_peerOwner);
    if (answers != pool.answersByOwner.end()) {
        *answers -= m_answersCounted;
        if (*answers <= 0)
            pool.answersByOwner.erase(answers);
    }
    pool.links.remove(this);
    m_inUnsentPool = false;
    m_unsentCounted = 0;
    m_answersCounted = 0;
    if (!pool.links.values().contains(m_peerOwner))
        pool.paused.remove(m_peerOwner);
}

void IpcConnection::recountUnsent()
{
    if (!m_inUnsentPool)
        return;
    const qint64 answers = m_jsonrpc ? m_jsonrpc->heldAnswerBytes() : 0;
    qint64 held = answers + (m_device ? m_device->bytesToWrite() : 0);
    for (const HeldPush &push : std::as_const(m_heldPushes))
        held += push.text.size();
    UnsentPool &pool = unsentPool();
    const qint64 change = held - m_unsentCounted;
    m_unsentCounted = held;
    if (change != 0) {
        pool.total += change;
        qint64 &mine = pool.byOwner[m_peerOwner];
        mine += change;
        if (mine <= 0)
            pool.byOwner.remove(m_peerOwner);
    }
    const qint64 answersChange = answers - m_answersCounted;
    m_answersCounted = answers;
    if (answersChange != 0) {
        qint64 &mine = pool.answersByOwner[m_peerOwner];
        mine += answersChange;
        if (mine <= 0)
            pool.answersByOwner.remove(m_peerOwner);
    }
    settleOwner(m_peerOwner);
}

void IpcConnection::settleOwner(qint64 owner)
{
    // Closing a link recounts it and may come back here: the loops below see the result.
    static bool settling = false;
    if (settling)
        return;
    settling = true;
    UnsentPool &pool = unsentPool();
    const auto largestLink = [&pool](qint64 of) {
        IpcConnection *found = nullptr;
        for (auto it = pool.links.cbegin(); it != pool.links.cend(); ++it) {
            if (it.value() == of && (!found || it.key()->m_unsentCounted > found->m_unsentCounted))
                found = it.key();
        }
        return found && found->m_unsentCounted > 0 ? found : nullptr;
    };
    while (pool.byOwner.value(owner) > 2 * unsentBytesPerOwner) {
        IpcConnection *link = largestLink(owner);
        if (!link)
            break;
        link->dropForRoom();
    }
    while (pool.total > unsentBytesTotal) {
        const auto largest = largestHolder(pool.byOwner);
        IpcConnection *link = largest == pool.byOwner.cend() ? nullptr : largestLink(largest.key());
        if (!link)
            break;
        link->dropForRoom();
    }
    // Room freed anywhere may let a paused owner go on.
    QSet<qint64> owners = pool.paused;
    owners.insert(owner);
    for (const qint64 of : std::as_const(owners)) {
        const qint64 held = pool.byOwner.value(of) - pool.answersByOwner.value(of);
        const bool wasPaused = pool.paused.contains(of);
        const bool paused = wasPaused ? held > unsentBytesPerOwner * 3 / 4 : held > unsentBytesPerOwner;
        if (paused == wasPaused)
            continue;
        if (paused)
            pool.paused.insert(of);
        else
            pool.paused.remove(of);
        const QList<IpcConnection *> links = pool.links.keys(of);
        for (IpcConnection *link : links) {
            if (pool.links.contains(link))
                link->setOwnerPaused(paused);
        }
    }
    settling = false;
}

void IpcConnection::setOwnerPaused(bool paused)
{
    if (m_ownerPaused == paused)
        return;
    m_ownerPaused = paused;
    m_jsonrpc->holdBatches(paused);
    updateReading();
    if (!paused && !m_heldPushes.isEmpty())
        QMetaObject::invokeMethod(this, &IpcConnection::writeHeldPushes, Qt::QueuedConnection);
}

void IpcConnection::dropForRoom()
{
    qWarning("IPC peer of user %lld does not read what it was sent (%lld bytes unsent). disconnecting", m_peerOwner,
        m_unsentCounted);
    leaveUnsentPool();
    m_heldPushes.clear();
    m_jsonrpc->holdBatches(true);
    abortLink();
}

void IpcConnection::updateReading()
{
    if (!m_reader)
        return;
    const bool paused = m_linkPaused || m_ownerPaused || (m_jsonrpc && m_jsonrpc->isAnsweringBatch());
    if (paused == m_reader->isPaused())
        return;
    m_reader->setPaused(paused);
    // The socket's own buffer stops filling too, so the peer's requests wait in its socket.
    if (auto socket = qobject_cast<QAbstractSocket *>(m_device))
        socket->setReadBufferSize(paused ? 64 * 1024 : socketReadBufferBytes);
}

void IpcConnection::jsonrpc_batchProgress()
{
    recountUnsent();
    updateReading();
}

void IpcConnection::setJsonRPCHandler(QObject *handler)
{
    m_jsonrpc->setRequestHandler(handler);
}

void IpcConnection::writeJsonPacket(const QString &json, bool response)
{
    // The text is encoded straight into the packet: a large answer is not held in UTF-8 twice.
    QStringEncoder encoder(QStringEncoder::Utf8);
    QByteArray packet(5 + encoder.requiredSpace(json.size()), Qt::Uninitialized);
    const char *end = encoder.appendToBuffer(packet.data() + 5, json);
    packet.truncate(end - packet.constData());
    qToLittleEndian<qint32>(qint32(packet.size() - 4), packet.data());
    packet[4] = response ? 1 : 0;
    // A packet written to a device that is not open is lost; the peer's deadline covers it.
    m_device->write(packet);
    checkUnsentBytes();
    recountUnsent();
}

void IpcConnection::writePacket(const QByteArray &utf8, bool response)
{
    char head[5];
    qToLittleEndian<qint32>(qint32(utf8.size() + 1), head);
    head[4] = response ? 1 : 0;
    // Two writes of one packet: a long answer is not copied into a buffer of its own first.
    m_device->write(head, sizeof head);
    m_device->write(utf8);
    checkUnsentBytes();
    recountUnsent();
}

void IpcConnection::setPeerOwner(qint64 owner)
{
    const bool pooled = m_inUnsentPool;
    leaveUnsentPool();
    m_peerOwner = owner;
    if (pooled) {
        joinUnsentPool();
        updateReading();
        recountUnsent();
    }
    if (m_reader)
        m_reader->setBudgetOwner(owner);
}

void IpcConnection::setCallRateLimited(bool limited)
{
    m_callRateLimited = limited;
    if (m_reader)
        m_reader->setCallRateLimited(limited);
}

void IpcConnection::checkUnsentBytes()
{
    const qint64 unsent = m_device->bytesToWrite();
    if (unsent > unsentBytesCloseBound) {
        qWarning("IPC peer does not read its answers (%lld bytes unsent). disconnecting", unsent);
        abortLink();
        return;
    }
    if (unsent > unsentBytesPauseBound && !m_linkPaused) {
        m_linkPaused = true;
        updateReading();
    }
}

void IpcConnection::device_bytesWritten()
{
    if (m_linkPaused && m_device->bytesToWrite() <= unsentBytesPauseBound / 2) {
        m_linkPaused = false;
        updateReading();
    }
    recountUnsent();
    if (!m_heldPushes.isEmpty())
        writeHeldPushes();
}

void IpcConnection::jsonrpc_answerTooLong()
{
    qWarning("IPC answer longer than %lld characters. disconnecting", qint64(JsonRPC::maximumAnswerLength));
    abortLink();
}

void IpcConnection::reader_evicted()
{
    qWarning("IPC peer's unfinished packet gives its room to another user's. disconnecting");
    abortLink();
}

void IpcConnection::abortLink()
{
    // What waits to be sent goes too: a socket that closes gracefully would keep it for a peer that never reads.
    // The loss of the link is reported as a disconnection.
    if (auto socket = qobject_cast<QAbstractSocket *>(m_device))
        socket->abort();
    else
        m_device->close();
}

void IpcConnection::setState(State state)
{
    if (m_state == state)
        return;
    m_state = state;
    Q_EMIT stateChanged();
}

void IpcConnection::socket_connected()
{
    const DeviceSignal scope(this);
    setState(Connected);
    if (scope.connectionAlive())
        Q_EMIT connected();
}

void IpcConnection::socket_disconnected()
{
    if (m_state == Unconnected)
        return;
    const DeviceSignal scope(this);
    m_errorString = m_device->errorString();
    if (!m_errorString.isEmpty() && m_error == NoLinkError)
        m_error = m_state == Connecting ? DeviceError : LinkLost;
    const State previous = m_state;
    // What it held goes with the link: the owner's other links need not wait for it.
    const qint64 owner = m_peerOwner;
    leaveUnsentPool();
    m_heldPushes.clear();
    // A batch under way has nobody to answer.
    m_jsonrpc->holdBatches(true);
    settleOwner(owner);
    setState(Unconnected);
    if (previous == Connected && scope.connectionAlive())
        Q_EMIT disconnected();
}

void IpcConnection::socket_error()
{
    socket_disconnected();
}

void IpcConnection::jsonrpc_outgoingRequestReady()
{
    if (m_state != Connected) {
        m_jsonrpc->dropAllOutgoing(Error(Error::NotConnected, QString()));
        return;
    }
    while (m_jsonrpc->hasPendingOutgoingRequest())
        writeJsonPacket(m_jsonrpc->serializeOutgoingRequest(nullptr), false);
}

void IpcConnection::jsonrpc_outgoingResponseReady(const QString &response)
{
    writeJsonPacket(response, true);
}

void IpcConnection::jsonrpc_outgoingResponseBytesReady(const QByteArray &response)
{
    writePacket(response, true);
}

void IpcConnection::reader_packetReady(const QByteArray &packet)
{
    const DeviceSignal scope(this);
    const PeerLogUser logUser(m_peerOwner);
    if (packet.isEmpty()) {
        qWarning("Invalid IPC packet. disconnecting");
        // Not close(): the loss of the link is reported as a disconnection.
        m_device->close();
        return;
    }
    // The text stays inside the packet: one packet may be 16 MiB, and a copy would count twice.
    const QByteArray body = QByteArray::fromRawData(packet.constData() + 1, packet.size() - 1);
    if (packet.at(0) & 1) {
        m_jsonrpc->incomingResponse(body);
        return;
    }
    const int calls = m_jsonrpc->incomingRequest(body);
    // The reader counted the packet as one call: a batch costs its items. While a batch is answered, the link's
    // next packets wait.
    if (scope.connectionAlive() && m_reader) {
        m_reader->chargeCalls(calls - 1);
        updateReading();
    }
}

} // namespace Velmor
