#include <keyboardemulator.h>

#include <testsupport/tempenvironment.h>
#include <typingtarget/typingtargetprocess.h>
#include <typingtarget/xvfbdisplay.h>

#include <X11/Xlib.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <iterator>

namespace {

// Whether any key of the display is down.
bool anyKeyHeld(const QByteArray &displayName)
{
    Display *display = XOpenDisplay(displayName.constData());
    if (!display)
        return true;
    char keys[32] = {};
    XQueryKeymap(display, keys);
    XCloseDisplay(display);
    return std::any_of(std::begin(keys), std::end(keys), [](char bits) { return bits != 0; });
}

TEST(KeyboardEmulatorTest, digitsReachTheFocusedProgramOfAnotherProcessAndNoKeyStaysHeld)
{
    typingtarget::XvfbDisplay display;
    ASSERT_TRUE(display.isRunning()) << qPrintable(display.error());
    typingtarget::TypingTargetProcess target(display.name());
    ASSERT_TRUE(target.start()) << qPrintable(target.error());
    testsupport::TempEnvironment environment;
    environment.setEnv("DISPLAY", display.name());

    const KeyboardEmulator emulator;
    emulator.sendKeySequence("80756");
    ASSERT_TRUE(target.waitForTexts(5));
    EXPECT_EQ(target.texts(), QStringList({"8", "80", "807", "8075", "80756"}));

    // The hyphen is skipped, not typed as 0.
    emulator.sendKeySequence("12-3");
    ASSERT_TRUE(target.waitForTexts(8));
    EXPECT_EQ(target.texts().mid(5), QStringList({"807561", "8075612", "80756123"}));

    // Nothing for the empty text and for text without digits: the next
    // change is the digit typed after them.
    emulator.sendKeySequence("");
    emulator.sendKeySequence("-a ");
    emulator.sendKeySequence("9");
    ASSERT_TRUE(target.waitForTexts(9));
    EXPECT_EQ(target.texts().mid(8), QStringList({"807561239"}));

    EXPECT_FALSE(anyKeyHeld(display.name()));
}

} // namespace
