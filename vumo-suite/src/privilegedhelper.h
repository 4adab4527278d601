#pragma once

#include <QJsonObject>
#include <QMetaType>
#include <QObject>
#include <QString>

#include <functional>
#include <string>

// The application's side of the privileged helper `ch.orlaxe.vumo.helper`:
// whether it is installed and current, its installation, and its commands.
// Every call blocks for at most 10 s (the privileged installation waits for
// the user); a helper that does not answer in time counts as a broken
// connection.

// The service manager knows the helper's socket, and the installed copy is
// root-owned, not writable by group or others, not older than the
// application's copy and, at the same version, byte for byte the application's
// copy.
bool isHelperInstalled(const QString &label);
bool isHelperInstalled(const std::string &label);

// Runs the privileged command (VUMO_PRIVILEGED_COMMAND, default pkexec) on the
// application's copy of the helper with --install.
bool blessHelperWithLabel(const QString &label);
bool blessHelperWithLabel(const std::string &label);

void testHelperConnection(const QString &label, const std::function<void()> &callback);
void testHelperConnection(const std::string &label, const std::function<void()> &callback);
bool testHelperConnectionSync(const QString &label);

// True when the helper reports the service's socket active.
bool checkSystemDaemon(const QString &argument);
// The helper's answer to a start of the service.
enum class StartAnswer {
    None, // no answer: no helper, a broken connection or a time-out
    Started,
    AlreadyRunning, // the service's socket was active already; nothing was started
    Failed, // systemd's reason is in the reply (a port already in use, say)
    SwitchedOff, // the administrator disabled or masked the socket; nothing started
    Refused, // the helper does not serve this user ("Access denied.")
};
Q_DECLARE_METATYPE(StartAnswer)
// True when the helper answered, whatever it reported; `started`, when
// given, tells whether it started the service (not so when it found it
// running already). A failed start is logged as
// a warning with the helper's reply, which carries systemd's reason (a port
// already in use, say).
bool startSystemDaemon(const QString &argument, bool *started = nullptr, StartAnswer *answer = nullptr);
// The same without blocking: `done` runs from the event loop, never after
// `context` is gone, with the helper's reply. Its exchange is logged at
// Debug only: the caller asks again and again during an outage and tells
// what counts itself.
void startSystemDaemonAsync(const QString &argument, QObject *context,
                            const std::function<void(StartAnswer, const QString &reply)> &done);
// `answer`, when given, tells whether the helper restarted the service,
// or left it because the administrator switched its socket off (a service
// that is not running is left to start on its socket's next connection).
bool restartSystemDaemon(const QString &argument, StartAnswer *answer = nullptr);
// The service manager's text as a user reads it: without its advice to read
// the journal or the unit's status, which needs root.
QString withoutRootAdvice(const QString &text);
// `changed`, when given, tells whether the helper created or completed the
// service's settings file (a valid file is left alone).
bool createApplicationSupportDirectory(bool *changed = nullptr);
// Asks the helper whether the service's settings file is complete (a user
// may not read it). False when the helper did not answer or refused.
bool helperFindsServiceSettingsComplete(bool *complete);

// Whether the helper's last answer was "Access denied.": the user is not a
// member of its group. The helper reads membership at each request, so any
// later answer may tell otherwise. The cause is logged when refusals start,
// and their end when the helper answers again.
bool helperRefusedAccess();
// Whether the group database lists this user in the helper's group, as the
// helper reads it (not the groups this process started with).
bool isInHelperGroup();
// This user's name, for the texts that tell what helps.
QString helperUserName();
// What such a user is told: which group, and what helps.
QString helperAccessNoticeTitle();
QString helperAccessNotice();

// One request to the helper; `answered` is false when the connection failed
// or timed out.
struct HelperAnswer
{
    bool answered = false;
    QJsonObject reply;
};
HelperAnswer sendHelperCommand(const QString &command, const QString &argument);

// Where the local service's unit lies; it is installed with the application.
QString serviceUnitPath();
