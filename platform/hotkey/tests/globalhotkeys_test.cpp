#include <hotkey/globalhotkeys.h>

#include <testsupport/logcapture.h>
#include <xsession/xservertest.h>

#include <QSignalSpy>
#include <QTest>

#include <gtest/gtest.h>

#include <memory>

using hotkey::GlobalHotKeys;

namespace {

const quint32 space = 0x20;
const quint32 letterA = 0x61;
const int waitMs = 10000;

// Each test has an X server of its own; the hot keys talk to it as DISPLAY
// says, and xdotool presses the keys.
class GlobalHotKeysTest : public xsession::XServerTest
{
protected:
    // Waits until the spy has at least n signals; the events of one xdotool
    // run arrive together, so a signal too many shows in the same count.
    static bool waitFor(QSignalSpy &spy, int n)
    {
        return QTest::qWaitFor([&] { return spy.count() >= n; }, waitMs);
    }
};

TEST_F(GlobalHotKeysTest, PressWithLockKeysIsOnePress)
{
    GlobalHotKeys keysGrabbed;
    ASSERT_TRUE(keysGrabbed.isConnected());
    ASSERT_TRUE(keysGrabbed.grab(space, hotkey::Control));
    QSignalSpy spy(&keysGrabbed, &GlobalHotKeys::pressed);

    keys({"ctrl+space"});
    ASSERT_TRUE(waitFor(spy, 1));
    EXPECT_EQ(spy.count(), 1);
    EXPECT_EQ(spy.at(0).at(0).toUInt(), space);
    EXPECT_EQ(spy.at(0).at(1).toUInt(), unsigned(hotkey::Control));

    // CapsLock, then NumLock as well: the lock keys change nothing.
    keys({"Caps_Lock", "ctrl+space", "Num_Lock", "ctrl+space", "Caps_Lock", "ctrl+space"});
    ASSERT_TRUE(waitFor(spy, 4));
    EXPECT_EQ(spy.count(), 4);
}

TEST_F(GlobalHotKeysTest, HeldKeyIsOnePress)
{
    GlobalHotKeys keysGrabbed;
    ASSERT_TRUE(keysGrabbed.grab(space, hotkey::Control));
    QSignalSpy spy(&keysGrabbed, &GlobalHotKeys::pressed);

    // The server repeats a key held this long many times over.
    xdotool({"keydown", "ctrl+space", "sleep", "1", "keyup", "ctrl+space"});
    keys({"ctrl+space"});
    ASSERT_TRUE(waitFor(spy, 2));
    EXPECT_EQ(spy.count(), 2);
}

TEST_F(GlobalHotKeysTest, CombinationHeldByAnotherClientIsRefused)
{
    auto other = std::make_unique<GlobalHotKeys>();
    ASSERT_TRUE(other->grab(space, hotkey::Control));

    GlobalHotKeys keysGrabbed;
    EXPECT_FALSE(keysGrabbed.grab(space, hotkey::Control));
    EXPECT_FALSE(keysGrabbed.isGrabbed(space));
    // The refusal took nothing from the other client.
    QSignalSpy otherSpy(other.get(), &GlobalHotKeys::pressed);
    keys({"ctrl+space"});
    ASSERT_TRUE(waitFor(otherSpy, 1));

    // Other modifiers with the same key are free.
    EXPECT_TRUE(keysGrabbed.grab(space, hotkey::Alt));
}

TEST_F(GlobalHotKeysTest, ReleasedKeyReachesNoOne)
{
    GlobalHotKeys keysGrabbed;
    ASSERT_TRUE(keysGrabbed.grab(letterA, hotkey::Meta));
    ASSERT_TRUE(keysGrabbed.grab(space, hotkey::Control));
    QSignalSpy spy(&keysGrabbed, &GlobalHotKeys::pressed);

    keysGrabbed.release(letterA);
    EXPECT_FALSE(keysGrabbed.isGrabbed(letterA));
    keys({"super+a", "ctrl+space"});
    ASSERT_TRUE(waitFor(spy, 1));
    EXPECT_EQ(spy.count(), 1);
    EXPECT_EQ(spy.at(0).at(0).toUInt(), space);

    // Grabbing a grabbed keysym again fails; after a release it works.
    EXPECT_FALSE(keysGrabbed.grab(space, hotkey::Alt));
    keysGrabbed.release(space);
    EXPECT_TRUE(keysGrabbed.grab(space, hotkey::Alt));
}

TEST_F(GlobalHotKeysTest, WithoutServerNothingIsGrabbed)
{
    testsupport::LogCapture log;
    GlobalHotKeys keysGrabbed(QByteArrayLiteral(":9999"));
    EXPECT_FALSE(keysGrabbed.isConnected());
    EXPECT_FALSE(keysGrabbed.grab(space, hotkey::Control));
    EXPECT_TRUE(log.contains(QtWarningMsg, QStringLiteral("No X server"))) << qPrintable(log.dump());

    // A keysym that no key carries.
    GlobalHotKeys connected;
    EXPECT_FALSE(connected.grab(0x10fffff, hotkey::Control));
}

} // namespace
