#pragma once

#include <QList>
#include <QString>

#include <sys/types.h>

class QLoggingCategory;
struct HelperSettings;

struct HelperReply
{
    QString reply;
    QString output;
    bool success = false;
};

#include <QByteArray>
#include <QStringList>

// A call of the service manager that a request needs, and the replies for
// its outcome. The server runs such calls one at a time, without blocking
// other requests.
struct ServiceManagerCall
{
    QStringList arguments;
    QString succeeded;
    QString failed;
    // The unit the call starts, whose start limit spaces it from the
    // previous start or restart; empty for calls that start nothing.
    QString startLimitUnit;
    // The unit whose failure systemd's journal explains when the call fails
    // (the socket of a start); empty: none is looked up.
    QString reasonUnit;
    // The unit whose activity is read first, before the call waits for its
    // turn: when it is active the call is not run, and the reply is
    // `alreadyRunning`, a success. Empty: nothing is read.
    QString activeUnit;
    QString alreadyRunning;
    // The unit whose enablement is read right before the call: when the
    // administrator disabled or masked it the call is not run, and the reply
    // is `switchedOff` with the unit's state for %1. Empty: nothing is read.
    QString enabledUnit;
    QString switchedOff;
    // The unit the call acts on only while it runs (a try-restart): read
    // after the enablement; when it is not active the call is not run and
    // the reply is `notRunning`, a success. Empty: nothing is read.
    QString runningUnit;
    QString notRunning;
};

// Whether "systemctl is-enabled" output says the administrator switched the
// unit off; `state` gets the state named.
bool isSwitchedOff(const QByteArray &isEnabledOutput, QString *state);

// A line that the work of a request has to say (what a repair found or did).
// The server says it for the user who asked, once a minute as the request
// itself; a Debug line as it comes, in the category of the unit that wrote it.
struct WorkNote
{
    QtMsgType type = QtInfoMsg;
    QString text;
    // That unit's category; null: the helper's own.
    const QLoggingCategory &(*category)() = nullptr;
};

// What a request asks for: a reply at once, or a service-manager call.
struct HelperWork
{
    bool immediate = true;
    HelperReply reply;
    ServiceManagerCall call;
    QList<WorkNote> notes;
};

// Plans one request. Only the fixed commands exist, each with fixed
// arguments; nothing of the request becomes a path or a command. The repairs
// of files are quick and carried out here.
HelperWork planHelperCommand(const QString &request, const QString &argument, const HelperSettings &settings);

// The reply for a service-manager call's outcome.
HelperReply serviceManagerReply(const ServiceManagerCall &call, bool finished, int exitCode, const QByteArray &output,
                                const QString &errorText);

// Why systemd says the unit failed: from the service manager's
// "InvocationID=" and "Result=" lines of the unit (`show`) and the journal's
// error lines of systemd itself about that invocation, the first of those
// (as "<unit>: Failed to create listening socket (127.0.0.1:8743): Address
// already in use"), else the unit's result; empty when neither tells.
// Control and format characters are escaped, and the text is cut short.
QString failureReason(const QString &unit, const QByteArray &journal, const QString &result);
// The value of a "Name=value" line of `show`.
QString shownValue(const QByteArray &output, const QString &name);
// The reply for a failed call with the reason, when there is one.
HelperReply withReason(HelperReply reply, const QString &reason);

// A request's name and argument as the log shows them: the names the helper
// knows as they are, anything else quoted with every character outside
// printable ASCII escaped (and cut short), so that no peer forges log lines.
QString requestForLog(const QString &request);
// What requests are counted as in the log: the names the helper knows, and
// "unknown" for all others.
QString requestKindForLog(const QString &request);
class PeerLog;
// "Reply: <reply> success: <true|false>", once a minute for each reply: a
// new outcome is logged at once, the same again only counted.
void logReply(PeerLog &log, const HelperReply &reply);
// A request's notes, each once a minute for the user who asked and for itself.
void logNotes(PeerLog &log, uid_t uid, const QList<WorkNote> &notes);
QString argumentForLog(const QString &argument);
QString escapedForLog(const QString &text);
