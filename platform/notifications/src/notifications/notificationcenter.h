#pragma once

#include <notifications/usernotification.h>

#include <QDBusConnection>
#include <QDBusMessage>
#include <QHash>
#include <QList>
#include <QLoggingCategory>
#include <QObject>
#include <QQueue>
#include <QSet>
#include <QStringList>

#include <functional>

class QDBusPendingCallWatcher;
class QDBusServiceWatcher;
class QTimer;

Q_DECLARE_LOGGING_CATEGORY(notificationCenterLogging)

namespace notifications {

// What the desktop's notification server can show.
struct ServerInformation
{
    // Whether a server owns org.freedesktop.Notifications or the session bus
    // can start one (a D-Bus-activated daemon), which a call to the name does.
    bool available = false;
    // Whether one owns the name; only then were its capabilities asked.
    bool running = false;
    // Its answer to GetCapabilities ("actions", "persistence", "body-markup",
    // "inline-reply", ...); empty when it gave none.
    QStringList capabilities;
    // Why no server is there, when none is.
    QString error;

    bool supports(const QString &capability) const { return capabilities.contains(capability); }
};

// The desktop's notification centre on org.freedesktop.Notifications:
// delivers notifications now or at their delivery date, lists and removes the
// ones still waiting, and reports the user's answers.
//
// Texts are plain text. A notification is sent with Notify: the title as
// summary; the subtitle, when there is one, and the informative text on
// separate lines as body (escaped where the server reads markup); action keys
// actionButtonKey() for the action button, replyKey() or, where the server
// offers it, "inline-reply" for the reply button, and additionalActionKey()
// for each further button, in this order; no "default" action, so a click on
// the body reports nothing. Scheduled notifications wait on timers of this
// object and are gone with it. No call blocks for more than callTimeoutMs; a
// call that may have the bus start the server first waits up to startTimeoutMs
// for its answer, without blocking.
//
// Answers are taken only from the current owner of the name and only for
// notifications that owner numbered for this object; anything else is
// dropped with a debug line.
class NotificationCenter : public QObject
{
    Q_OBJECT

public:
    static constexpr int callTimeoutMs = 3000;
    // A server's start by the bus may take longer than an answer (the session
    // bus itself allows 120 s); this is libdbus's own default time limit.
    static constexpr int startTimeoutMs = 25000;

    static QString actionButtonKey();
    static QString replyKey();
    static QString additionalActionKey(const QString &identifier);

    explicit NotificationCenter(const QDBusConnection &bus = QDBusConnection::sessionBus(),
                                QObject *parent = nullptr);
    ~NotificationCenter() override;

    // Sends the notification; didDeliverNotification or deliveryFailed tells
    // the outcome. Notifications under one identifier are sent in order.
    void deliverNotification(const UserNotification &notification);
    // Delivers the notification at its delivery date. One scheduled earlier
    // under the same identifier is replaced.
    void scheduleNotification(const UserNotification &notification);
    // The scheduled notifications not yet delivered, by delivery date.
    QList<UserNotification> scheduledNotifications() const;
    void removeScheduledNotification(const QString &identifier);
    // Closes a notification that is shown.
    void removeDeliveredNotification(const QString &identifier);

    // Asks the bus and a running server; each call is limited to
    // callTimeoutMs. A server the bus would have to start is available but
    // not running, and is not started here.
    ServerInformation serverInformation();
    // Asks the server for its capabilities through the bus, which starts a
    // server it can start; serverInformationAnswered tells the outcome.
    void requestServerInformation();

signals:
    void serverInformationAnswered(const notifications::ServerInformation &information);
    // A server took org.freedesktop.Notifications.
    void serverAppeared();
    void didDeliverNotification(const notifications::UserNotification &notification);
    void deliveryFailed(const notifications::UserNotification &notification, const QString &error);
    // activationType, additionalActivationAction and response are set.
    void didActivateNotification(const notifications::UserNotification &notification);

private slots:
    void onActionInvoked(uint id, const QString &actionKey, const QDBusMessage &message);
    void onNotificationReplied(uint id, const QString &text, const QDBusMessage &message);
    void onNotificationClosed(uint id, uint reason, const QDBusMessage &message);

private:
    struct Shown
    {
        QString owner;
        UserNotification notification;
    };
    struct Scheduled
    {
        UserNotification notification;
        QTimer *timer;
    };

    void setOwner(const QString &owner);
    bool activatable();
    void serverInformationReplied(QDBusPendingCallWatcher *watcher);
    // Up to startTimeoutMs while no server is known to run, which the call may start.
    int timeoutForStart() const;
    void dispatch(const UserNotification &notification);
    void requestCapabilities();
    void capabilitiesAnswered(QDBusPendingCallWatcher *watcher);
    void send(const UserNotification &notification);
    void notifyAnswered(QDBusPendingCallWatcher *watcher, const UserNotification &notification);
    void fail(const UserNotification &notification, const QString &error);
    void finish(const QString &identifier);
    void armTimer(QTimer *timer, const QDateTime &deliveryDate);
    void timerFired(QTimer *timer);
    // The shown notification for a signal, or null when the signal is not
    // taken from its sender.
    const Shown *shownFor(uint id, const QDBusMessage &message, const char *signal) const;
    // Keeps a signal for a notification that may be one whose Notify answer
    // has not been read yet; true when it was kept.
    bool hold(uint id, const QDBusMessage &message, const char *signal, std::function<void()> replay);
    void replayHeld();

    QDBusConnection m_bus;
    QDBusServiceWatcher *m_watcher;
    // The unique name of the server, once known.
    QString m_owner;
    bool m_capabilitiesKnown = false;
    bool m_capabilitiesRequested = false;
    QStringList m_capabilities;
    // Identifiers with a delivery in progress, and what waits behind it.
    QSet<QString> m_busy;
    QHash<QString, QQueue<UserNotification>> m_waiting;
    QList<UserNotification> m_awaitingCapabilities;
    QHash<uint, Shown> m_shown;
    // Notify calls sent and not yet answered, and the server's signals that
    // arrived meanwhile for ids not known yet: the server may signal a click
    // before its answer to Notify has been read here.
    int m_notifyPending = 0;
    QList<std::function<void()>> m_held;
    QHash<QString, uint> m_idByIdentifier;
    // In delivery-date order.
    QList<Scheduled> m_scheduled;
};

} // namespace notifications

Q_DECLARE_METATYPE(notifications::ServerInformation)
