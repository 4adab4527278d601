#include "addmessagesbehaviour.h"

#include "messageservice.h"
#include "structure/chunk/addmessage.h"

Q_LOGGING_CATEGORY(addMessagesBehaviourLogging, "ch.orlaxe.vumo-service.context.addmessagesbehaviour")

AddMessagesBehaviour::AddMessagesBehaviour(MessageService &messageService) : m_messageService(messageService)
{
    qCDebug(addMessagesBehaviourLogging) << "Add messages behaviour created";
}

void AddMessagesBehaviour::onChunk(const QJsonValue &chunk)
{
    structure::chunk::AddMessage reader;
    if (!reader.parse(chunk))
        return;
    qCDebug(addMessagesBehaviourLogging) << "Chunk received";
    QVector<structure::content::Message> messages;
    reader.fill(messages);
    for (const structure::content::Message &message : messages)
        m_messageService.addMessage(message);
}
