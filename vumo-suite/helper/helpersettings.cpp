/*
 * Builds the helper's settings from fixed defaults, lets the command line replace them one option
 * at a time, and resets the process environment. The caller takes the names from optionNames,
 * passes the values to apply, and stops at the first false. clearHelperEnvironment does not use
 * the settings; it changes the whole process.
 */
#include "helpersettings.h"

#include <helpershared.h>
#include <vumo/installdefaults.h>

#include <cstdlib>
#include <map>
#include <string>

#include <pwd.h>
#include <unistd.h>

HelperSettings::HelperSettings()
    : allowedUsers(QStringLiteral("root"))
    , allowedGroups(vumosuite::helperGroup())
    , serviceManager(QStringLiteral("systemctl"))
    , journal(QStringLiteral("journalctl"))
    , systemRoot(QString::fromUtf8(vumo::installdefaults::systemRoot))
    , hostsFile(QStringLiteral("/etc/hosts"))
    , installRoot(QStringLiteral("/"))
{
}

// The order matters: main pairs these names by index with its own list of descriptions, so a new
// option goes at the same place in both.
QStringList HelperSettings::optionNames()
{
    return {QStringLiteral("allowed-users"), QStringLiteral("allowed-groups"), QStringLiteral("service-manager"),
            QStringLiteral("journal"),       QStringLiteral("system-root"),    QStringLiteral("hosts-file"),
            QStringLiteral("install-root")};
}

bool HelperSettings::apply(const QString &name, const QString &value, QString *error)
{
    // The two lists hold names or ids. The other values are paths, so a bare "systemctl" is
    // refused here although it is the default.
    const bool list = name == QLatin1String("allowed-users") || name == QLatin1String("allowed-groups");
    if (!list && !value.startsWith(QLatin1Char('/'))) {
        *error = QStringLiteral("--%1 needs an absolute path, not '%2'").arg(name, value);
        return false;
    }
    if (name == QLatin1String("allowed-users"))
        allowedUsers = value;
    else if (name == QLatin1String("allowed-groups"))
        allowedGroups = value;
    else if (name == QLatin1String("service-manager"))
        serviceManager = value;
    else if (name == QLatin1String("journal"))
        journal = value;
    else if (name == QLatin1String("system-root"))
        systemRoot = value;
    else if (name == QLatin1String("hosts-file"))
        hostsFile = value;
    else if (name == QLatin1String("install-root"))
        installRoot = value;
    return true;
}

void clearHelperEnvironment()
{
    // Copied into strings, because clearenv may invalidate the pointers that getenv returned.
    std::map<std::string, std::string> kept;
    for (const char *name : {"LISTEN_PID", "LISTEN_FDS", "LISTEN_FDNAMES"}) {
        if (const char *value = std::getenv(name))
            kept[name] = value;
    }
    ::clearenv();
    for (const auto &[name, value] : kept)
        ::setenv(name.c_str(), value.c_str(), 1);
    ::setenv("PATH", "/usr/sbin:/usr/bin:/sbin:/bin", 1);
    ::setenv("LC_ALL", "C", 1);
    // HOME falls back to / when the user has no entry or its directory is not an absolute path.
    const passwd *user = ::getpwuid(::getuid());
    ::setenv("HOME", user && user->pw_dir && user->pw_dir[0] == '/' ? user->pw_dir : "/", 1);
}
