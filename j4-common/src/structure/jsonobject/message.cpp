#include "message.h"

#include "constants.h"
#include "structure/qstring/timespan.h"
#include "structure/qstring/timestamp.h"

namespace structure {
namespace jsonobject {

namespace keys = constants::structure::jsonobject::message;

QJsonObject Message::create(const content::Message &message)
{
    QJsonObject object;
    object.insert(keys::identifierKeyName(), message.identifier());
    object.insert(keys::titleKeyName(), message.title());
    object.insert(keys::subtitleKeyName(), message.subtitle());
    object.insert(keys::textKeyName(), message.text());
    object.insert(keys::timestampKeyName(), qstring::Timestamp::create(message.timestamp()));

    switch (message.type()) {
    case content::Message::Momentary:
        break;
    case content::Message::CustomLifeTime:
        object.insert(keys::typeKeyName(), keys::typeCustomLifeTimeValue());
        object.insert(keys::lifetimeKeyName(), qstring::Timespan::create(message.customLifeTime()));
        break;
    case content::Message::Persistent:
        object.insert(keys::typeKeyName(), keys::typePersistentValue());
        break;
    }
    return object;
}

bool Message::parseAndFind(const QJsonObject &object, content::Message &message)
{
    const QJsonValue id = object.value(keys::identifierKeyName());
    if (!id.isString())
        return false;
    message.setIdentifier(id.toString());

    const QJsonValue title = object.value(keys::titleKeyName());
    if (!title.isString())
        return false;
    message.setTitle(title.toString());

    const QJsonValue subtitle = object.value(keys::subtitleKeyName());
    if (subtitle.isString())
        message.setSubtitle(subtitle.toString());

    const QJsonValue text = object.value(keys::textKeyName());
    if (!text.isString())
        return false;
    message.setText(text.toString());

    const QJsonValue timestamp = object.value(keys::timestampKeyName());
    if (timestamp.isString()) {
        // Parsed apart so that a rejected text keeps the previous time stamp.
        QDateTime parsed;
        if (qstring::Timestamp::parseAndFind(timestamp.toString(), parsed))
            message.setTimestamp(parsed);
    }

    const QJsonValue type = object.value(keys::typeKeyName());
    if (!type.isString())
        return true;
    const QString typeText = type.toString();
    if (typeText == keys::typeMomentaryValue()) {
        message.setMomentary();
    } else if (typeText == keys::typePersistentValue()) {
        message.setPersistent();
    } else if (typeText == keys::typeCustomLifeTimeValue()) {
        const QJsonValue lifetime = object.value(keys::lifetimeKeyName());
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
