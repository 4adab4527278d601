#include "addmessage.h"

#include "constants.h"
#include "structure/jsonobject/message.h"

#include <QJsonObject>

Q_LOGGING_CATEGORY(AddMessageLogging, "ch.orlaxe.vumo.j4.common.structure.chunk.addmessage")

namespace structure {
namespace chunk {

namespace keys = constants::structure::chunk;

QJsonValue AddMessage::create(const content::Message &message)
{
    QJsonObject chunk;
    chunk.insert(keys::sourceName(), constants::j4PluginADSwiss::name());
    chunk.insert(keys::exchangeKeyName(), keys::addmessage::exchangeValue());
    chunk.insert(keys::addmessage::messagesKeyName(), QJsonArray{jsonobject::Message::create(message)});
    return chunk;
}

bool AddMessage::parse(const QJsonValue &chunk)
{
    if (!chunk.isObject())
        return false;
    const QJsonObject object = chunk.toObject();
    // An absent key compares as null, like any other non-matching value.
    QJsonValue exchange = object.value(keys::exchangeKeyName());
    if (exchange.isUndefined())
        exchange = QJsonValue();
    if (exchange != QJsonValue(keys::addmessage::exchangeValue()))
        return false;
    QJsonValue messages = object.value(keys::addmessage::messagesKeyName());
    if (!messages.isArray()) {
        if (messages.isUndefined())
            messages = QJsonValue();
        qCDebug(AddMessageLogging) << "Expected message array in chunk was not an array: " << messages;
        return false;
    }
    m_messages = messages.toArray();
    return true;
}

void AddMessage::fill(QVector<content::Message> &messages) const
{
    for (const QJsonValue &element : m_messages) {
        if (!element.isObject())
            continue;
        content::Message message = content::Message::createEmptyMessage();
        if (jsonobject::Message::parseAndFind(element.toObject(), message))
            messages.append(message);
    }
}

} // namespace chunk
} // namespace structure
