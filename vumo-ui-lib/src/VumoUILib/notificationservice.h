#pragma once

// The library's one way of telling the user something outside its own
// windows: a desktop notification through the application's adapter, or a
// message box of its own, chosen by severity and by what the desktop can
// show. The buttons the user presses come back as store actions.

#include <VumoUILib/actions.h>
#include <VumoUILib/notificationservice/notificationactivation.h>
#include <VumoUILib/notificationservice/notificationcategory.h>
#include <VumoUILib/notificationservice/notificationcontent.h>
#include <VumoUILib/notificationservice/notificationdeliverytime.h>
#include <VumoUILib/notificationservice/notificationexpirationtime.h>
#include <VumoUILib/notificationservice/notificationidentifier.h>
#include <VumoUILib/notificationservice/notificationselector.h>
#include <VumoUILib/notificationservice/notificationserversettings.h>

#include <QLoggingCategory>
#include <QMap>
#include <QObject>
#include <QString>

#include <utility>
#include <vector>

class SettingService;

const QLoggingCategory &VumoUILibNotificationServiceLogging();

namespace VumoUILib {

class NotificationServiceAdapter;

// In the library's namespace: the application has a class of this name of
// its own, the desktop's side of the adapter.
class NotificationService : public QObject
{
    Q_OBJECT

public:
    struct NotificationDispatchMap
    {
        // Valid for every notification and looked at first; nothing adds to it.
        QMap<QString, Actions::Action> generalActions;
        // Per notification identifier: action identifier to store action.
        QMap<QString, QMap<QString, Actions::Action>> specificActions;
    };

    // (action identifier, store action) in the caller's order.
    using DispatchVec = std::vector<std::pair<QString, Actions::Action>>;

    NotificationService(const SettingService &settingService, QObject *parent = nullptr);

    void connectToAdapter(VumoUILib::NotificationServiceAdapter *adapter);

    // Shows the notification as its severity and the desktop's last reported
    // settings select, and returns that choice, also when the user's switch
    // kept it from being shown. A message box returns once it is closed.
    NotificationSelector::Action notifyUser(const VumoUILib::NotificationContent &content,
                                            const VumoUILib::NotificationCategory &category,
                                            const VumoUILib::NotificationIdentifier &identifier,
                                            const DispatchVec &actionDispatches, const NotificationSeverity &severity,
                                            const VumoUILib::NotificationDeliveryTime &time,
                                            const VumoUILib::NotificationExpirationTime &expirationTime);
    void sendInteractiveNotification(const VumoUILib::NotificationContent &content,
                                     const VumoUILib::NotificationCategory &category,
                                     const VumoUILib::NotificationDeliveryTime &time,
                                     const VumoUILib::NotificationExpirationTime &expirationTime,
                                     const VumoUILib::NotificationIdentifier &identifier,
                                     const DispatchVec &actionDispatches);
    // Modal: returns when the user has closed the box.
    void sendMessageBox(const VumoUILib::NotificationContent &content, const VumoUILib::NotificationCategory &category,
                        const VumoUILib::NotificationDeliveryTime &time,
                        const VumoUILib::NotificationExpirationTime &expirationTime,
                        const VumoUILib::NotificationIdentifier &identifier, const DispatchVec &actionDispatches);

    void onNotificationActivated(const VumoUILib::NotificationActivation &activation);
    void dispatchAssociatedAction(const QString &actionIdentifier, const QString &notificationIdentifier);
    void onNotificationSettingsFetched(const VumoUILib::NotificationServerSettings &settings);
    // The application's report on a notification it was asked to show.
    void onNotificationDelivered(const VumoUILib::NotificationIdentifier &identifier);
    void onNotificationDeliveryFailed(const VumoUILib::NotificationIdentifier &identifier, const QString &error);

    static void showPermissionPrompt();

signals:
    void sendNotification(const VumoUILib::NotificationContent &content,
                          const VumoUILib::NotificationCategory &category,
                          const VumoUILib::NotificationDeliveryTime &time = VumoUILib::NotificationDeliveryTime(),
                          const VumoUILib::NotificationExpirationTime &expirationTime =
                              VumoUILib::NotificationExpirationTime(),
                          const VumoUILib::NotificationIdentifier &assignedIdentifier =
                              VumoUILib::NotificationIdentifier());
    void cancelNotification(VumoUILib::NotificationIdentifier identification);
    void fetchNotificationSettings();
    void dispatchAction(const Actions::Action &action);
    // Whether a notification sent to the desktop was shown; a notification
    // counts as shown only after notificationDelivered.
    void notificationDelivered(const VumoUILib::NotificationIdentifier &identifier);
    void notificationDeliveryFailed(const VumoUILib::NotificationIdentifier &identifier);
    // The desktop's last report: whether a notification server answers.
    void notificationServerChanged(bool answers);

public slots:
    // Fixed notifications for the debug window, one per way of presenting.
    void sendTestNotificationToOS();
    void sendDoubleTitleLineNotificationToOS();
    void sendSansSubtitleNotificationToOS();
    void sendHugeTextNotificationToOS();
    void sendOneButtonNotificationToOS();
    void sendTwoButtonNotificationToOS();
    void sendThreeButtonNotificationToOS();
    void sendTextPromptNotificationToOS();
    void sendMixedButtonTextPromptNotificationToOS();
    void sendFiveActionNotificationToOS();
    void sendthirteenActionNotificationToOS();
    void scheduleFiveSecondsNotification();
    void scheduleFiveMinutesNotification();
    void scheduleOneDayNotification();
    void sendDaisyNotification();
    void cancelDaisyNotification();
    void sendReminderNotification();
    void sendInteractiveNotification();
    void sendSeverity0Notification();
    void sendSeverity1Notification();
    void sendSeverity2Notification();
    void sendSeverity3Notification();
    void sendSeverity4Notification();

private:
    // Records the pairs under the identifier; false when notifications are off.
    bool recordDispatches(const VumoUILib::NotificationIdentifier &identifier, const DispatchVec &actionDispatches);
    void sendSeverityNotification(int severity, const QString &text);

    NotificationDispatchMap dispatchMap;
    bool permissionPromptPending = true;
    VumoUILib::NotificationServerSettings serverSettings;
    const SettingService &settingService;
    // Set from the first failed delivery until one succeeds again.
    bool deliveryOutage = false;
};

} // namespace VumoUILib
