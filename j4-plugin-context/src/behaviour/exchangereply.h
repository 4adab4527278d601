#pragma once

#include <QJsonObject>
#include <QJsonValue>
#include <QString>

class ChunkServiceProxy;

// The request-reply convention of exchange chunks, shared by the exchange
// behaviours.
namespace exchange {

// The chunk as an object when its "exchange" text is the one given; an
// empty object with accepted false otherwise.
QJsonObject accept(const QJsonValue &chunk, const QString &exchangeValue, bool &accepted);

// The request's "body" as an object; anything else reads as empty.
QJsonObject body(const QJsonObject &request);

// Publishes the reply to the request, when a chunk service is attached: the
// "exchange" is the request's "reply-to" without its first nine characters,
// "properties" carry the request's "correlation-id" unchanged.
void reply(const ChunkServiceProxy &proxy, const QJsonObject &request, const QJsonValue &replyBody);

// Text of a value; anything but a JSON string reads as empty.
inline QString text(const QJsonValue &value)
{
    return value.isString() ? value.toString() : QString();
}

} // namespace exchange
