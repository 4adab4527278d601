#pragma once

// Least form for the adapter; the notification values' own unit completes it.

#include <QMetaType>

namespace VumoUILib {

class NotificationServerSettings
{
public:
    enum OperatingSystem : qint32 {
        Unspecified = 0,
        Windows = 1,
        MacOS = 2
    };
    enum PermissionStatus : qint32 {
        Denied = 0,
        Granted = 1
    };

    OperatingSystem operatingSystem = Unspecified;

    PermissionStatus permissionStatus() const { return m_permission; }

private:
    PermissionStatus m_permission = Denied;
};

} // namespace VumoUILib

Q_DECLARE_METATYPE(VumoUILib::NotificationServerSettings)
