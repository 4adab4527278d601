/*
 * Holds what the desktop reports about notifications: its operating system, the permission, and
 * whether it can show each of the two kinds. The create functions fix the operating system and
 * turn the permission flag into its enum, while the support flags pass through unchanged, so a
 * missing answer stays distinct from a no. The stream operator writes a value as words for debug
 * output.
 */
#include "notificationserversettings.h"

#include "metatyperegistration.h"

namespace VumoUILib {

namespace {

// The application answers through queued signals; the type must be known
// before its first answer arrives.
const MetaTypeRegistration<NotificationServerSettings> settingsRegistration;

// There is no third value for the permission, so a caller that does not know it yet can only pass
// false, which reads as Denied.
NotificationServerSettings::PermissionStatus permissionFrom(bool granted)
{
    return granted ? NotificationServerSettings::Granted : NotificationServerSettings::Denied;
}

// A value outside the enum writes nothing.
const char *word(NotificationServerSettings::PermissionStatus status)
{
    // Without a default label, a compiler that checks enum switches can point here when an
    // enumerator is added.
    switch (status) {
    case NotificationServerSettings::Denied:
        return "denied";
    case NotificationServerSettings::Granted:
        return "granted";
    }
    return "";
}

const char *word(NotificationServerSettings::BoolExt flag)
{
    switch (flag) {
    case NotificationServerSettings::Unknown:
        return "unknown";
    case NotificationServerSettings::Supported:
        return "supported";
    case NotificationServerSettings::Unsupported:
        return "unsupported";
    }
    return "";
}

} // namespace

// The state before any report. With both flags Unknown, NotificationSelector still tries a
// notification for the at-most severities and takes the message box for the at-least ones.
NotificationServerSettings::NotificationServerSettings()
    : operatingSystem(Unspecified)
    , m_permissionStatus(Denied)
    , m_supportsInpersistentNotifications(Unknown)
    , m_supportsPersistentNotifications(Unknown)
{
}

NotificationServerSettings::NotificationServerSettings(OperatingSystem operatingSystem,
                                                       PermissionStatus permissionStatus,
                                                       BoolExt supportsInpersistentNotifications,
                                                       BoolExt supportsPersistentNotifications)
    : operatingSystem(operatingSystem)
    , m_permissionStatus(permissionStatus)
    , m_supportsInpersistentNotifications(supportsInpersistentNotifications)
    , m_supportsPersistentNotifications(supportsPersistentNotifications)
{
}

NotificationServerSettings NotificationServerSettings::createWindowsServerSettings(
    bool permissionGranted, BoolExt supportsInpersistentNotifications, BoolExt supportsPersistentNotifications)
{
    return NotificationServerSettings(Windows, permissionFrom(permissionGranted), supportsInpersistentNotifications,
                                      supportsPersistentNotifications);
}

// As in the Windows variant, the inpersistent flag comes first. Both flags share one type, so
// swapped arguments would compile and change what the selector picks.
NotificationServerSettings NotificationServerSettings::createMacOSServerSettings(
    bool permissionGranted, BoolExt supportsInpersistentNotifications, BoolExt supportsPersistentNotifications)
{
    return NotificationServerSettings(MacOS, permissionFrom(permissionGranted), supportsInpersistentNotifications,
                                      supportsPersistentNotifications);
}

NotificationServerSettings::PermissionStatus NotificationServerSettings::permissionStatus() const
{
    return m_permissionStatus;
}

NotificationServerSettings::BoolExt NotificationServerSettings::supportsInpersistentNotifications() const
{
    return m_supportsInpersistentNotifications;
}

NotificationServerSettings::BoolExt NotificationServerSettings::supportsPersistentNotifications() const
{
    return m_supportsPersistentNotifications;
}

QDebug operator<<(QDebug debug, const NotificationServerSettings &settings)
{
    // Restores the caller's stream settings on return; without it the nospace below would run
    // together whatever the caller writes next.
    QDebugStateSaver saver(debug);
    // The operating system is not written. A default value gives { permission: denied,
    // inpersistent messages: unknown, persistent messages: unknown }.
    debug.nospace() << "{ permission: " << word(settings.permissionStatus())
                    << ", inpersistent messages: " << word(settings.supportsInpersistentNotifications())
                    << ", persistent messages: " << word(settings.supportsPersistentNotifications()) << " }";
    return debug;
}

} // namespace VumoUILib
