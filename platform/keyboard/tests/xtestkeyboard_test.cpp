#include <keyboard/xtestkeyboard.h>

#include <testsupport/logcapture.h>
#include <typingtarget/xvfbdisplay.h>

#include <gtest/gtest.h>

using keyboard::XTestKeyboard;

namespace {

const QString category = QStringLiteral("ch.orlaxe.vumo.platform.keyboard");

TEST(XTestKeyboardTest, withoutDisplayTypesNothingAndSaysWhy)
{
    testsupport::LogCapture log;
    // Display numbers are taken from 0 upwards: nobody serves this one.
    XTestKeyboard keyboard(":65000");
    EXPECT_FALSE(keyboard.isOpen());
    EXPECT_FALSE(keyboard.tapKey(0x30));
    EXPECT_TRUE(log.contains(QtWarningMsg, "Cannot type: no X display", category)) << qPrintable(log.dump());
}

TEST(XTestKeyboardTest, keysymWithoutKeyIsRefused)
{
    typingtarget::XvfbDisplay display;
    ASSERT_TRUE(display.isRunning()) << qPrintable(display.error());
    testsupport::LogCapture log;
    XTestKeyboard keyboard(display.name());
    ASSERT_TRUE(keyboard.isOpen());
    // U+1F600 has no key in the server's keymap; the digit has.
    EXPECT_FALSE(keyboard.tapKey(0x0101F600));
    EXPECT_TRUE(keyboard.tapKey(0x30));
    EXPECT_TRUE(log.contains(QtWarningMsg, "The keymap has no key for keysym", category)) << qPrintable(log.dump());
}

} // namespace
