#pragma once

#include <QObject>
#include <QStringList>

class NotificationsInterface;

// The server's own control interface, "ch.orlaxe.vumo.test.NotificationServer"
// at "/ch/orlaxe/vumo/test/NotificationServer": tests tell the server what to
// answer and which signals to emit.
class ServerControl : public QObject
{
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "ch.orlaxe.vumo.test.NotificationServer")

public:
    explicit ServerControl(NotificationsInterface *notifications, QObject *parent = nullptr);

public slots:
    void EmitActionInvoked(uint id, const QString &actionKey);
    void EmitNotificationReplied(uint id, const QString &text);
    void EmitNotificationClosed(uint id, uint reason);
    void SetCapabilities(const QStringList &capabilities);
    void SetStalled(bool stalled);
    void AnswerHeld();

private:
    NotificationsInterface *m_notifications;
};
