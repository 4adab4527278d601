#include "addactionrequestsbehaviour.h"

#include "constants.h"
#include "resourcemerge.h"

Q_LOGGING_CATEGORY(addActionRequestsBehavourLogging, "ch.orlaxe.vumo-service.context.addactionrequestsbehaviour")

AddActionRequestsBehaviour::AddActionRequestsBehaviour(ContextService &contextService)
    : m_contextService(contextService)
{
}

void AddActionRequestsBehaviour::onChunk(const QJsonValue &chunk)
{
    const resourcemerge::Target target{QStringLiteral("vumo-context-add-action-requests"),
                                       constants::structure::context::actionRequestsKeyName(), false,
                                       addActionRequestsBehavourLogging()};
    resourcemerge::onChunk(m_contextService, target, chunk);
}
