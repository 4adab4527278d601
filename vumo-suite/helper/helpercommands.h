#pragma once

#include <QString>

struct HelperReply
{
    QString reply;
    QString output;
    bool success = false;
};

// Carries out one request. Only the fixed commands exist, each with fixed
// arguments; nothing of the request becomes a path or a command.
HelperReply runHelperCommand(const QString &request, const QString &argument);

// A request's name and argument as the log shows them: the names the helper
// knows as they are, anything else quoted with every character outside
// printable ASCII escaped (and cut short), so that no peer forges log lines.
QString requestForLog(const QString &request);
QString argumentForLog(const QString &argument);
QString escapedForLog(const QString &text);
