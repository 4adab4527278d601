#include "contextremoved.h"

#include "constants.h"

Q_LOGGING_CATEGORY(ContextRemovedLogging, "ch.orlaxe.vumo.api.chunk.structure.contextremoved")

namespace structure {
namespace chunk {

namespace keys = constants::structure::chunk;

QJsonValue ContextRemoved::create(const QString &contextId)
{
    QJsonObject data;
    data.insert(keys::contextremoved::contextIdKeyName(), contextId);
    QJsonObject chunk;
    chunk.insert(keys::exchangeKeyName(), keys::contextremoved::exchangeValue());
    chunk.insert(keys::dataName(), data);
    return chunk;
}

bool ContextRemoved::parse(const QJsonValue &chunk)
{
    if (!chunk.isObject())
        return false;
    const QJsonObject object = chunk.toObject();
    const QJsonValue exchange = object.value(keys::exchangeKeyName());
    if (!exchange.isString() || exchange.toString() != keys::contextremoved::exchangeValue())
        return false;
    const QJsonValue data = object.value(keys::dataName());
    if (!data.isObject())
        return false;
    m_data = data.toObject();
    return true;
}

bool ContextRemoved::find(QString &contextId) const
{
    const QJsonValue id = m_data.value(keys::contextremoved::contextIdKeyName());
    if (!id.isString())
        return false;
    contextId = id.toString();
    return true;
}

} // namespace chunk
} // namespace structure
