#include "servercontrol.h"

#include "notificationsinterface.h"

ServerControl::ServerControl(NotificationsInterface *notifications, QObject *parent)
    : QObject(parent)
    , m_notifications(notifications)
{
}

void ServerControl::EmitActionInvoked(uint id, const QString &actionKey)
{
    m_notifications->emitActionInvoked(id, actionKey);
}

void ServerControl::EmitNotificationReplied(uint id, const QString &text)
{
    m_notifications->emitNotificationReplied(id, text);
}

void ServerControl::EmitNotificationClosed(uint id, uint reason)
{
    m_notifications->emitNotificationClosed(id, reason);
}

void ServerControl::SetCapabilities(const QStringList &capabilities)
{
    m_notifications->setCapabilities(capabilities);
}

void ServerControl::SetStalled(bool stalled)
{
    m_notifications->setStalled(stalled);
}

void ServerControl::AnswerHeld()
{
    m_notifications->answerHeld();
}
