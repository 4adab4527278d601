#pragma once

#include <QString>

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
    // The unit the call starts, whose start limit spaces such calls; empty
    // for calls that start nothing.
    QString startLimitUnit;
};

// What a request asks for: a reply at once, or a service-manager call.
struct HelperWork
{
    bool immediate = true;
    HelperReply reply;
    ServiceManagerCall call;
};

// Plans one request. Only the fixed commands exist, each with fixed
// arguments; nothing of the request becomes a path or a command. The repairs
// of files are quick and carried out here.
HelperWork planHelperCommand(const QString &request, const QString &argument);

// The reply for a service-manager call's outcome.
HelperReply serviceManagerReply(const ServiceManagerCall &call, bool finished, int exitCode, const QByteArray &output,
                                const QString &errorText);

// A request's name and argument as the log shows them: the names the helper
// knows as they are, anything else quoted with every character outside
// printable ASCII escaped (and cut short), so that no peer forges log lines.
QString requestForLog(const QString &request);
QString argumentForLog(const QString &argument);
QString escapedForLog(const QString &text);
