#pragma once

// Least form for the adapter; the notification values' own unit completes it.

#include <QDateTime>
#include <QMetaType>

namespace VumoUILib {

class NotificationExpirationTime
{
public:
    enum Type : qint32 {
        Momentary = 0,
        CustomLifeTime = 1,
        Persistant = 2
    };

    NotificationExpirationTime() = default;
    NotificationExpirationTime(Type type, const QDateTime &expirationTime)
        : m_type(type), m_expirationTime(expirationTime)
    {
    }

    const Type &type() const { return m_type; }
    const QDateTime &expirationTime() const { return m_expirationTime; }

private:
    Type m_type = Momentary;
    QDateTime m_expirationTime;
};

} // namespace VumoUILib

Q_DECLARE_METATYPE(VumoUILib::NotificationExpirationTime)
