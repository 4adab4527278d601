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
    // Types are named in full so that queued connections and signal spies
    // find their registered meta types.
    // What the operating system allows, in answer to fetchNotificationSettings.
    void onNotificationSettingsFetched(VumoUILib::NotificationServerSettings settings);
    // The user clicked a notification or one of its actions.
    void onNotificationActivated(VumoUILib::NotificationActivation activation);
    // Whether a notification it was asked to send was shown: a notification
    // counts as shown only once it is reported delivered.
    void onNotificationDelivered(VumoUILib::NotificationIdentifier identifier);
    // Not shown: no notification server, or it refused.
    void onNotificationDeliveryFailed(VumoUILib::NotificationIdentifier identifier, QString error);

    void sendNotification(VumoUILib::NotificationContent content, VumoUILib::NotificationCategory category,
                          VumoUILib::NotificationDeliveryTime time = VumoUILib::NotificationDeliveryTime(),
                          VumoUILib::NotificationExpirationTime expirationTime = VumoUILib::NotificationExpirationTime(),
                          VumoUILib::NotificationIdentifier assignedIdentifier = VumoUILib::NotificationIdentifier());
    void cancelNotification(VumoUILib::NotificationIdentifier identification);
    void fetchNotificationSettings();
};

} // namespace VumoUILib
