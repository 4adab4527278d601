#pragma once

#include <structure/content/message.h>

#include <QDateTime>

namespace VumoUILib {

// A message of the inbox with when it was stored and whether the user has seen it.
struct MessageStorage
{
    struct StorageData
    {
        enum NotificationStatus {
            NotNotified = 0,
            Notified = 1,
        };

        NotificationStatus notificationStatus = NotNotified;
        QDateTime storageTimestamp;

        bool operator==(const StorageData &other) const
        {
            return notificationStatus == other.notificationStatus && storageTimestamp == other.storageTimestamp;
        }
    };

    structure::content::Message message;
    StorageData storageData;

    bool operator==(const MessageStorage &other) const
    {
        return message == other.message && storageData == other.storageData;
    }
};

} // namespace VumoUILib
