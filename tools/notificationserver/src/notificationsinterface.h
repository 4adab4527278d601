#pragma once

#include <QDBusConnection>
#include <QDBusContext>
#include <QDBusMessage>
#include <QHash>
#include <QJsonObject>
#include <QList>
#include <QObject>
#include <QStringList>
#include <QVariantMap>

// org.freedesktop.Notifications as a test double: answers every method,
// records each call as one JSON line on standard output and emits the
// interface's signals only when told to (ServerControl).
class NotificationsInterface : public QObject, protected QDBusContext
{
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.freedesktop.Notifications")

public:
    explicit NotificationsInterface(const QStringList &capabilities, QObject *parent = nullptr);

    void setCapabilities(const QStringList &capabilities);
    // While stalled, Notify calls are recorded but never answered.
    void setStalled(bool stalled);
    // Answers the Notify calls held while stalled, each with the id it was
    // given, after any signal the test emitted for them meanwhile.
    void answerHeld();

    void emitActionInvoked(uint id, const QString &actionKey);
    void emitNotificationReplied(uint id, const QString &text);
    void emitNotificationClosed(uint id, uint reason);

public slots:
    uint Notify(const QString &app_name, uint replaces_id, const QString &app_icon, const QString &summary,
                const QString &body, const QStringList &actions, const QVariantMap &hints, int expire_timeout);
    void CloseNotification(uint id);
    QStringList GetCapabilities();
    QString GetServerInformation(QString &vendor, QString &version, QString &spec_version);

signals:
    void ActionInvoked(uint id, const QString &action_key);
    void NotificationClosed(uint id, uint reason);
    void NotificationReplied(uint id, const QString &text);

private:
    void record(const QString &method, QJsonObject call);
    void emitRecorded(const QString &signal, QJsonObject call);

    QStringList m_capabilities;
    bool m_stalled = false;
    uint m_lastId = 0;
    // Ids of the notifications shown and not closed, with the client's name.
    QHash<uint, QString> m_open;
    // Calls held while stalled; kept so their callers see a time-out, not an
    // error, unless the test has them answered.
    struct Held
    {
        QDBusMessage message;
        QDBusConnection connection;
        uint id;
    };
    QList<Held> m_held;
};
