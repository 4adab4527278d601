/*
 * Turns a severity and two support flags into one way of presenting, keeping no state between
 * calls.
 */
#include "notificationselector.h"

using VumoUILib::NotificationServerSettings;

NotificationSelector::Action NotificationSelector::selectAction(const NotificationSeverity &severity,
                                                                const NotificationServerSettings &settings)
{
    const NotificationServerSettings::BoolExt inpersistent = settings.supportsInpersistentNotifications();
    const NotificationServerSettings::BoolExt persistent = settings.supportsPersistentNotifications();

    switch (severity) {
    // Only a reported Unsupported drops the notification; Unknown still tries it.
    case AtMostInpersistent:
        return inpersistent == NotificationServerSettings::Unsupported ? Ignore : InpersistentNotification;
    case AtMostPersistent:
        if (persistent != NotificationServerSettings::Unsupported)
            return PersistentNotification;
        return inpersistent == NotificationServerSettings::Unsupported ? Ignore : InpersistentNotification;
    // The weaker kind is enough and is preferred. Inpersistent Unknown with persistent Supported
    // gives PersistentNotification; both Unknown gives MessageBox.
    case AtLeastInpersistent:
        if (inpersistent == NotificationServerSettings::Supported)
            return InpersistentNotification;
        return persistent == NotificationServerSettings::Supported ? PersistentNotification : MessageBox;
    // An inpersistent notification would fall short of this severity, so its flag is not looked
    // at, even when Supported.
    case AtLeastPersistent:
        return persistent == NotificationServerSettings::Supported ? PersistentNotification : MessageBox;
    case AtLeastMessageBox:
        return MessageBox;
    }
    // A severity outside the enum can only come from a cast; the box loses
    // nothing.
    return MessageBox;
}
