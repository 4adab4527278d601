/*
 * Pairs a delivery kind with a moment: as soon as possible carries a null QDateTime, a set time
 * carries the caller's.
 */
#include "notificationdeliverytime.h"

#include <utility>

namespace VumoUILib {

NotificationDeliveryTime::NotificationDeliveryTime()
    : m_type(ASAP)
{
}

NotificationDeliveryTime::NotificationDeliveryTime(Type type, QDateTime time)
    : m_type(type)
    , m_time(std::move(time))
{
}

NotificationDeliveryTime NotificationDeliveryTime::createASAPDeliveryTime()
{
    return NotificationDeliveryTime(ASAP, QDateTime());
}

// The time is kept as given; an invalid or past one is not rejected here.
NotificationDeliveryTime NotificationDeliveryTime::createSetTimeDeliveryTime(const QDateTime &time)
{
    return NotificationDeliveryTime(SetTime, time);
}

const NotificationDeliveryTime::Type &NotificationDeliveryTime::type() const
{
    return m_type;
}

const QDateTime &NotificationDeliveryTime::time() const
{
    return m_time;
}

} // namespace VumoUILib
