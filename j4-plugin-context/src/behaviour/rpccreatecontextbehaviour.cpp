#include "rpccreatecontextbehaviour.h"

#include "chunkserviceproxy.h"
#include "constants.h"
#include "contextservice.h"
#include "exchangereply.h"

Q_LOGGING_CATEGORY(rpcCreateContextBehaviourLogging, "ch.orlaxe.vumo-service.context.rpccreatecontextbehaviour")

RpcCreateContextBehaviour::RpcCreateContextBehaviour(ChunkServiceProxy &chunkServiceProxy,
                                                     ContextService &contextService)
    : m_chunkServiceProxy(chunkServiceProxy), m_contextService(contextService)
{
}

void RpcCreateContextBehaviour::onChunk(const QJsonValue &chunk)
{
    bool accepted = false;
    const QJsonObject request = exchange::accept(chunk, QStringLiteral("vumo-context-rpc-create"), accepted);
    if (!accepted)
        return;
    QJsonObject context = exchange::body(request);
    const QString id = m_contextService.createContext();
    // The store decides the id; one the requester sent is overwritten. When
    // no further context may be held, the reply carries none.
    context.remove(constants::structure::context::idKeyName());
    if (!id.isEmpty()) {
        context.insert(constants::structure::context::idKeyName(), id);
        m_contextService.setContext(id, context);
        context = m_contextService.getContext(id).toObject();
    }
    exchange::reply(m_chunkServiceProxy, request, context);
}
