#pragma once

#include <VumoUILib/notificationserviceadapter.h>

#include <notifications/notificationcenter.h>
#include <notifications/usernotification.h>

#include <QDBusConnection>
#include <QLoggingCategory>
#include <QObject>
#include <QVector>

#include <memory>

Q_DECLARE_LOGGING_CATEGORY(VumoSuiteMacosNotificationServiceLogging)

// The application's side of the library's notification adapter: the library
// adapter's requests reach it, its answers go back to the library adapter.
class NotificationServiceAdapter : public QObject
{
    Q_OBJECT

public:
    using QObject::QObject;

signals:
    void fetchNotificationSettings();
    void sendNotification(VumoUILib::NotificationContent content, VumoUILib::NotificationCategory category,
                          VumoUILib::NotificationDeliveryTime time,
                          VumoUILib::NotificationExpirationTime expirationTime,
                          VumoUILib::NotificationIdentifier identifier);
    void cancelNotification(VumoUILib::NotificationIdentifier identifier);
    void onNotificationSettingsFetched(VumoUILib::NotificationServerSettings settings);
    void onNotificationActivated(VumoUILib::NotificationActivation activation);
    void onNotificationDelivered(VumoUILib::NotificationIdentifier identifier);
    void onNotificationDeliveryFailed(VumoUILib::NotificationIdentifier identifier, QString error);
};

// How a category's actions map onto a notification's buttons: indices into
// the category's actions, the first being the primary action.
struct ActionAlignment
{
    enum Kind {
        NoActions = 0,
        // An action button for the primary action.
        ActionButton = 1,
        // Further buttons beside it.
        ActionButtonWithAdditionalActions = 2,
        // A reply field with its button for the primary action, a text field.
        ReplyButton = 3,
        ReplyButtonWithAdditionalActions = 4,
    };

    // Buttons in order; the first text field goes in front of them, later
    // ones and actions of other types are left out. A category with actions
    // but neither button nor text field gives kind 2 with no index.
    static ActionAlignment createFromCategory(const VumoUILib::NotificationCategory &category);

    Kind kind = NoActions;
    QVector<qint32> indices;
};

// Shows the library's notifications on the desktop's notification centre,
// hands the user's answers back and reports what the desktop can show.
class NotificationService : public QObject
{
    Q_OBJECT

public:
    // Creates the application's adapter and the centre on the bus.
    explicit NotificationService(const QDBusConnection &bus = QDBusConnection::sessionBus(),
                                 QObject *parent = nullptr);
    ~NotificationService() override;

    NotificationServiceAdapter *adapter() const { return m_adapter.get(); }
    notifications::NotificationCenter *center() const { return m_center; }

    // Listens to the centre's answers (again; never twice).
    void initialize();
    // Relays between the library's adapter and the application's.
    void connectToUIService(VumoUILib::NotificationServiceAdapter *uiAdapter);

    // Whether a notification started the application, and which. Desktop
    // notifications cannot start a program here: always false, and the
    // argument is left alone.
    bool parseLaunchNotification(notifications::UserNotification *causingNotification) const;
    // Hands a notification the user answered to the library, as the
    // centre's answer would.
    void propagateNotificationActivation(const notifications::UserNotification &notification);

    // False when no notification server runs; one the session bus would
    // start is not started here. Otherwise permission, transient
    // notifications, and persistent ones when the server keeps notifications
    // ("persistence"). The desktop never refuses permission; the user's own
    // switch "notificationsEnabled" is the library's.
    bool tryFetchPreferences(VumoUILib::NotificationServerSettings *settings);
    // Answers through the adapter: at once when a server runs or none is
    // there, else once the bus has started the server. Without a server:
    // permission, both kinds unknown, and one warning until a server answers
    // again, which is asked again as soon as one takes the bus name.
    void fetchNotificationSettings();
    // Shows the notification now (delivery type 0) or at its time (type 1);
    // other types show nothing. The expiration time is not used.
    void sendNotification(const VumoUILib::NotificationContent &content,
                          const VumoUILib::NotificationCategory &category,
                          const VumoUILib::NotificationDeliveryTime &time,
                          const VumoUILib::NotificationIdentifier &identifier);
    // A notice of the application's own, shown now (not the library's).
    void deliverNotice(const QString &identifier, const QString &title, const QString &text);
    // Removes scheduled notifications with the identifier; shown ones stay.
    void cancelNotification(const VumoUILib::NotificationIdentifier &identifier);

private:
    void didActivateNotification(const notifications::UserNotification &notification);
    void answerSettings(const notifications::ServerInformation &server);

    std::unique_ptr<NotificationServiceAdapter> m_adapter;
    notifications::NotificationCenter *m_center;
    QMetaObject::Connection m_activations;
    bool m_serverMissingReported = false;
    // Waiting for the server the bus starts.
    bool m_startPending = false;
};
