#pragma once

#include "VumoUILib/notificationservice/notificationactivation.h"
#include "VumoUILib/notificationservice/notificationcategory.h"
#include "VumoUILib/notificationservice/notificationcontent.h"
#include "VumoUILib/notificationservice/notificationdeliverytime.h"
#include "VumoUILib/notificationservice/notificationexpirationtime.h"
#include "VumoUILib/notificationservice/notificationidentifier.h"
#include "VumoUILib/notificationservice/notificationserversettings.h"

#include <QObject>

namespace VumoUILib {

// Operating-system notifications served by the application. The library
// emits the requests; the application raises the two answers.
class NotificationServiceAdapter : public QObject
{
    Q_OBJECT

public:
    using QObject::QObject;

signals:
    // What the operating system allows, in answer to fetchNotificationSettings.
    void onNotificationSettingsFetched(NotificationServerSettings settings);
    // The user clicked a notification or one of its actions.
    void onNotificationActivated(NotificationActivation activation);

    void sendNotification(NotificationContent content, NotificationCategory category,
                          NotificationDeliveryTime time = NotificationDeliveryTime(),
                          NotificationExpirationTime expirationTime = NotificationExpirationTime(),
                          NotificationIdentifier assignedIdentifier = NotificationIdentifier());
    void cancelNotification(NotificationIdentifier identification);
    void fetchNotificationSettings();
};

} // namespace VumoUILib
