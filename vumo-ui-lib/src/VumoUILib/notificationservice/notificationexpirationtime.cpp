/*
 * Says how long a notification lasts, as a kind plus a moment that has meaning for a custom
 * lifetime only; the momentary and persistent kinds carry a null QDateTime.
 */
#include "notificationexpirationtime.h"

#include <utility>

namespace VumoUILib {

NotificationExpirationTime::NotificationExpirationTime()
    : m_type(Momentary)
{
}

NotificationExpirationTime::NotificationExpirationTime(Type type, QDateTime expirationTime)
    : m_type(type)
    , m_expirationTime(std::move(expirationTime))
{
}

NotificationExpirationTime NotificationExpirationTime::createMomentaryExpirationTime()
{
    return NotificationExpirationTime(Momentary, QDateTime());
}

// Takes a point in time, not a duration: a lifetime of ten minutes is passed as now plus 600
// seconds.
NotificationExpirationTime NotificationExpirationTime::createCustomLifeTimeExpirationTime(const QDateTime &expirationTime)
{
    return NotificationExpirationTime(CustomLifeTime, expirationTime);
}

NotificationExpirationTime NotificationExpirationTime::createPersistantExpirationTime()
{
    return NotificationExpirationTime(Persistant, QDateTime());
}

const NotificationExpirationTime::Type &NotificationExpirationTime::type() const
{
    return m_type;
}

const QDateTime &NotificationExpirationTime::expirationTime() const
{
    return m_expirationTime;
}

} // namespace VumoUILib
