#pragma once

#include <VumoUILib/util/messagestorage.h>

#include <QLoggingCategory>
#include <QString>

Q_DECLARE_LOGGING_CATEGORY(notificationStatusLogging)

namespace structure {
namespace data {

// Text form of whether the user was notified of a stored message.
class NotificationStatus
{
public:
    using Status = VumoUILib::MessageStorage::StorageData::NotificationStatus;

    static QString create(Status status);
    // Anything but "notified" reads as NotNotified; always true.
    static bool parseAndFind(const QString &text, Status &status);
};

} // namespace data
} // namespace structure
