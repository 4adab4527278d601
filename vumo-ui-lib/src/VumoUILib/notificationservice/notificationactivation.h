#pragma once

#include <QMetaType>
#include <QString>

namespace VumoUILib {

// The user's answer to a notification: the action chosen, the text typed
// into a reply field (empty for a button) and the notification it belongs to.
struct NotificationActivation
{
    NotificationActivation();
    NotificationActivation(QString actionIdentifier, QString reply, QString notificationIdentifier);

    QString actionIdentifier;
    QString reply;
    QString notificationIdentifier;
};

} // namespace VumoUILib

Q_DECLARE_METATYPE(VumoUILib::NotificationActivation)
