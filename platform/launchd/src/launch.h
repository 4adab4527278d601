#pragma once

#include <cstddef>

// Hands over the listening sockets that the service manager opened for this
// process under `name`. On success returns 0 and a malloc'ed array of
// descriptors (free it) with its count. Errors:
//   ENOENT   no socket of that name was passed to the process
//   ESRCH    the process was not started by the service manager
//   EALREADY the sockets have already been handed over
// Sockets are passed the systemd way: descriptors from 3 on, LISTEN_PID
// naming this process, LISTEN_FDS their count and LISTEN_FDNAMES their
// colon-separated names (a .socket unit's FileDescriptorName=, or
// systemd-socket-activate --fdname=).
int launch_activate_socket(const char *name, int **fds, std::size_t *cnt);
