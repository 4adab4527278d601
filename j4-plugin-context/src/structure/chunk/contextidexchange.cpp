#include "contextidexchange.h"

#include "constants.h"

namespace structure {
namespace chunk {

namespace keys = constants::structure::chunk;

ContextIdExchange::ContextIdExchange(QString exchange, QString idKey)
    : m_exchange(std::move(exchange))
    , m_idKey(std::move(idKey))
{
}

QJsonValue ContextIdExchange::create(const QString &exchange, const QString &idKey, const QString &contextId)
{
    QJsonObject data;
    data.insert(idKey, contextId);
    QJsonObject chunk;
    chunk.insert(keys::exchangeKeyName(), exchange);
    chunk.insert(keys::dataName(), data);
    return chunk;
}

bool ContextIdExchange::parse(const QJsonValue &chunk)
{
    if (!chunk.isObject())
        return false;
    const QJsonObject object = chunk.toObject();
    const QJsonValue exchange = object.value(keys::exchangeKeyName());
    if (!exchange.isString() || exchange.toString() != m_exchange)
        return false;
    const QJsonValue data = object.value(keys::dataName());
    if (!data.isObject())
        return false;
    m_data = data.toObject();
    return true;
}

bool ContextIdExchange::find(QString &contextId) const
{
    const QJsonValue id = m_data.value(m_idKey);
    if (!id.isString())
        return false;
    contextId = id.toString();
    return true;
}

} // namespace chunk
} // namespace structure
