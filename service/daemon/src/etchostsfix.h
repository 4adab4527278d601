#pragma once

#include <QLoggingCategory>
#include <QString>

Q_DECLARE_LOGGING_CATEGORY(etcHostsFixLogging)

// Keeps the service's host alias mapped to 127.0.0.1 in the hosts file.
// The file is /etc/hosts unless the environment variable OX_HOSTS_FILE names
// another one.
class EtcHostsFix
{
public:
    // True when the file maps the alias to 127.0.0.1 afterwards.
    static bool perform();
    static QString hostsFilePath();

private:
    EtcHostsFix() = delete;
};
