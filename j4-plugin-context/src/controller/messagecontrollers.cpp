#include "messagecontrollers.h"

#include "messageservice.h"
#include "structure/request/messageconsumption.h"

#include <QJsonDocument>

Q_LOGGING_CATEGORY(MessageControllerLogging, "ch.orlaxe.vumo-service.context.messagecontroller")
Q_LOGGING_CATEGORY(MessageEventControllerLogging, "ch.orlaxe.vumo-service.context.eventcontroller")

void MessageController::onNewRequest()
{
    qCDebug(MessageControllerLogging) << "Processing Message update request";
    const QJsonDocument document = QJsonDocument::fromJson(m_request->body());
    structure::request::MessageConsumption reader;
    if (document.isArray() && reader.parse(document)) {
        structure::content::MessageConsumption consumption;
        reader.fill(consumption);
        m_messageService.applyMessageConsumption(consumption);
    }
    answer(200, m_messageService.createMessageUpdate().toJson(), QStringLiteral("application/json"));
}

void MessageEventController::onNewRequest()
{
    if (m_messageService.hasMessages()) {
        qCDebug(MessageEventControllerLogging) << "There are outstanding messages. Immediately return.";
        onMessagesAvailable();
        return;
    }
    qCDebug(MessageEventControllerLogging) << "Wait for messages becoming available...";
    connect(&m_messageService, &MessageService::messagesAvailable, this, &MessageEventController::onMessagesAvailable);
}

void MessageEventController::onMessagesAvailable()
{
    qCDebug(MessageEventControllerLogging) << "Trying to disconnect...";
    disconnect(&m_messageService, &MessageService::messagesAvailable, this,
               &MessageEventController::onMessagesAvailable);
    qCDebug(MessageEventControllerLogging) << "Messages have become available. Returning long-polling.";
    answer(200, m_messageService.createMessageUpdate().toJson(), QStringLiteral("application/json"));
    deleteLater();
}
