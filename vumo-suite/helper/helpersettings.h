#pragma once

#include <QString>
#include <QStringList>

// What the helper runs with: root's own words on its command line (the
// unit's ExecStart, or root typing --install), the only way to name other
// users, programs or paths. The helper reads nothing from its environment,
// which it clears first.
struct HelperSettings
{
    // Whose requests are served: user and group names or ids.
    QString allowedUsers;
    QString allowedGroups;
    // Programs with absolute paths, or names looked up in the helper's fixed PATH.
    QString serviceManager;
    QString journal;
    QString systemRoot;
    QString hostsFile;
    // Where --install puts the helper and its units.
    QString installRoot;

    // The installed defaults: root and the group vumo, systemctl and
    // journalctl, the service's system root, /etc/hosts, /.
    HelperSettings();

    // The command line's options, each named as the member it sets
    // ("allowed-users", "service-manager"...), and their value; paths must
    // be absolute, and `error` says what is wrong when one is not.
    static QStringList optionNames();
    bool apply(const QString &name, const QString &value, QString *error);
};

// Clears the process's environment and sets the few variables a root
// program needs (a fixed PATH, the C locale, root's HOME); systemd's socket
// activation variables stay, which say only which descriptors are handed
// over (and to which process).
void clearHelperEnvironment();
