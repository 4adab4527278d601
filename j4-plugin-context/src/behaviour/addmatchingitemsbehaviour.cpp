#include "addmatchingitemsbehaviour.h"

#include "constants.h"
#include "resourcemerge.h"

Q_LOGGING_CATEGORY(addMatchingItemsBehavourLogging, "ch.orlaxe.vumo-service.context.addmatchingitemsbehaviour")

AddMatchingItemsBehaviour::AddMatchingItemsBehaviour(ContextService &contextService)
    : m_contextService(contextService)
{
}

void AddMatchingItemsBehaviour::onChunk(const QJsonValue &chunk)
{
    namespace keys = constants::structure::chunk::addmatchingitems;
    const resourcemerge::Target target{keys::exchangeValue(), keys::matchingItemsKeyName(), true,
                                       addMatchingItemsBehavourLogging()};
    resourcemerge::onChunk(m_contextService, target, chunk);
}
