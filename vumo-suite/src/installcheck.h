#pragma once

#include "privilegedhelper.h"

#include <QString>

// Copies the log-in autostart entry into $XDG_CONFIG_HOME/autostart when it
// is missing; never with VUMO_RUN_FROM_BUILD_TREE=1.
void loadAutostartAgent();
// Installs the privileged helper when it is missing, older than the
// application's copy or not the application's own; never with
// VUMO_RUN_FROM_BUILD_TREE=1.
void loadHelperDaemon();
// Has the helper add the local service's host alias to the hosts file when no
// line maps it.
void fixHostsFile();
// Starts the local service when its socket is not active; an active one is
// restarted only when this start changed its settings (every restart drops
// the contexts and waiting requests of all its clients). The helper's
// answer to the start; Started for a socket that was active already
// (SwitchedOff when the restart found it switched off), Refused when the
// helper does not serve this user, None when it did not answer.
// ServiceStartRetry goes on from there.
StartAnswer loadServiceDaemon(const QString &host, const QString &port, bool settingsChanged);
