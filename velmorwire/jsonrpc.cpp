/*
 * Queues outgoing JSON-RPC calls and notifications, writes them out as one text, and matches the
 * responses that come back to the calls still waiting. call(), notify() and notifyText() append to
 * the queue and start a zero-interval timer whose timeout emits outgoingRequestReady(). The link
 * then takes the queue through takeOutgoingText, which deletes notifications and files each call
 * in pending, under its Request context (or null), and in places. A response text is parsed, each
 * item is checked strictly, and it is matched by its number within the same context's table.
 * Dropping a context, the context finishing, or a call being destroyed takes calls out of both
 * tables.
 */
#include "jsonrpc.h"
#include "jsonrpc_p.h"

#include "error.h"
#include "json.h"
#include "jsonrpccall.h"
#include "jsonrpccallresponse.h"
#include "requestmanager.h"
#include "wirevalue_p.h"

#include <QDebug>
#include <QPointer>

#include <utility>

namespace Velmor {

// Calls written without a context wait this long for their response.
static const quint16 defaultCallTimeout = 30;

// Qt 6 no longer stops UTF-8 decoding at a NUL byte; peers have always ended their text there.
QString jsonRpcText(const QByteArray &data)
{
    // indexOf gives -1 when there is no NUL, and the whole array is then decoded; "ab\0cd" decodes
    // as "ab".
    const qsizetype end = data.indexOf('\0');
    return QString::fromUtf8(QByteArrayView(data.constData(), end < 0 ? data.size() : end));
}

CallId CallId::fromVariant(const QVariant &value)
{
    CallId id;
    id.value = value;
    // An absent id (an invalid QVariant) and JSON null are accepted here. Bools, lists and maps
    // fall to the default and stay invalid.
    switch (value.typeId()) {
    case QMetaType::UnknownType:
    case QMetaType::Nullptr:
    case QMetaType::Int:
    case QMetaType::UInt:
    case QMetaType::LongLong:
    case QMetaType::ULongLong:
    case QMetaType::Double:
    case QMetaType::QString:
        id.valid = true;
        break;
    default:
        break;
    }
    return id;
}

bool CallId::toNumber(quint32 *number) const
{
    Internal::WholeNumber whole;
    quint32 candidate = 0;
    // Both the whole-number reading and the conversion to quint32 must succeed. 0 is refused
    // because notifications carry id 0, and call() never hands it out.
    if (!Internal::readWholeNumber(value, Internal::WholeNumberRule::CallId, &whole) || !whole.to(&candidate)
        || candidate == 0)
        return false;
    *number = candidate;
    return true;
}

JsonRPC::Private::Private(JsonRPC *q)
    : QObject(q)
    , q(q)
    , grouping(true)
    , errorCodeOffset(0)
    , valueBudget(Json::DefaultValueBudget)
    , batchItems(maximumBatchItems)
    , lastId(0)
{
    // One pending zero-interval timeout gathers every call queued in the same pass of the event
    // loop into a single outgoingRequestReady().
    groupingTimer.setSingleShot(true);
    groupingTimer.setInterval(0);
    connect(&groupingTimer, &QTimer::timeout, q, &JsonRPC::outgoingRequestReady);
    batchTimer.setSingleShot(true);
    batchTimer.setInterval(0);
    connect(&batchTimer, &QTimer::timeout, this, &Private::answerNextBatchItem);
}

// Queued messages were never written, so nobody waits for them; written calls belong to their holders.
JsonRPC::Private::~Private()
{
    qDeleteAll(outgoing);
    for (const BatchRun &run : std::as_const(batchRuns))
        qDeleteAll(run.answers);
}

JsonRPC::JsonRPC(QObject *parent)
    : QObject(parent)
    , d(new Private(this))
{ }

JsonRPC::~JsonRPC()
{
    delete d;
}

JsonRPCCall *JsonRPC::call(const char *method, const QVariantList &params)
{
    // Ids run from 1 to 0xffffffff and then wrap to 1, so 0 stays free for notifications. After a
    // wrap, a new call may reuse the id of an old call that is still pending.
    d->lastId = d->lastId == 0xffffffffu ? 1 : d->lastId + 1;
    auto call = new JsonRPCCall(d->lastId, method, params);
    d->outgoing.append(call);
    // The timer is started only when idle, so all messages queued before it fires are reported by
    // the same timeout.
    if (!d->groupingTimer.isActive())
        d->groupingTimer.start();
    return call;
}

void JsonRPC::notify(const char *method, const QVariantList &params)
{
    d->outgoing.append(new JsonRPCCall(0, method, params));
    if (!d->groupingTimer.isActive())
        d->groupingTimer.start();
}

QString JsonRPC::notificationText(const char *method, const QVariantList &params)
{
    return JsonRPCCall(0, method, params).stringify();
}

void JsonRPC::notifyText(const char *method, const QString &text)
{
    auto *call = new JsonRPCCall(0, method, QVariantList());
    call->setText(text);
    d->outgoing.append(call);
    if (!d->groupingTimer.isActive())
        d->groupingTimer.start();
}

void JsonRPC::useGrouping(bool grouping)
{
    d->grouping = grouping;
}

void JsonRPC::setErrorCodeOffset(quint16 offset)
{
    d->errorCodeOffset = offset;
}

void JsonRPC::setValueBudget(qsizetype values)
{
    d->valueBudget = values;
}

void JsonRPC::setMaximumBatchItems(int items)
{
    // Out-of-range values are clamped: 0 becomes 1, and 5000 becomes maximumBatchItems.
    d->batchItems = qBound(1, items, int(maximumBatchItems));
}

void JsonRPC::setBatchesPaced(bool paced)
{
    d->batchesPaced = paced;
}

void JsonRPC::setAnswersAsBytes(bool bytes)
{
    d->answersAsBytes = bytes;
}

void JsonRPC::holdBatches(bool hold)
{
    d->batchesHeld = hold;
    // Releasing the hold schedules the next item of a paced batch straight away.
    if (!hold)
        d->scheduleBatchItem();
}

bool JsonRPC::isAnsweringBatch() const
{
    return !d->batchRuns.isEmpty();
}

qint64 JsonRPC::heldAnswerBytes() const
{
    qint64 bytes = 0;
    for (const Private::BatchRun &run : std::as_const(d->batchRuns))
        bytes += run.bytes;
    return bytes;
}

bool JsonRPC::hasPendingOutgoingRequest() const
{
    return !d->outgoing.isEmpty();
}

QString JsonRPC::serializeOutgoingRequest(Request *context)
{
    return d->takeOutgoingText(context);
}

QString JsonRPC::Private::takeOutgoingText(Request *context)
{
    QStringList texts;
    QHash<quint32, JsonRPCCall *> batch;
    // Without grouping, only the first queued message is taken per call. The rest wait for a later
    // serializeOutgoingRequest.
    while (!outgoing.isEmpty()) {
        JsonRPCCall *call = outgoing.takeFirst();
        texts.append(call->stringify());
        // Nothing waits for a notification's answer, so it is freed once its text is made.
        if (call->isNotification()) {
            delete call;
        } else {
            // Connected before filing, so that callDestroyed can remove a call destroyed before
            // its response from both places and pending.
            connect(call, &QObject::destroyed, this, &Private::callDestroyed);
            places.insert(call, Place { context, call->id() });
            // A context call is tied to its Request. Without a context, the request manager
            // imposes the default deadline instead.
            if (context)
                call->setParentRequest(context);
            else
                RequestManager::instance()->insert(call, defaultCallTimeout);
            batch.insert(call->id(), call);
        }
        if (!grouping)
            break;
    }

    if (!batch.isEmpty()) {
        if (context) {
            connect(context, &Request::finished, this, &Private::parentRequestFinished, Qt::UniqueConnection);
            // The context's calls from this text become its table. Its finished() drops them, and
            // UniqueConnection keeps a second text from connecting it twice.
            pending.insert(context, batch);
        } else {
            // Calls without a context are merged into one shared table across texts, so responses
            // to earlier texts still find theirs.
            QHash<quint32, JsonRPCCall *> &calls = pending[nullptr];
            for (auto it = batch.cbegin(); it != batch.cend(); ++it)
                calls.insert(it.key(), it.value());
        }
    }

    // Two or more messages are joined into a JSON array. A single one is sent bare, and an empty
    // queue gives an empty string.
    if (texts.size() > 1)
        return QLatin1Char('[') + texts.join(QLatin1Char(',')) + QLatin1Char(']');
    return texts.value(0);
}

bool JsonRPC::incomingResponse(const QByteArray &data)
{
    if (data.isEmpty())
        return true;
    // Bytes for the null context are only read while calls without a context wait for answers.
    if (!d->pending.contains(nullptr)) {
        qDebug("json-rpc data received while nothing expected. ignoring..");
        return false;
    }
    return d->readResponses(data, nullptr);
}

bool JsonRPC::incomingContextedResponse(QByteArray data, Request *context)
{
    const bool expected = d->pending.contains(context);
    // An empty text is fine when nothing waits. Otherwise it goes on to fail parsing, so every
    // waiting call of the context is aborted below.
    if (data.isEmpty()) {
        if (!expected)
            return true;
        qDebug("empty json-rpc response received while data expected");
    } else if (!expected) {
        qDebug("json-rpc data received while nothing expected. ignoring..");
        return false;
    }
    // Reading runs the calls' finished() handlers, which may destroy the engine. Calls the text
    // left unanswered are failed only if it still exists.
    QPointer<JsonRPC> self(this);
    const bool matched = d->readResponses(std::move(data), context);
    if (self)
        dropOutgoing(context, Error(Error::InvalidResponse, QStringLiteral("No valid JSON-RPC response received")));
    return matched;
}

bool JsonRPC::Private::readResponses(QByteArray data, Request *context)
{
    QString text = jsonRpcText(data);
    // Where this was the bytes' last holder, a large answer is not kept as UTF-8 beside its text and the values
    // read from it, only the short quote of the bytes a failure logs; the text goes as soon as it is read.
    const QString quoted = peerText(data);
    data = QByteArray();
    QVariant value = Json::parse(text, valueBudget);
    const bool isList = value.typeId() == QMetaType::QVariantList;
    // Only an object or a non-empty array is accepted. "[]", a bare number, or unreadable text is
    // logged with the short quote and rejected.
    if ((!isList && value.typeId() != QMetaType::QVariantMap) || (isList && value.toList().isEmpty())) {
        qDebug("Failed to parse json data: %s", qPrintable(quoted));
        return false;
    }
    text = QString();

    // A single object is handled as a one-item list, so both shapes share the loop below.
    QVariantList items = isList ? value.toList() : QVariantList { value };
    value.clear();
    // A call's finished() handler may destroy the engine while the items are read.
    QPointer<Private> self(this);
    bool matched = false;
    // The result is true when at least one item matched a waiting call, even if others were
    // invalid.
    for (QVariant &held : items) {
        // Each item is let go once read, so a call that drops its result frees its part of a large answer.
        const QVariant item = std::exchange(held, QVariant());
        if (readResponseItem(item, context))
            matched = true;
        else if (self)
            qDebug("Invalid or unexpected json-rpc response");
        if (!self)
            break;
    }
    return matched;
}

bool JsonRPC::Private::readResponseItem(const QVariant &item, Request *context)
{
    const QVariantMap map = item.typeId() == QMetaType::QVariantMap ? item.toMap() : QVariantMap();
    if (map.isEmpty())
        return false;

    CallId id;
    bool hasVersion = false;
    bool hasResult = false;
    bool hasError = false;
    QVariant result;
    JsonRPCError error;
    // Any member other than id, jsonrpc, result and error rejects the item.
    // {"jsonrpc":"2.0","id":3,"result":1} passes.
    for (auto it = map.cbegin(); it != map.cend(); ++it) {
        if (it.key() == QLatin1String("id")) {
            id = CallId::fromVariant(it.value());
            if (!id.valid)
                return false;
        } else if (it.key() == QLatin1String("jsonrpc")) {
            if (it.value().toString() != QLatin1String("2.0"))
                return false;
            hasVersion = true;
        } else if (it.key() == QLatin1String("result")) {
            result = it.value();
            hasResult = true;
        } else if (it.key() == QLatin1String("error")) {
            if (!error.fromVariant(it.value()))
                return false;
            hasError = true;
        } else {
            return false;
        }
    }
    // Exactly one of result and error must be present, along with the version and a valid id. A
    // missing id leaves id.valid false.
    if (hasResult == hasError || !hasVersion || !id.valid)
        return false;

    quint32 number = 0;
    auto entry = pending.find(context);
    // Only the context the text came for is searched. A response cannot answer another context's
    // call with the same number.
    if (entry == pending.end() || !id.toNumber(&number))
        return false;
    // take() removes the call, so a second response with the same id finds nothing and is
    // rejected.
    JsonRPCCall *call = entry->take(number);
    if (!call)
        return false;
    places.remove(call);

    if (hasResult) {
        call->setResult(result);
    } else {
        // The link's offset is added in 16-bit arithmetic. For example, -32600 with offset 100
        // becomes -32500, which JsonRPCCallResponse::lowerErrorCode reverses.
        error.code = qint16(quint16(quint16(error.code) + errorCodeOffset));
        call->setRpcError(error);
    }
    return true;
}

void JsonRPC::dropOutgoing(Request *context, const Error &error)
{
    // The table is taken out before any abort, so handlers that run during the aborts never see
    // these calls as pending.
    const QHash<quint32, JsonRPCCall *> calls = d->pending.take(context);
    for (JsonRPCCall *call : calls)
        d->places.remove(call);
    d->abortCalls(calls.values(), error);
}

void JsonRPC::dropAllOutgoing(const Error &error)
{
    // Every context's calls are collected, the null context's included. The tables themselves are
    // not emptied here.
    QList<JsonRPCCall *> calls;
    for (const auto &entry : std::as_const(d->pending))
        calls += entry.values();
    d->abortCalls(calls, error);
}

// Each abort runs the call's finished() handlers, which may destroy other calls or the engine itself.
void JsonRPC::Private::abortCalls(const QList<JsonRPCCall *> &calls, const Error &error)
{
    // The guards let an abort whose handler destroys another call in the list skip that call
    // instead of touching freed memory.
    QList<QPointer<JsonRPCCall>> guarded;
    guarded.reserve(calls.size());
    for (JsonRPCCall *call : calls)
        guarded.append(call);
    for (const QPointer<JsonRPCCall> &call : std::as_const(guarded)) {
        if (call)
            call->abort(error);
    }
}

void JsonRPC::Private::parentRequestFinished()
{
    auto context = qobject_cast<Request *>(sender());
    // A context with no calls still waiting is ignored. Otherwise its own error becomes the error
    // of each call it held.
    if (!context || !pending.contains(context))
        return;
    q->dropOutgoing(context, context->error());
}

void JsonRPC::Private::callDestroyed(QObject *call)
{
    const auto place = places.find(call);
    if (place == places.end())
        return;
    const Place where = *place;
    places.erase(place);

    auto entry = pending.find(where.context);
    if (entry == pending.end())
        return;
    // A later call may have taken the same id after the ids wrapped around.
    // The call is half destroyed: compare addresses only.
    if (static_cast<const void *>(entry->value(where.id)) == static_cast<const void *>(call))
        entry->remove(where.id);
    // An emptied table of a real context is erased. The null context's table stays even when
    // empty, so incomingResponse keeps accepting bytes.
    if (where.context && entry->isEmpty())
        pending.erase(entry);
}

} // namespace Velmor
