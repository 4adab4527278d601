#include "rpcupdatecontextbehaviour.h"

#include "chunkserviceproxy.h"
#include "constants.h"
#include "contextservice.h"
#include "exchangereply.h"

#include <QJsonDocument>

#include <logvalue.h>

Q_LOGGING_CATEGORY(rpcUpdateContextBehaviourLogging, "ch.orlaxe.vumo-service.context.rpcupdatecontextbehaviour")

RpcUpdateContextBehaviour::RpcUpdateContextBehaviour(ChunkServiceProxy &chunkServiceProxy,
                                                     ContextService &contextService)
    : m_chunkServiceProxy(chunkServiceProxy), m_contextService(contextService)
{
}

void RpcUpdateContextBehaviour::onChunk(const QJsonValue &chunk)
{
    bool accepted = false;
    const QJsonObject request = exchange::accept(chunk, QStringLiteral("vumo-context-rpc-update"), accepted);
    if (!accepted)
        return;
    QJsonObject body = exchange::body(request);
    const QString idKey = constants::structure::context::idKeyName();
    const QString id = exchange::text(body.value(idKey));
    body.remove(idKey);
    if (id.isEmpty()) {
        qCWarning(rpcUpdateContextBehaviourLogging) << "Update context with empty _id ignored.";
        qCDebug(rpcUpdateContextBehaviourLogging).noquote() << logvalue::masked(exchange::body(request));
        // The requester still waits for its correlation id: answer, changing nothing.
        exchange::reply(m_chunkServiceProxy, request, body);
        return;
    }
    const bool everyContext = id == QLatin1String("*");
    // The device plug-in's card goes to every context, later ones included.
    if (everyContext && body.contains(QLatin1String("currentCardContent")))
        m_contextService.setCardInReader(body.value(QLatin1String("currentCardContent")));
    const QList<QString> targets = everyContext ? m_contextService.getContextKeys() : QList<QString>{id};
    for (const QString &target : targets)
        m_contextService.updateContext(target, body);
    exchange::reply(m_chunkServiceProxy, request, body);
}
