#pragma once

#include <QString>
#include <QStringList>

#include <string>

// Where the application is installed (bin/, libexec/, share/vumo/ below it):
// VUMO_APPLICATION_ROOT when set, otherwise the directory above the
// executable's bin/.
QString applicationRoot();

// Changes a file in a system location through the privileged helper. The
// helper takes no content: each known destination maps onto the helper's own
// repair of that file (the hosts file, the service's settings file); the
// service's unit is installed with the application and needs no write. Any
// other path is refused. Failures are only logged. True when the helper
// created or completed the service's settings file.
bool writeSystemFile(const QString &path, const QStringList &lines);

// A text file of the application's resources (share/vumo/), split at every
// "\n" with empty parts kept; missing or unreadable: one empty line.
QStringList readBundleResourceFile(const QString &name);
// The application's settings fixed at installation (share/vumo/VumoUI-install.ini).
QString installSettingsFilePath();

QString qGetBundleIdentifier();
// The application root.
QString qGetBundleFileName();
std::string getBundleIdentifier();
std::string getBundleFileName();

// Reports a failed authorization of the privileged command by its exit status
// (126: the user dismissed the dialog, 127: not authorized).
void logAuthorizationStatus(int status, const QString &text);
