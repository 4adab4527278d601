#include "messagestorage.h"

#include "notificationstatus.h"

#include <VumoUILib/util/vumouilibconstants.h>
#include <structure/jsonobject/message.h>
#include <structure/qstring/timestamp.h>

Q_LOGGING_CATEGORY(messageStorageLogging, "ch.orlaxe.vumo.vumo-uilib.util.structure.request.MessageStorage")

namespace structure {
namespace data {

namespace storageKeys = constants::VumoUiLib::structure::data::messagestorage;

QJsonObject MessageStorage::create(const VumoUILib::MessageStorage &storage)
{
    QJsonObject object = jsonobject::Message::create(storage.message);
    QJsonObject storageObject;
    storageObject.insert(storageKeys::storagetimestampKeyName(),
                         qstring::Timestamp::create(storage.storageData.storageTimestamp));
    storageObject.insert(storageKeys::notificationstatusKeyName(),
                         NotificationStatus::create(storage.storageData.notificationStatus));
    object.insert(storageKeys::storageobjectKeyName(), storageObject);
    return object;
}

bool MessageStorage::parse(const QJsonObject &object)
{
    m_messageObject = object;
    const QJsonValue storage = object.value(storageKeys::storageobjectKeyName());
    if (!storage.isObject()) {
        qCDebug(messageStorageLogging) << "Message object does not contain expected storage object child: "
                                       << m_messageObject;
        return false;
    }
    m_storageObject = storage.toObject();
    return true;
}

bool MessageStorage::find(VumoUILib::MessageStorage &storage) const
{
    if (!jsonobject::Message::parseAndFind(m_messageObject, storage.message)) {
        qCDebug(messageStorageLogging) << "Could not parse and find a valid message in message object: "
                                       << m_messageObject;
        return false;
    }

    const QJsonValue timestamp = m_storageObject.value(storageKeys::storagetimestampKeyName());
    if (!timestamp.isString()) {
        qCDebug(messageStorageLogging) << "Timestamp entry of key " << storageKeys::storagetimestampKeyName()
                                       << " in storage object is invalid or of unexpected data type: "
                                       << m_storageObject;
        return false;
    }
    if (!qstring::Timestamp::parseAndFind(timestamp.toString(), storage.storageData.storageTimestamp)) {
        qCDebug(messageStorageLogging) << "Could not parse storage timestamp string " << timestamp.toString() << ": "
                                       << m_storageObject;
        return false;
    }

    const QJsonValue status = m_storageObject.value(storageKeys::notificationstatusKeyName());
    if (!status.isString()) {
        qCDebug(messageStorageLogging) << "Notificationstatus entry of key " << storageKeys::notificationstatusKeyName()
                                       << " in storage object is invalid or of unexpected data type: "
                                       << m_storageObject;
        return false;
    }
    NotificationStatus::parseAndFind(status.toString(), storage.storageData.notificationStatus);
    return true;
}

} // namespace data
} // namespace structure
