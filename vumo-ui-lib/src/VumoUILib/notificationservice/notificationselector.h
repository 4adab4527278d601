#pragma once

#include <VumoUILib/notificationservice/notificationserversettings.h>

#include <QtGlobal>

// How strongly a notification has to reach the user.
enum NotificationSeverity : qint32 {
    AtMostInpersistent = 0,
    AtMostPersistent = 1,
    AtLeastInpersistent = 2,
    AtLeastPersistent = 3,
    AtLeastMessageBox = 4,
};

// Chooses how a notification is shown from its severity and what the
// notification centre can show.
class NotificationSelector
{
public:
    enum Action : qint32 {
        Ignore = 0,
        InpersistentNotification = 1,
        PersistentNotification = 2,
        MessageBox = 3,
    };

    // The at-most severities take an unknown kind as available and step down
    // to less; the at-least severities need a kind reported as supported and
    // otherwise step up, finally to the library's own message box. The
    // permission and the operating system are not consulted.
    static Action selectAction(const NotificationSeverity &severity,
                               const VumoUILib::NotificationServerSettings &settings);
};
