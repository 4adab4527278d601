// How far apart the helper spaces restarts, from what the service manager
// says of the unit's start limit.
#include <startlimit.h>

#include <gtest/gtest.h>

TEST(StartLimitTest, SpacingFollowsTheUnitsLimitAndKeepsTheDefaultsForWhatCannotBeRead)
{
    struct Case
    {
        const char *output;
        qint64 intervalMs;
        int burst;
        qint64 spacingMs;
    };
    const Case cases[] = {
        {"StartLimitIntervalUSec=10s\nStartLimitBurst=5\n", 10000, 5, 2501},
        {"StartLimitBurst=3\nStartLimitIntervalUSec=1min 30s\n", 90000, 3, 45001},
        {"StartLimitIntervalUSec=2h 30min\nStartLimitBurst=10\n", 9000000, 10, 1000001},
        {"StartLimitIntervalUSec=1.500s\nStartLimitBurst=2\n", 1500, 2, 1501},
        {"StartLimitIntervalUSec=250us\nStartLimitBurst=2\n", 1, 2, 2},
        // One start per window: each restart after the window of the last.
        {"StartLimitIntervalUSec=10s\nStartLimitBurst=1\n", 10000, 1, 10001},
        // Either at 0: no limit.
        {"StartLimitIntervalUSec=0\nStartLimitBurst=5\n", 0, 5, 0},
        {"StartLimitIntervalUSec=10s\nStartLimitBurst=0\n", 10000, 0, 0},
        // Unreadable or missing: systemd's defaults.
        {"", 10000, 5, 2501},
        {"not-found\n", 10000, 5, 2501},
        {"StartLimitIntervalUSec=infinity\nStartLimitBurst=-1\n", 10000, 5, 2501},
        {"StartLimitIntervalUSec=10 parsecs\nStartLimitBurst=5x\n", 10000, 5, 2501},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.output);
        const StartLimit limit = parseStartLimit(c.output);
        EXPECT_EQ(limit.intervalMs, c.intervalMs);
        EXPECT_EQ(limit.burst, c.burst);
        EXPECT_EQ(restartSpacingMs(limit), c.spacingMs);
    }
}
