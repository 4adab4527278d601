#pragma once

#include <QString>

// What the tray's traces write in place of a code, a state or a token: only
// whether one was there.
inline const char *secretForLog(const QString &secret)
{
    return secret.isEmpty() ? "<empty>" : "<hidden>";
}
