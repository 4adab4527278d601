#include "exchangereply.h"

#include "chunkservice.h"
#include "chunkserviceproxy.h"
#include "constants.h"

namespace exchange {

namespace keys = constants::structure::chunk;

QJsonObject accept(const QJsonValue &chunk, const QString &exchangeValue, bool &accepted)
{
    const QJsonObject object = chunk.toObject();
    accepted = text(object.value(keys::exchangeKeyName())) == exchangeValue;
    return accepted ? object : QJsonObject();
}

QJsonObject body(const QJsonObject &request)
{
    return request.value(keys::bodyKeyName()).toObject();
}

void reply(const ChunkServiceProxy &proxy, const QJsonObject &request, const QJsonValue &replyBody)
{
    ChunkService *chunkService = proxy.getChunkService();
    if (!chunkService)
        return;
    // The reply-to names a queue; the exchange is what follows its fixed
    // nine-character prefix.
    constexpr int replyToPrefixLength = 9;
    const QJsonObject properties = request.value(keys::getfile::propertiesKeyName()).toObject();
    const QString replyTo = text(properties.value(keys::getfile::replyToKeyName()));

    QJsonObject replyProperties;
    if (properties.contains(keys::getfile::correlationIdKeyName()))
        replyProperties.insert(keys::getfile::correlationIdKeyName(),
                               properties.value(keys::getfile::correlationIdKeyName()));

    QJsonObject chunk;
    chunk.insert(keys::exchangeKeyName(), replyTo.mid(replyToPrefixLength));
    chunk.insert(keys::getfile::propertiesKeyName(), replyProperties);
    chunk.insert(keys::bodyKeyName(), replyBody);
    chunkService->notifyUpdated(chunk);
}

} // namespace exchange
