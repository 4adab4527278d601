#include "messageservice.h"

#include "structure/request/messageupdate.h"

Q_LOGGING_CATEGORY(MessageServiceLogging, "ch.orlaxe.vumo-service.context.messageservice")

void MessageService::addMessage(structure::content::Message message)
{
    qCDebug(MessageServiceLogging) << "Adding message with title " << message.title();
    m_messages.insert(message.identifier(), message);
    emit messagesAvailable();
}

void MessageService::applyMessageConsumption(const structure::content::MessageConsumption &consumption)
{
    for (const QString &id : consumption.messageIds)
        m_messages.remove(id);
}

QJsonDocument MessageService::createMessageUpdate() const
{
    structure::content::MessageUpdate update;
    for (const structure::content::Message &message : m_messages)
        update.messages.append(message);
    return structure::request::MessageUpdate::create(update);
}
