#include "newcontextbehaviour.h"

#include "constants.h"
#include "contextservice.h"
#include "structure/chunk/newcontext.h"

#include <QJsonDocument>

#include <logvalue.h>

Q_LOGGING_CATEGORY(NewContextBehaviourLogging, "ch.orlaxe.vumo-service.context.newcontextbehaviour")

NewContextBehaviour::NewContextBehaviour(ContextService &contextService) : m_contextService(contextService) {}

void NewContextBehaviour::onChunk(const QJsonValue &chunk)
{
    structure::chunk::NewContext reader;
    QJsonObject context;
    if (!reader.parse(chunk) || !reader.find(context))
        return;
    qCDebug(NewContextBehaviourLogging).noquote() << "Received new context chunk: " + logvalue::masked(chunk);
    const QString id = m_contextService.createContext();
    if (id.isEmpty())
        return;
    context.insert(constants::structure::context::idKeyName(), id);
    m_contextService.setContext(id, context);
}
