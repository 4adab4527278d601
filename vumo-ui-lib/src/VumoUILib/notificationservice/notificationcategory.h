#pragma once

// Least form for the adapter; the notification values' own unit completes it.

#include <QMetaType>

namespace VumoUILib {

class NotificationCategory
{
public:
    enum Type : qint32 {
        Standard = 0,
        Reminder = 1
    };

    Type type() const { return m_type; }

private:
    Type m_type = Standard;
};

} // namespace VumoUILib

Q_DECLARE_METATYPE(VumoUILib::NotificationCategory)
