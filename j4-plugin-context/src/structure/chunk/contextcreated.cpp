#include "contextcreated.h"

#include "constants.h"

Q_LOGGING_CATEGORY(ContextCreatedLogging, "ch.orlaxe.vumo.api.chunk.structure.contextcreated")

namespace structure {
namespace chunk {

namespace keys = constants::structure::chunk;

ContextCreated::ContextCreated()
    : ContextIdExchange(keys::contextcreated::exchangeValue(), keys::contextcreated::contextIdKeyName())
{
}

QJsonValue ContextCreated::create(const QString &contextId)
{
    return ContextIdExchange::create(keys::contextcreated::exchangeValue(), keys::contextcreated::contextIdKeyName(), contextId);
}

} // namespace chunk
} // namespace structure
