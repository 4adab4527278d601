#pragma once

#include <QList>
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
    // A line of what the fixer found or did, at its level.
    struct Note
    {
        QtMsgType type = QtInfoMsg;
        QString text;
    };
    // Whether the file maps the alias afterwards, and the fixer's lines in
    // order, for its caller to log.
    struct Outcome
    {
        bool mapped = false;
        QList<Note> notes;
    };

    // Adds the mapping when it is missing. Needs write access to the file and
    // its folder: run by the privileged start-up step and the helper, never by
    // the service itself. `perform` logs its lines under the fixer's own
    // category and tells whether the file maps the alias afterwards; `repair`
    // logs nothing and hands them over.
    static bool perform();
    static bool perform(const QString &hostsFile);
    static Outcome repair(const QString &hostsFile);
    // Only reads: true when the mapping is there, a warning when it is not.
    static bool check();
    static QString hostsFilePath();

    static constexpr char systemHostsFile[] = "/etc/hosts";

private:
    EtcHostsFix() = delete;
};
