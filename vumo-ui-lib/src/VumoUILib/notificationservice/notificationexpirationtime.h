#pragma once

#include <QDateTime>
#include <QMetaType>
#include <QtGlobal>

namespace VumoUILib {

// How long a notification lives. It travels with every notification to the
// application; the library itself never evaluates it.
class NotificationExpirationTime
{
public:
    enum Type : qint32 {
        Momentary = 0,
        CustomLifeTime = 1,
        Persistant = 2,
    };

    NotificationExpirationTime();
    NotificationExpirationTime(Type type, QDateTime expirationTime);

    static NotificationExpirationTime createMomentaryExpirationTime();
    static NotificationExpirationTime createCustomLifeTimeExpirationTime(const QDateTime &expirationTime);
    static NotificationExpirationTime createPersistantExpirationTime();

    const Type &type() const;
    // The end of life for CustomLifeTime; null otherwise.
    const QDateTime &expirationTime() const;

private:
    Type m_type;
    QDateTime m_expirationTime;
};

} // namespace VumoUILib

Q_DECLARE_METATYPE(VumoUILib::NotificationExpirationTime)
