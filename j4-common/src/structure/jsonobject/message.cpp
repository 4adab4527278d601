#include "message.h"

#include "constants.h"
#include "structure/qstring/timespan.h"
#include "structure/qstring/timestamp.h"

namespace structure {
namespace jsonobject {

namespace messageKeys = constants::structure::jsonobject::message;

QJsonObject Message::create(const content::Message &message)
{
    QJsonObject object;
    object.insert(messageKeys::identifierKeyName(), message.identifier());
    object.insert(messageKeys::titleKeyName(), message.title());
    object.insert(messageKeys::subtitleKeyName(), message.subtitle());
    object.insert(messageKeys::textKeyName(), message.text());
    object.insert(messageKeys::timestampKeyName(), qstring::Timestamp::create(message.timestamp()));

    switch (message.type()) {
    case content::Message::Momentary:
        break;
    case content::Message::CustomLifeTime:
        object.insert(messageKeys::typeKeyName(), messageKeys::typeCustomLifeTimeValue());
        object.insert(messageKeys::lifetimeKeyName(), qstring::Timespan::create(message.customLifeTime()));
        break;
    case content::Message::Persistent:
        object.insert(messageKeys::typeKeyName(), messageKeys::typePersistentValue());
        break;
    }
    return object;
}

bool Message::parseAndFind(const QJsonObject &object, content::Message &message)
{
    const QJsonValue id = object.value(messageKeys::identifierKeyName());
    if (!id.isString())
        return false;
    message.setIdentifier(id.toString());

    const QJsonValue title = object.value(messageKeys::titleKeyName());
    if (!title.isString())
        return false;
    message.setTitle(title.toString());

    const QJsonValue subtitle = object.value(messageKeys::subtitleKeyName());
    if (subtitle.isString())
        message.setSubtitle(subtitle.toString());

    const QJsonValue text = object.value(messageKeys::textKeyName());
    if (!text.isString())
        return false;
    message.setText(text.toString());

    const QJsonValue timestamp = object.value(messageKeys::timestampKeyName());
    if (timestamp.isString()) {
        // Parsed apart so that a rejected text keeps the previous time stamp.
        QDateTime parsed;
        if (qstring::Timestamp::parseAndFind(timestamp.toString(), parsed))
            message.setTimestamp(parsed);
    }

    const QJsonValue type = object.value(messageKeys::typeKeyName());
    if (!type.isString())
        return true;
    const QString typeText = type.toString();
    if (typeText == messageKeys::typeMomentaryValue()) {
        message.setMomentary();
    } else if (typeText == messageKeys::typePersistentValue()) {
        message.setPersistent();
    } else if (typeText == messageKeys::typeCustomLifeTimeValue()) {
        const QJsonValue lifetime = object.value(messageKeys::lifetimeKeyName());
        if (lifetime.isString()) {
            content::Timespan span;
            qstring::Timespan::parseAndFind(lifetime.toString(), span);
            message.setCustomLifeTime(span);
        }
    }
    return true;
}

} // namespace jsonobject
} // namespace structure
