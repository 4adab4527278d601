#include "messagecollection.h"

#include "messagestorage.h"

Q_LOGGING_CATEGORY(messageCollectionLogging, "ch.orlaxe.vumo.vumo-uilib.util.structure.data.messagecollection")

namespace structure {
namespace data {

QJsonDocument MessageCollection::create(const QList<VumoUILib::MessageStorage> &storages)
{
    QJsonArray array;
    for (const VumoUILib::MessageStorage &storage : storages)
        array.append(MessageStorage::create(storage));
    return QJsonDocument(array);
}

bool MessageCollection::parse(const QJsonDocument &document)
{
    if (!document.isArray()) {
        qCDebug(messageCollectionLogging) << "data is not a JsonArray: " << document;
        return false;
    }
    m_array = document.array();
    return true;
}

bool MessageCollection::find(QList<VumoUILib::MessageStorage> &storages) const
{
    for (const QJsonValue &element : m_array) {
        const QJsonObject object = element.toObject();
        VumoUILib::MessageStorage storage;
        MessageStorage reader;
        if (!reader.parse(object)) {
            qCDebug(messageCollectionLogging) << "MessageStorage could not be parsed: " << object;
            continue;
        }
        if (!reader.find(storage))
            qCDebug(messageCollectionLogging) << "MessageStorage could not be found in object: " << object;
        storages.append(storage);
    }
    return true;
}

} // namespace data
} // namespace structure
