#pragma once

// Least form for the adapter; the notification values' own unit completes it.

#include <QDateTime>
#include <QMetaType>

namespace VumoUILib {

class NotificationDeliveryTime
{
public:
    enum Type : qint32 {
        ASAP = 0,
        SetTime = 1
    };

    NotificationDeliveryTime() = default;
    NotificationDeliveryTime(Type type, const QDateTime &time) : m_type(type), m_time(time) {}

    const Type &type() const { return m_type; }
    const QDateTime &time() const { return m_time; }

private:
    Type m_type = ASAP;
    QDateTime m_time;
};

} // namespace VumoUILib

Q_DECLARE_METATYPE(VumoUILib::NotificationDeliveryTime)
