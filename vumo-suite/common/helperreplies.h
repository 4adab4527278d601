#pragma once

// Every "reply" text the privileged helper sends, in one place: the helper
// builds its replies from these and the application compares with them.
// Clients and scripts match them literally, so a text never changes.

#include <QString>

namespace vumosuite {
namespace replies {

// The connection.
inline QString accessDenied() { return QStringLiteral("Access denied."); }
inline QString badRequest() { return QStringLiteral("Bad request."); }
inline QString unknownRequest() { return QStringLiteral("Unknown request."); }
// A member's connection beyond those the helper holds at once.
inline QString helperBusy() { return QStringLiteral("The helper is busy; try again later."); }

// The service's units; %1 is the service's label.
inline QString unknownServiceLabel() { return QStringLiteral("Unknown service label."); }
inline QString serviceLoaded() { return QStringLiteral("Service %1 is loaded."); }
inline QString serviceNotLoaded() { return QStringLiteral("Service %1 is not loaded."); }
inline QString serviceStarted() { return QStringLiteral("Service %1 started."); }
// A start asked while the service's socket is active already: nothing was
// started, and nothing waits for the start limit.
inline QString serviceAlreadyRunning() { return QStringLiteral("Service %1 was already running; nothing to start."); }
// A failed start goes on with systemd's reason when it gave one, after a blank.
inline QString serviceNotStarted() { return QStringLiteral("Service %1 could not be started."); }
// A start refused because the administrator disabled or masked the unit;
// %2 is the unit's state as the service manager names it.
inline QString serviceSwitchedOff() { return QStringLiteral("Service %1 was switched off by the administrator (%2)."); }
inline bool isServiceSwitchedOff(const QString &reply, const QString &label)
{
    return reply.startsWith(serviceSwitchedOff().arg(label, QString()).chopped(2));
}
inline QString serviceRestarted() { return QStringLiteral("Service %1 restarted."); }
// A restart asked while the service does not run (its socket starts it at
// the next connection): nothing was restarted.
inline QString serviceNotRunning() { return QStringLiteral("Service %1 is not running; nothing to restart."); }
inline QString serviceNotRestarted() { return QStringLiteral("Service %1 could not be restarted."); }
// %1 is the service manager's error.
inline QString serviceManagerIncomplete() { return QStringLiteral("The service manager did not complete: %1"); }

// The hosts file.
inline QString hostsFileCorrect() { return QStringLiteral("Hosts file is correct."); }
inline QString hostsFileNotRepaired() { return QStringLiteral("Hosts file could not be repaired."); }

// The service's settings file; %1 lists "group/key" names.
inline QString configurationDirectoryNotCreated() { return QStringLiteral("The configuration directory could not be created."); }
inline QString configurationDirectoryIsLink()
{
    return QStringLiteral("The configuration directory or a folder above it is a link or not a folder; refused, nothing changed.");
}
inline QString settingsFileCreated() { return QStringLiteral("Settings file created."); }
inline QString settingsFileNotWritten() { return QStringLiteral("The settings file could not be written."); }
inline QString settingsFileNotRegular() { return QStringLiteral("The settings file is not a regular file."); }
inline QString settingsFileIsLink() { return QStringLiteral("The settings file is a link; refused, nothing changed."); }
inline QString settingsFileValid() { return QStringLiteral("Settings file is valid."); }
inline QString settingsFileNotRead() { return QStringLiteral("The settings file could not be read."); }
inline QString settingsAdded() { return QStringLiteral("Added the missing settings %1."); }
inline QString settingsStillMissing() { return QStringLiteral("Settings still missing: %1."); }
inline QString settingsFileMissing() { return QStringLiteral("Settings file does not exist."); }
inline QString settingsMissing() { return QStringLiteral("Settings missing: %1."); }

} // namespace replies
} // namespace vumosuite
