/*
 * Presses real key combinations on an X server and counts the keyPressed signals of a
 * KeyboardListener. A test typically registers combinations with setKey(), sends keys through the
 * fixture and waits on a QSignalSpy until the expected total is reached. The spy is never cleared,
 * so the expected numbers within a test are running totals. Other tests cover what is refused with
 * an exception and what is only logged: a combination already taken, or no X server at all.
 */
#include <VumoUILib/keyboardlistener.h>

#include <hotkey/globalhotkeys.h>
#include <testsupport/logcapture.h>
#include <xsession/xservertest.h>

#include <QSignalSpy>
#include <QTest>

#include <gtest/gtest.h>

#include <stdexcept>

namespace {

const QString category = QStringLiteral("ch.orlaxe.vumo.vumoui.keyboardlistener");
// Upper limit of a wait only; a wait that succeeds returns as soon as the count is reached.
const int waitMs = 10000;

// Each test has an X server of its own, which the listener reaches through
// DISPLAY; xdotool presses the keys. The events of one xdotool run arrive
// together, so a press too many shows in the count that a wait returns.
class KeyboardListenerTest : public xsession::XServerTest
{
protected:
    // Waits by running the event loop, which lets the listener receive its X events. It returns
    // the real count and not the expected one, so that callers comparing for equality also notice
    // surplus presses. A timeout is recorded as a failure, but the test goes on.
    static int pressesAfterWaiting(QSignalSpy &spy, int expected)
    {
        if (!QTest::qWaitFor([&] { return spy.count() >= expected; }, waitMs))
            ADD_FAILURE() << "waited in vain for " << expected << " presses";
        return spy.count();
    }
};

TEST_F(KeyboardListenerTest, ControlSpaceIsOnePressEachTime)
{
    KeyboardListener listener;
    QSignalSpy spy(&listener, &KeyboardListener::keyPressed);
    listener.setKey(Qt::ControlModifier, Qt::Key_Space);

    keys({"ctrl+space"});
    EXPECT_EQ(pressesAfterWaiting(spy, 1), 1);

    // With NumLock on.
    keys({"Num_Lock", "ctrl+space", "Num_Lock"});
    // NumLock counts as a modifier in X, so a grab for plain Control+Space alone would miss this
    // press. The total goes from 1 to 2.
    EXPECT_EQ(pressesAfterWaiting(spy, 2), 2);

    // Held for a second, while the server repeats the key; then Control
    // with another key, which is not ours, and one more press.
    xdotool({"keydown", "ctrl+space", "sleep", "1", "keyup", "ctrl+space"});
    // The held key adds one press however often the server repeats it (total 3), Control+A adds
    // none, and the last Control+Space makes 4. A repeat passed on as a press would push the total
    // above 4.
    keys({"ctrl+a", "ctrl+space"});
    EXPECT_EQ(pressesAfterWaiting(spy, 4), 4);

    // No native event is stopped.
    EXPECT_FALSE(listener.nativeEventFilter(QByteArrayLiteral("xcb_generic_event_t"), nullptr, nullptr));
}

TEST_F(KeyboardListenerTest, EveryModifierAndKindOfKey)
{
    struct Case
    {
        Qt::KeyboardModifiers modifiers;
        Qt::Key key;
        QString combination;
    };
    const QList<Case> cases{
        {Qt::ShiftModifier, Qt::Key_Z, "shift+z"},
        {Qt::AltModifier, Qt::Key_9, "alt+9"},
        {Qt::MetaModifier, Qt::Key_A, "super+a"},
        {Qt::ControlModifier, Qt::Key_F1, "ctrl+F1"},
        {Qt::ControlModifier, Qt::Key_F12, "ctrl+F12"},
    };
    // Listener and spy are made anew for each case, so every count starts at zero and the previous
    // combination is released with its listener.
    for (const Case &c : cases) {
        KeyboardListener listener;
        QSignalSpy spy(&listener, &KeyboardListener::keyPressed);
        listener.setKey(c.modifiers, c.key);
        keys({c.combination});
        EXPECT_EQ(pressesAfterWaiting(spy, 1), 1) << qPrintable(c.combination);
    }
}

TEST_F(KeyboardListenerTest, SecondKeyKeepsBothAndNewModifiersReplaceOld)
{
    KeyboardListener listener;
    QSignalSpy spy(&listener, &KeyboardListener::keyPressed);
    listener.setKey(Qt::ControlModifier, Qt::Key_Space);
    // A different key is added beside the first one, so both combinations count: one press each
    // gives 2.
    listener.setKey(Qt::MetaModifier, Qt::Key_A);
    keys({"ctrl+space", "super+a"});
    EXPECT_EQ(pressesAfterWaiting(spy, 2), 2);

    // The same key with other modifiers: only the new combination counts.
    listener.setKey(Qt::AltModifier, Qt::Key_Space);
    // Control+Space must no longer count and Alt+Space must, so the total rises by one, from 2 to
    // 3.
    keys({"ctrl+space", "alt+space"});
    EXPECT_EQ(pressesAfterWaiting(spy, 3), 3);
    // Replacing the modifiers of Space must leave the other key alone: Super+A still counts and
    // makes 4.
    keys({"super+a"});
    EXPECT_EQ(pressesAfterWaiting(spy, 4), 4);
}

TEST_F(KeyboardListenerTest, RejectedCombinationsChangeNothing)
{
    KeyboardListener listener;
    QSignalSpy spy(&listener, &KeyboardListener::keyPressed);
    listener.setKey(Qt::ControlModifier, Qt::Key_Space);

    struct Case
    {
        Qt::KeyboardModifiers modifiers;
        Qt::Key key;
        const char *error;
    };
    // The message tells which check refused the combination: the modifier has to be exactly one of
    // the supported ones, so none, two together or the keypad flag fail, while Return and F15 fail
    // as keys.
    const QList<Case> cases{
        {Qt::NoModifier, Qt::Key_Space, "Invalid hotkey modifier"},
        {Qt::ControlModifier | Qt::ShiftModifier, Qt::Key_Space, "Invalid hotkey modifier"},
        {Qt::KeypadModifier, Qt::Key_Space, "Invalid hotkey modifier"},
        {Qt::ControlModifier, Qt::Key_Return, "Invalid hotkey"},
        {Qt::ControlModifier, Qt::Key_F15, "Invalid hotkey"},
        // The key is checked first.
        {Qt::NoModifier, Qt::Key_Return, "Invalid hotkey"},
    };
    for (const Case &c : cases) {
        // Reaching the line after setKey() means that nothing was thrown, which is itself the
        // failure.
        try {
            listener.setKey(c.modifiers, c.key);
            ADD_FAILURE() << "no exception for " << c.error;
        } catch (const std::runtime_error &error) {
            EXPECT_STREQ(error.what(), c.error);
        }
    }

    // After six refusals the first combination must still be registered, and only once.
    keys({"ctrl+space"});
    EXPECT_EQ(pressesAfterWaiting(spy, 1), 1);
}

TEST_F(KeyboardListenerTest, CombinationTakenByAnotherClientIsLogged)
{
    hotkey::GlobalHotKeys otherClient;
    // 0x20 is the value of Qt::Key_Space. X grants a key combination to one client at a time, so
    // holding it here makes the listener's own request for Control+Space fail.
    ASSERT_TRUE(otherClient.grab(0x20, hotkey::Control));

    testsupport::LogCapture log;
    KeyboardListener listener;
    // Unlike an invalid combination, one that is already taken must not throw; the log message is
    // the only sign checked.
    listener.setKey(Qt::ControlModifier, Qt::Key_Space);
    EXPECT_TRUE(log.contains(QtDebugMsg, QStringLiteral("Could not register hot key"), category))
        << qPrintable(log.dump());
}

// A plain TEST without the fixture, so no X server is started for it.
TEST(KeyboardListenerWithoutX, LogsAndGoesOn)
{
    const QByteArray previousDisplay = qgetenv("DISPLAY");
    // DISPLAY has to name an unreachable server before the listener is built, because both the
    // event filter and the key registration are expected to fail.
    qputenv("DISPLAY", ":9999");
    testsupport::LogCapture log;
    KeyboardListener listener;
    listener.setKey(Qt::ControlModifier, Qt::Key_Space);
    qputenv("DISPLAY", previousDisplay);
    EXPECT_TRUE(log.contains(QStringLiteral("Could not install event filter"), category)) << qPrintable(log.dump());
    EXPECT_TRUE(log.contains(QStringLiteral("Could not register hot key"), category));
}

} // namespace
