#ifndef VELMOR_JSONRPC_H
#define VELMOR_JSONRPC_H

#include "velmorwire_global.h"

#include <QObject>
#include <QVariantList>

namespace Velmor {

class Error;
class JsonRPCCall;
class Request;

// The JSON-RPC 2.0 peer of one link. It never touches a transport: the link hands it every text it receives
// and fetches the texts to send when outgoingRequestReady() or outgoingResponseReady() tells it to.
class VELMORWIRE_EXPORT JsonRPC : public QObject
{
    Q_OBJECT

public:
    class Private;

    // A request text that is a batch of more items than this (or than setMaximumBatchItems gave) is answered with one
    // -32600 whose data says the bound, none of it invoked.
    static constexpr int maximumBatchItems = 1000;
    // The longest answer text, in characters, the engine composes for one request text. A batch of small calls can
    // ask for answers of megabytes each: past this, answerTooLong() is emitted in place of the answer.
    static constexpr qsizetype maximumAnswerLength = 16 * 1024 * 1024;

    explicit JsonRPC(QObject *parent = nullptr);
    ~JsonRPC() override;

    // The call is queued; connect to its finished() after this returns.
    Velmor::JsonRPCCall *call(const char *method, const QVariantList &params = QVariantList());
    void notify(const char *method, const QVariantList &params = QVariantList());
    // A notification's text, made once to be queued on many links with notifyText.
    static QString notificationText(const char *method, const QVariantList &params);
    void notifyText(const char *method, const QString &text);

    void useGrouping(bool grouping);
    void setErrorCodeOffset(quint16 offset);
    // The most values one received text may hold (Json::parse); a text over it is unreadable.
    void setValueBudget(qsizetype values);
    // A link whose batches cost the peer by their items bounds them lower; at most maximumBatchItems.
    void setMaximumBatchItems(int items);
    // Paced, a batch is answered one item at a time, each at a turn of the event loop of its own, so that a batch of
    // long answers neither keeps the thread from others' work nor holds every result at once; while held, no more
    // items are answered. batchProgress() follows each item and the end of a batch.
    void setBatchesPaced(bool paced);
    void holdBatches(bool hold);
    bool isAnsweringBatch() const;
    // What the answers of batches not yet complete hold, in bytes of their text.
    qint64 heldAnswerBytes() const;
    // Answers are handed over in UTF-8 by outgoingResponseBytesReady() in place of outgoingResponseReady(): a link
    // that writes bytes need not hold a long answer as text as well.
    void setAnswersAsBytes(bool bytes);

    bool hasPendingOutgoingRequest() const;
    // The next text to send; its calls wait for their responses under context (null: no context, and each
    // call gets the request manager's default deadline).
    QString serializeOutgoingRequest(Velmor::Request *context);

    bool incomingResponse(const QByteArray &data);
    // Every call of the context that the text does not answer fails with Error::InvalidResponse. Handed over (moved),
    // the bytes are freed before the text is parsed.
    bool incomingContextedResponse(QByteArray data, Velmor::Request *context);
    void dropOutgoing(Velmor::Request *context, const Velmor::Error &error);
    // Fails every written call still waiting; queued messages stay queued.
    void dropAllOutgoing(const Velmor::Error &error);

    // The handler's own methods answer incoming requests by name and parameter count.
    void setRequestHandler(QObject *handler);
    // The number of calls the text held: the items of a batch, else 1. A paced batch is answered later.
    int incomingRequest(const QByteArray &data);

Q_SIGNALS:
    void outgoingRequestReady();
    void outgoingResponseReady(const QString &response);
    void outgoingResponseBytesReady(const QByteArray &response);
    // The answers to one request text would be longer than maximumAnswerLength; none of them is sent.
    void answerTooLong();
    void batchProgress();

private:
    Q_DISABLE_COPY(JsonRPC)
    Private *d;
    friend class Private;
};

} // namespace Velmor

#endif // VELMOR_JSONRPC_H
