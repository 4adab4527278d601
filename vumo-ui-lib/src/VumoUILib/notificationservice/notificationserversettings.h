#pragma once

#include <QDebug>
#include <QMetaType>
#include <QtGlobal>

namespace VumoUILib {

// What the desktop's notification centre can show and whether the user lets
// the application use it, as the application last reported it.
class NotificationServerSettings
{
public:
    enum OperatingSystem : qint32 {
        Unspecified = 0,
        Windows = 1,
        MacOS = 2,
    };

    enum PermissionStatus : qint32 {
        Denied = 0,
        Granted = 1,
    };

    // A flag that may not be known.
    enum BoolExt : qint32 {
        Unknown = 0,
        Supported = 1,
        Unsupported = 2,
    };

    NotificationServerSettings();
    NotificationServerSettings(OperatingSystem operatingSystem, PermissionStatus permissionStatus,
                               BoolExt supportsInpersistentNotifications, BoolExt supportsPersistentNotifications);

    static NotificationServerSettings createWindowsServerSettings(bool permissionGranted,
                                                                  BoolExt supportsInpersistentNotifications,
                                                                  BoolExt supportsPersistentNotifications);
    static NotificationServerSettings createMacOSServerSettings(bool permissionGranted,
                                                                BoolExt supportsInpersistentNotifications,
                                                                BoolExt supportsPersistentNotifications);

    PermissionStatus permissionStatus() const;
    // Transient (banner) notifications.
    BoolExt supportsInpersistentNotifications() const;
    // Persistent (alert) notifications.
    BoolExt supportsPersistentNotifications() const;

    OperatingSystem operatingSystem;

private:
    PermissionStatus m_permissionStatus;
    BoolExt m_supportsInpersistentNotifications;
    BoolExt m_supportsPersistentNotifications;
};

// "{ permission: granted, inpersistent messages: unknown, persistent messages: supported }"
QDebug operator<<(QDebug debug, const NotificationServerSettings &settings);

} // namespace VumoUILib

Q_DECLARE_METATYPE(VumoUILib::NotificationServerSettings)
