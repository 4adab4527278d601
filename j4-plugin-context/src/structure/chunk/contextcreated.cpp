#include "contextcreated.h"

#include "constants.h"

Q_LOGGING_CATEGORY(ContextCreatedLogging, "ch.orlaxe.vumo.api.chunk.structure.contextcreated")

namespace structure {
namespace chunk {

namespace keys = constants::structure::chunk;

QJsonValue ContextCreated::create(const QString &contextId)
{
    QJsonObject data;
    data.insert(keys::contextcreated::contextIdKeyName(), contextId);
    QJsonObject chunk;
    chunk.insert(keys::exchangeKeyName(), keys::contextcreated::exchangeValue());
    chunk.insert(keys::dataName(), data);
    return chunk;
}

bool ContextCreated::parse(const QJsonValue &chunk)
{
    if (!chunk.isObject())
        return false;
    const QJsonObject object = chunk.toObject();
    const QJsonValue exchange = object.value(keys::exchangeKeyName());
    if (!exchange.isString() || exchange.toString() != keys::contextcreated::exchangeValue())
        return false;
    const QJsonValue data = object.value(keys::dataName());
    if (!data.isObject())
        return false;
    m_data = data.toObject();
    return true;
}

bool ContextCreated::find(QString &contextId) const
{
    const QJsonValue id = m_data.value(keys::contextcreated::contextIdKeyName());
    if (!id.isString())
        return false;
    contextId = id.toString();
    return true;
}

} // namespace chunk
} // namespace structure
