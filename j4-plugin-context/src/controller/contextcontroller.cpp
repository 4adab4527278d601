#include "contextcontroller.h"

#include "contextservice.h"

#include <QJsonDocument>
#include <QJsonObject>

#include <logvalue.h>

#include <stdexcept>

Q_LOGGING_CATEGORY(contextControllerLogging, "ch.orlaxe.vumo-service.context.controller")

using Method = http::server::Request::HttpMethod;

void ContextController::onNewRequest()
{
    if (m_id.isEmpty())
        throw std::runtime_error("Context id required.");

    switch (m_method) {
    case Method::HTTP_DELETE:
        if (m_contextService.getContext(m_id).isNull()) {
            answer(404, "Context not found.");
            return;
        }
        qCDebug(contextControllerLogging).noquote() << "Deleting context" << logvalue::text(m_id, 256) << ".";
        m_contextService.deleteContext(m_id);
        answer(204);
        return;
    case Method::HTTP_PUT: {
        qCDebug(contextControllerLogging).noquote() << "Setting context" << logvalue::text(m_id, 256) << ".";
        QJsonDocument document = QJsonDocument::fromJson(m_request->body());
        const bool existed = !m_contextService.getContext(m_id).isNull();
        if (!existed && m_contextService.isFull()) {
            answer(503, "Too many contexts.", QStringLiteral("text/plain"));
            return;
        }
        const QJsonValue result = m_contextService.updateContext(m_id, document.object());
        if (result.isObject())
            document = QJsonDocument(result.toObject());
        answer(existed ? 200 : 201, document.toJson(), QStringLiteral("application/json"));
        return;
    }
    case Method::HTTP_GET: {
        qCDebug(contextControllerLogging).noquote() << "Accessing context" << logvalue::text(m_id, 256) << ".";
        const QByteArray context = m_contextService.getContextText(m_id);
        if (context.isNull()) {
            answer(404);
            return;
        }
        answer(200, context, QStringLiteral("application/json"));
        return;
    }
    default:
        return;
    }
}
