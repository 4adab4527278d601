#include "rpcdeletecontextbehaviour.h"

#include "chunkserviceproxy.h"
#include "constants.h"
#include "contextservice.h"
#include "exchangereply.h"

Q_LOGGING_CATEGORY(rpcDeleteContextBehaviourLogging, "ch.orlaxe.vumo-service.context.rpcdeletecontextbehaviour")

RpcDeleteContextBehaviour::RpcDeleteContextBehaviour(ChunkServiceProxy &chunkServiceProxy,
                                                     ContextService &contextService)
    : m_chunkServiceProxy(chunkServiceProxy), m_contextService(contextService)
{
}

void RpcDeleteContextBehaviour::onChunk(const QJsonValue &chunk)
{
    bool accepted = false;
    const QJsonObject request = exchange::accept(chunk, QStringLiteral("vumo-context-rpc-delete"), accepted);
    if (!accepted)
        return;
    const QString contextKey = constants::structure::chunk::getfile::contextIdKeyName();
    const QString id = exchange::text(exchange::body(request).value(contextKey));
    m_contextService.deleteContext(id);
    exchange::reply(m_chunkServiceProxy, request, QJsonObject{{contextKey, id}});
}
