#include "applicationhelper.h"

#include <notifications/notificationcenter.h>

#include <QCoreApplication>
#include <QDesktopServices>
#include <QGuiApplication>
#include <QPointer>
#include <QUuid>
#include <QWindow>

namespace {

// Windows of this kind belong to the desktop's tray, menus and tool tips, not
// to what the user works in: they are never raised or focused.
bool isActivatable(const QWindow *window)
{
    if (!window->isVisible() || window->flags().testFlag(Qt::BypassWindowManagerHint))
        return false;
    switch (window->type()) {
    case Qt::Popup:
    case Qt::ToolTip:
    case Qt::SplashScreen:
    case Qt::Desktop:
        return false;
    default:
        return true;
    }
}

// One notification centre for the process: scheduled notifications wait on
// its timers, so it lives with the application.
notifications::NotificationCenter *notificationCenter()
{
    static QPointer<notifications::NotificationCenter> center;
    if (!center)
        center = new notifications::NotificationCenter(QDBusConnection::sessionBus(), QCoreApplication::instance());
    return center;
}

} // namespace

ApplicationHelper::ApplicationHelper(QObject *parent)
    : QObject(parent)
{
}

void ApplicationHelper::activate()
{
    for (QWindow *window : QGuiApplication::topLevelWindows()) {
        if (!isActivatable(window))
            continue;
        window->raise();
        window->requestActivate();
    }
}

void ApplicationHelper::openURLInNewInstance(const QUrl &url, bool newInstance)
{
    Q_UNUSED(newInstance)
    QDesktopServices::openUrl(url);
}

void ApplicationHelper::showNotification(const QString &title, const QString &subtitle,
                                         const QString &informativeText, const QString &otherButtonTitle,
                                         const QString &actionButtonTitle, const QDateTime &deliveryDate)
{
    notifications::NotificationCenter *center = notificationCenter();
    if (!center->serverInformation().available) {
        qDebug() << "No notification center available.";
        return;
    }

    notifications::UserNotification notification;
    notification.identifier = QUuid::createUuid().toString(QUuid::WithoutBraces);
    notification.title = title;
    notification.subtitle = subtitle;
    notification.informativeText = informativeText;
    notification.deliveryDate = deliveryDate;
    // The desktop has no button of its own for it: the second action.
    if (!otherButtonTitle.isEmpty())
        notification.additionalActions << notifications::UserNotificationAction{QStringLiteral("other"),
                                                                                otherButtonTitle};
    for (int i = 0; i < 3; ++i)
        notification.additionalActions << notifications::UserNotificationAction{QStringLiteral("id1"),
                                                                                QStringLiteral("action1")};
    if (!actionButtonTitle.isEmpty()) {
        notification.hasActionButton = true;
        notification.actionButtonTitle = actionButtonTitle;
    }
    notification.hasReplyButton = true;
    notification.responsePlaceholder = QStringLiteral("Response");
    center->scheduleNotification(notification);
}
