#pragma once

#include <QByteArray>
#include <QString>

// How often the service manager lets a unit start: more than `burst` starts
// within `intervalMs` and it refuses the next one and leaves the unit failed.
struct StartLimit
{
    qint64 intervalMs = 10000; // systemd's defaults
    int burst = 5;
};

// The limit from "systemctl show --property=StartLimitIntervalUSec
// --property=StartLimitBurst" output; a value that is missing or cannot be
// read keeps systemd's default.
StartLimit parseStartLimit(const QByteArray &showOutput);

// The least time between the end of one restart and the start of the next
// so that restarts alone make at most burst - 1 starts in any window of the
// interval (one start is left for the unit's own activation); 0 when the
// unit has no limit.
qint64 restartSpacingMs(const StartLimit &limit);

// The form the service manager uses in "show", for the logs.
QString startLimitText(const StartLimit &limit);
