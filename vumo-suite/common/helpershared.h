#pragma once

// What the application and its privileged helper agree on: names, where the
// helper and the service keep their files, the request protocol and the
// settings the service's settings file must hold. The application takes every
// system location from its environment when set, so tests run in a temporary
// directory; the helper, run by root, takes them from its options alone.

#include <QList>
#include <QSettings>
#include <QString>
#include <QStringList>

#include <sys/types.h>

namespace vumosuite {

// The helper's name: its socket unit, service unit and executable file.
QString helperLabel();
// The local service's label: its .socket and .service units.
QString serviceLabel();

// The helper's listening socket: VUMO_HELPER_SOCKET, default
// /run/ch.orlaxe.vumo.helper.sock (the socket unit's ListenStream).
QString helperSocketPath();
// The service manager: VUMO_SERVICE_MANAGER, default "systemctl".
QString serviceManagerCommand();
// How long the helper waits for it: a restart waits for the service to stop
// and start again.
constexpr int serviceManagerTimeoutMs = 60000;

// Root under which the helper is installed: VUMO_HELPER_INSTALL_ROOT, default "/".
QString helperInstallRoot();
// The installed helper as the service manager sees it (the unit's ExecStart):
// libexec/ under the install prefix.
QString installedHelperSystemPath();

// Root of the service's system locations: OX_SYSTEM_ROOT, else the installed
// system root (as in the service's unit).
QString systemRoot();
// `path` under the folder `root` stands for.
QString underRoot(const QString &root, const QString &path);
// The service's settings file in its configuration directory, under the
// system root above or the one given.
QString serviceSettingsFilePath();
QString serviceSettingsFilePath(const QString &systemRoot);
// The same, relative to the system root.
QString serviceSettingsRelativePath();
// The group whose members the helper serves (besides root) by default.
QString helperGroup();
// The groups of the user as the group database has them now: the primary
// group of the user database and every group that lists the user (as
// getgrouplist gives them). Empty for a uid the user database does not know.
// The helper decides membership by it, and Vumo tells its users by the same.
QList<gid_t> databaseGroups(uid_t uid);

// Settings that plug-ins outside this installation read from the service's
// settings file; each must be present and not empty.
struct RequiredSettings
{
    QString group;
    QStringList keys;
};
QList<RequiredSettings> requiredServiceSettings();
// "group/key" of every required value that is missing or empty.
QStringList missingServiceSettings(const QSettings &settings);

namespace protocol {
// One request per connection: a JSON object on one line, answered by one JSON
// object on one line, after which the helper closes the connection.
inline const char *requestKey() { return "request"; }
inline const char *argumentKey() { return "argument"; }
inline const char *replyKey() { return "reply"; }
inline const char *outputKey() { return "output"; }
inline const char *successKey() { return "success"; }

inline QString checkSystemDaemon() { return QStringLiteral("check_system_daemon"); }
inline QString startSystemDaemon() { return QStringLiteral("start_system_daemon"); }
inline QString restartSystemDaemon() { return QStringLiteral("restart_system_daemon"); }
inline QString createApplicationSupportDir() { return QStringLiteral("create_application_support_dir"); }
// Whether the service's settings file is complete (it is root's alone).
inline QString checkServiceSettings() { return QStringLiteral("check_service_settings"); }
inline QString fixHostsFile() { return QStringLiteral("fix_hosts_file"); }

// Longest request or reply line accepted.
constexpr int maximumMessageSize = 64 * 1024;
} // namespace protocol

// Runs a program with fixed arguments (no shell) and waits for it.
struct CommandResult
{
    bool started = false;
    bool finished = false; // ended on its own within the time allowed
    int exitCode = -1;
    QByteArray output; // standard output and error, merged
    QString errorText;
};
CommandResult runCommand(const QString &program, const QStringList &arguments, int timeoutMs);

} // namespace vumosuite
