#pragma once

// Turns the inbox's messages into notifications: owns the inbox, plugs the
// local service's messages and the credential reminders into it and, each
// time it gains messages, notifies the user of every message not yet
// notified and saves it.

#include <VumoUILib/messageservice/messagerepository.h>
#include <VumoUILib/notificationservice.h>

#include <QJsonArray>
#include <QLoggingCategory>
#include <QObject>
#include <QSet>
#include <QString>

class ConfigurationWatcher;
class WebServiceProvider;

const QLoggingCategory &VumoUILibMessageServiceLogging();

class MessageService : public QObject
{
    Q_OBJECT

public:
    explicit MessageService(QObject *parent = nullptr);

    void connectToNotificationService(VumoUILib::NotificationService *notificationService);
    // The local service's messages; their consumption goes back through it.
    void connectToWebServiceProvider(WebServiceProvider *provider);
    // Reminders; they get no answer.
    void connectToConfigurationWatcher(ConfigurationWatcher *watcher);
    // Loads the stored inbox and notifies what it holds not yet notified.
    void initialize();

    MessageRepository &repository() { return m_repository; }

signals:
    void notifyUser(VumoUILib::NotificationContent content, VumoUILib::NotificationCategory category,
                    VumoUILib::NotificationIdentifier identifier, VumoUILib::NotificationService::DispatchVec actionDispatches,
                    NotificationSeverity severity,
                    VumoUILib::NotificationDeliveryTime time = VumoUILib::NotificationDeliveryTime(),
                    VumoUILib::NotificationExpirationTime expirationTime = VumoUILib::NotificationExpirationTime());
    // Declared for listeners; the consumption goes through the inbox's provider.
    void sendMessageConsumationResult(QJsonArray remainingMessages);

public slots:
    void onInboxChanged();

private:
    // How the notification of the message in hand went, as far as known
    // when notifyUser returns.
    enum class Outcome { NotSent, Sent, Delivered, Failed };

    void notifyPendingMessages();
    void notifyMessage(VumoUILib::MessageStorage &entry);
    // At each message poll: offers again what the desktop did not show.
    void retryUndelivered();
    void onNotificationSent(const VumoUILib::NotificationIdentifier &identifier);
    void onNotificationDelivered(const VumoUILib::NotificationIdentifier &identifier);
    void onNotificationDeliveryFailed(const VumoUILib::NotificationIdentifier &identifier);

    MessageRepository m_repository;
    // Sent to the desktop, its delivery not yet reported.
    QSet<QString> m_awaitingDelivery;
    // A pass is running (a message box runs a nested event loop in it): a
    // change meanwhile makes the pass go round once more.
    bool m_passRunning = false;
    bool m_passRequested = false;
    bool m_notifying = false;
    QString m_notifyingIdentifier;
    Outcome m_outcome = Outcome::NotSent;
};
