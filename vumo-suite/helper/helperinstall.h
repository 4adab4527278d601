#pragma once

// Copies the running helper to its system path, installs its socket and
// service units and enables the socket. Needs root. Returns the exit code.
int installHelper();
