#pragma once

#include <VumoUILib/util/messagestorage.h>

#include <QJsonObject>
#include <QLoggingCategory>

Q_DECLARE_LOGGING_CATEGORY(messageStorageLogging)

namespace structure {
namespace data {

// JSON of a stored message: the message object with "storagedata" added.
// As a reader: parse(), then find() when parse() succeeded.
class MessageStorage
{
public:
    static QJsonObject create(const VumoUILib::MessageStorage &storage);

    // True when the object has a "storagedata" object.
    bool parse(const QJsonObject &object);
    // False at the first entry that cannot be read; what was read before stays set.
    bool find(VumoUILib::MessageStorage &storage) const;

private:
    QJsonObject m_messageObject;
    QJsonObject m_storageObject;
};

} // namespace data
} // namespace structure
