// The window in a real window system: the process runs on its own Xvfb with
// no window manager, so only the window and the test move the keyboard focus.
// Keys come from xdotool, as from a keyboard.
#include "searchbarwindowtest.h"

#include <xsession/xsession.h>

#include <QGuiApplication>

using namespace searchbartest;

namespace {

class SearchBarWindowOnX : public SearchBarWindowTest
{
protected:
    static void press(const QStringList &arguments)
    {
        bool ok = false;
        xsession::xdotool(arguments, &ok);
        ASSERT_TRUE(ok) << arguments.join(' ').toStdString();
    }
};

TEST_F(SearchBarWindowOnX, ShownByTheFlagItTakesTheKeyboard)
{
    ASSERT_EQ(QGuiApplication::platformName(), QStringLiteral("xcb"));
    showWindow();
    EXPECT_TRUE(window->isExposed());
    press({QStringLiteral("type"), QStringLiteral("ab")});
    ASSERT_SOON_EQ(recorder.actions.size(), 2);
    EXPECT_EQ(takeActions(), (QStringList{"SET_INPUT a", "SET_INPUT ab"}));
}

TEST_F(SearchBarWindowOnX, EscapeHidesTheWindowAndTheNextShowWorks)
{
    showWindow();
    press({QStringLiteral("key"), QStringLiteral("Escape")});
    ASSERT_SOON(!window->isVisible());
    EXPECT_FALSE(applicationModel.isVisible());

    // What the next hot key does: the flag again.
    showWindow();
    EXPECT_TRUE(window->isVisible());
}

TEST_F(SearchBarWindowOnX, ActivatingAnotherWindowHidesIt)
{
    showWindow();
    xsession::ForeignWindow other;
    ASSERT_NE(other.id(), 0u);
    ASSERT_SOON(!window->isVisible());
    EXPECT_FALSE(applicationModel.isVisible());
}

TEST_F(SearchBarWindowOnX, StaysWhileHideOnDeactivationIsOff)
{
    applicationModel.setHideOnDeactivation(false);
    showWindow();
    xsession::ForeignWindow other;
    ASSERT_NE(other.id(), 0u);
    ASSERT_SOON(!window->isActive());
    EXPECT_TRUE(window->isVisible());
    EXPECT_TRUE(applicationModel.isVisible());
}

} // namespace
