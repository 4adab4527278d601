#include "messageupdate.h"

#include "structure/jsonobject/message.h"

namespace structure {
namespace request {

QJsonDocument MessageUpdate::create(const content::MessageUpdate &update)
{
    QJsonArray array;
    for (const content::Message &message : update.messages)
        array.append(jsonobject::Message::create(message));
    return QJsonDocument(array);
}

bool MessageUpdate::parse(const QJsonDocument &document)
{
    if (!document.isArray())
        return false;
    m_array = document.array();
    return true;
}

bool MessageUpdate::fill(content::MessageUpdate &update) const
{
    for (const QJsonValue &element : m_array) {
        // Every element starts empty, so one without "type" is momentary.
        content::Message message = content::Message::createEmptyMessage();
        if (jsonobject::Message::parseAndFind(element.toObject(), message))
            update.messages.append(message);
    }
    return true;
}

} // namespace request
} // namespace structure
