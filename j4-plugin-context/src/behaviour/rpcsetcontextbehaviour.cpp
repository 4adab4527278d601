#include "rpcsetcontextbehaviour.h"

#include "chunkserviceproxy.h"
#include "constants.h"
#include "contextservice.h"
#include "exchangereply.h"

#include <QJsonDocument>

#include <logvalue.h>

Q_LOGGING_CATEGORY(rpcSetContextBehaviourLogging, "ch.orlaxe.vumo-service.context.rpcsetcontextbehaviour")

RpcSetContextBehaviour::RpcSetContextBehaviour(ChunkServiceProxy &chunkServiceProxy, ContextService &contextService)
    : m_chunkServiceProxy(chunkServiceProxy), m_contextService(contextService)
{
}

void RpcSetContextBehaviour::onChunk(const QJsonValue &chunk)
{
    bool accepted = false;
    const QJsonObject request = exchange::accept(chunk, QStringLiteral("vumo-context-rpc-set"), accepted);
    if (!accepted)
        return;
    QJsonObject body = exchange::body(request);
    const QString idKey = constants::structure::context::idKeyName();
    const QString id = exchange::text(body.value(idKey));
    body.remove(idKey);
    if (id.isEmpty()) {
        qCWarning(rpcSetContextBehaviourLogging) << "Set context with empty _id ignored.";
        qCDebug(rpcSetContextBehaviourLogging).noquote() << logvalue::masked(exchange::body(request));
        // The requester still waits for its correlation id: answer, changing nothing.
        exchange::reply(m_chunkServiceProxy, request, body);
        return;
    }
    m_contextService.setContext(id, body);
    exchange::reply(m_chunkServiceProxy, request, body);
}
