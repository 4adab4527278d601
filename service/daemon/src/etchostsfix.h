#pragma once

#include <QLoggingCategory>
#include <QString>

Q_DECLARE_LOGGING_CATEGORY(etcHostsFixLogging)

// Keeps the service's host alias mapped to 127.0.0.1 in the hosts file.
// The file is /etc/hosts unless the environment variable OX_HOSTS_FILE names
// another one; the service's root step takes nothing from the environment and
// names its file itself.
class EtcHostsFix
{
public:
    // Adds the mapping when it is missing. Needs write access to the file and
    // its folder: run by the privileged start-up step and the helper, never by
    // the service itself. True when the file maps the alias afterwards.
    static bool perform();
    static bool perform(const QString &hostsFile);
    // Only reads: true when the mapping is there, a warning when it is not.
    static bool check();
    static QString hostsFilePath();

    static constexpr char systemHostsFile[] = "/etc/hosts";

private:
    EtcHostsFix() = delete;
};
