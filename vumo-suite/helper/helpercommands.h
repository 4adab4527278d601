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
