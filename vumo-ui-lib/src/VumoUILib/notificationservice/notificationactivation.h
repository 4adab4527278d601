#pragma once

// Least form for the adapter; the notification values' own unit completes it.

#include <QMetaType>
#include <QString>

namespace VumoUILib {

class NotificationActivation
{
public:
    NotificationActivation() = default;
    NotificationActivation(QString actionIdentifier, QString reply, QString notificationIdentifier)
        : actionIdentifier(std::move(actionIdentifier)),
          reply(std::move(reply)),
          notificationIdentifier(std::move(notificationIdentifier))
    {
    }

    QString actionIdentifier;
    QString reply;
    QString notificationIdentifier;
};

} // namespace VumoUILib

Q_DECLARE_METATYPE(VumoUILib::NotificationActivation)
