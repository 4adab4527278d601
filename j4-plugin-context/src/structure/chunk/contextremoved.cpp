#include "contextremoved.h"

#include "constants.h"

Q_LOGGING_CATEGORY(ContextRemovedLogging, "ch.orlaxe.vumo.api.chunk.structure.contextremoved")

namespace structure {
namespace chunk {

namespace keys = constants::structure::chunk;

ContextRemoved::ContextRemoved()
    : ContextIdExchange(keys::contextremoved::exchangeValue(), keys::contextremoved::contextIdKeyName())
{
}

QJsonValue ContextRemoved::create(const QString &contextId)
{
    return ContextIdExchange::create(keys::contextremoved::exchangeValue(), keys::contextremoved::contextIdKeyName(), contextId);
}

} // namespace chunk
} // namespace structure
