#include "removeattachmentsbehaviour.h"

#include "constants.h"
#include "contextservice.h"
#include "exchangereply.h"

#include <QJsonArray>

Q_LOGGING_CATEGORY(removeAttachmentsBehaviourLogging, "ch.orlaxe.vumo-service.context.removeattachmentsbehaviour")

RemoveAttachmentsBehaviour::RemoveAttachmentsBehaviour(ContextService &contextService)
    : m_contextService(contextService)
{
}

void RemoveAttachmentsBehaviour::onChunk(const QJsonValue &chunk)
{
    bool accepted = false;
    const QJsonObject request = exchange::accept(chunk, QStringLiteral("vumo-context-attachments-remove"), accepted);
    if (!accepted)
        return;
    const QJsonObject body = exchange::body(request);
    const QString id = exchange::text(body.value(QStringLiteral("context")));
    for (const QJsonValue &name : body.value(QStringLiteral("attachments")).toArray())
        m_contextService.removeFile(id, exchange::text(name));
}
