/*
 * Holds one answer to an incoming request: a result, an error object, or an outcome still to come
 * from a Deferred or a Request. While waiting, the first callback, errback or finish fixes the
 * outcome and emits ready(). stringify composes the answer object with its id. freeze keeps a
 * complete result as UTF-8 text and drops the values, and release frees that text.
 */
#include "jsonrpccallresponse.h"

#include "json.h"
#include "request.h"

#include <QVariantMap>

namespace Velmor {

JsonRPCCallResponse::JsonRPCCallResponse(const QVariant &result)
    : failed(false)
    , waiting(false)
    , result(result)
{ }

JsonRPCCallResponse::JsonRPCCallResponse(const JsonRPCError &error)
    : failed(true)
    , waiting(false)
    , error(error)
{ }

JsonRPCCallResponse::JsonRPCCallResponse(const Deferred &deferred)
    : failed(false)
    , waiting(true)
    , deferred(deferred)
{
    this->deferred.addCallback(this, "1resultReady(QVariant)");
    this->deferred.addErrback(this, "1errorReady(Error)");
}

JsonRPCCallResponse::JsonRPCCallResponse(const Request *request)
    : failed(false)
    , waiting(true)
{
    connect(request, &Request::finished, this, &JsonRPCCallResponse::requestFinished);
}

JsonRPCCallResponse::~JsonRPCCallResponse() = default;

QString JsonRPCCallResponse::stringify() const
{
    // A frozen answer is rebuilt from its kept bytes, not from the result, which freeze has
    // cleared.
    if (!frozen.isEmpty())
        return QString::fromUtf8(frozen);
    // A map, not a hash: the same answer must always be the same bytes.
    QVariantMap answer;
    answer.insert(QStringLiteral("jsonrpc"), QStringLiteral("2.0"));
    answer.insert(QStringLiteral("id"), id);
    if (failed)
        answer.insert(QStringLiteral("error"), error.toVariant());
    else
        answer.insert(QStringLiteral("result"), result);
    return Json::stringify(answer);
}

void JsonRPCCallResponse::freeze()
{
    // Only a complete result answer is frozen, and only once. Errors and answers still waiting
    // keep their values.
    if (failed || waiting || !frozen.isEmpty())
        return;
    frozen = stringify().toUtf8();
    result = QVariant();
}

void JsonRPCCallResponse::release()
{
    frozen = QByteArray();
}

void JsonRPCCallResponse::lowerErrorCode(quint16 offset)
{
    // For example, -32500 with offset 100 gives -32600. The arithmetic wraps at 16 bits instead of
    // overflowing.
    if (failed)
        error.code = qint16(quint16(quint16(error.code) - offset));
}

// A Deferred may be fired twice; only its first outcome answers the request.
void JsonRPCCallResponse::resultReady(const QVariant &value)
{
    if (!waiting)
        return;
    waiting = false;
    result = value;
    Q_EMIT ready();
}

void JsonRPCCallResponse::errorReady(const Error &value)
{
    if (!waiting)
        return;
    waiting = false;
    failed = true;
    error = JsonRPCError(value);
    Q_EMIT ready();
}

void JsonRPCCallResponse::requestFinished()
{
    const auto request = qobject_cast<const Request *>(sender());
    // Only the first finish counts. A successful request leaves the result empty, so the answer
    // carries a null result.
    if (!waiting || !request)
        return;
    waiting = false;
    if (!request->error().isSuccess()) {
        failed = true;
        error = JsonRPCError(request->error());
    }
    Q_EMIT ready();
}

} // namespace Velmor
