// Freed memory goes back once a burst of requests has ended, not on every
// tick and not while nothing happened.
#include "memorytrimmer.h"

#include <QSignalSpy>
#include <QTest>

#include <gtest/gtest.h>

TEST(MemoryTrimmer, TrimsOnceAfterABurstEnds)
{
    MemoryTrimmer trimmer(20);
    QSignalSpy trimmed(&trimmer, &MemoryTrimmer::trimmed);

    QTest::qWait(100);
    EXPECT_EQ(trimmed.count(), 0) << "nothing happened, nothing to trim";

    trimmer.noteActivity();
    ASSERT_TRUE(trimmed.wait(2000));
    QTest::qWait(100);
    EXPECT_EQ(trimmed.count(), 1);

    // The next burst gets its own trim.
    trimmer.noteActivity();
    ASSERT_TRUE(trimmed.wait(2000));
    EXPECT_EQ(trimmer.trims(), 2);
}
