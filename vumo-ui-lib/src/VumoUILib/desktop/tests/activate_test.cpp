#include <VumoUILib/applicationhelper.h>

#include <xsession/xsession.h>

#include <QGuiApplication>
#include <QRasterWindow>
#include <QSignalSpy>
#include <QTest>

#include <gtest/gtest.h>

namespace {

const int waitMs = 10000;

quint32 focusedWindow()
{
    bool ok = false;
    const QString id = xsession::xdotool({QStringLiteral("getwindowfocus")}, &ok);
    EXPECT_TRUE(ok);
    return id.toUInt();
}

// Runs on its own Xvfb with no window manager: nothing but our calls moves
// the keyboard focus.
TEST(ApplicationHelperActivateTest, ShownWindowTakesTheFocusFromAnotherApplication)
{
    xsession::ForeignWindow other;
    ASSERT_NE(other.id(), 0u);
    ASSERT_EQ(focusedWindow(), other.id());

    QRasterWindow window;
    window.setGeometry(100, 100, 300, 200);
    window.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&window, waitMs));
    EXPECT_EQ(focusedWindow(), other.id());

    ApplicationHelper::activate();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&window, waitMs));
    EXPECT_EQ(focusedWindow(), quint32(window.winId()));
}

// Windows outside the window manager's care (such as the tray icon's) and
// hidden ones are left alone, whatever their order.
TEST(ApplicationHelperActivateTest, OnlyShownOrdinaryWindowsAreActivated)
{
    QRasterWindow window;
    window.setGeometry(100, 100, 300, 200);
    window.show();
    QRasterWindow trayLike;
    trayLike.setFlags(Qt::Window | Qt::FramelessWindowHint | Qt::BypassWindowManagerHint);
    trayLike.setGeometry(500, 0, 22, 22);
    trayLike.show();
    QRasterWindow hidden;
    hidden.create();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&window, waitMs));
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&trayLike, waitMs));

    ApplicationHelper::activate();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&window, waitMs));
    EXPECT_EQ(focusedWindow(), quint32(window.winId()));
    EXPECT_FALSE(hidden.isVisible());
}

} // namespace
