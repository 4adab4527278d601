#pragma once

// Least form for the adapter; the notification values' own unit completes it.

#include <QMetaType>
#include <QString>

namespace VumoUILib {

class NotificationContent
{
public:
    QString title;
    QString subtitle;
    QString text;
};

} // namespace VumoUILib

Q_DECLARE_METATYPE(VumoUILib::NotificationContent)
