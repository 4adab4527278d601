#pragma once

#include <QMetaType>
#include <QString>

namespace VumoUILib {

// What a notification says.
struct NotificationContent
{
    QString title;
    // Second line; may be empty.
    QString subtitle;
    QString text;
};

} // namespace VumoUILib

Q_DECLARE_METATYPE(VumoUILib::NotificationContent)
