#pragma once

// Copies the running helper to its system path, installs its socket and
// service units and enables the socket. Needs root. The copy is read from
// `source`, a descriptor of the running executable opened when the process
// started (never the path again, which may have changed since); a source that
// is not owned by root or that group or others may write is refused. Returns
// the exit code.
struct HelperSettings;

int installHelper(int source, const HelperSettings &settings);
