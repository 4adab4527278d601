#pragma once

// Registration of the library's two Qt resource trees: "ui" (the QML user
// interface, its icons and the control style) and "certificate". The
// resource compiler generates the definitions; loading the library registers
// both trees once already, and registering a tree that Qt knows is ignored,
// so callers may register again before they create their Qt application.
// Each function returns 1.

int qInitResources_ui();
int qCleanupResources_ui();
int qInitResources_certificate();
int qCleanupResources_certificate();
