#pragma once

#include <QDateTime>
#include <QMetaType>
#include <QtGlobal>

namespace VumoUILib {

// When a notification is shown: at once, or at a set moment.
class NotificationDeliveryTime
{
public:
    enum Type : qint32 {
        ASAP = 0,
        SetTime = 1,
    };

    NotificationDeliveryTime();
    NotificationDeliveryTime(Type type, QDateTime time);

    static NotificationDeliveryTime createASAPDeliveryTime();
    static NotificationDeliveryTime createSetTimeDeliveryTime(const QDateTime &time);

    const Type &type() const;
    // Null for ASAP.
    const QDateTime &time() const;

private:
    Type m_type;
    QDateTime m_time;
};

} // namespace VumoUILib

Q_DECLARE_METATYPE(VumoUILib::NotificationDeliveryTime)
