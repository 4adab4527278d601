// Test main for tests that need a real window system: the process gets its
// own Xvfb before the Qt application exists and runs on the xcb platform.
// Listing the tests needs no display. Built with XSESSION_KEEP_SESSION_BUS,
// the session bus of the keyring session that runs the test stays in place.
#include "xsession.h"

#include <QApplication>

#include <gtest/gtest.h>

#include <cstdio>
#include <memory>

extern "C" const char *__asan_default_options()
{
    return "detect_leaks=0:abort_on_error=1:verify_asan_link_order=0";
}

extern "C" const char *__ubsan_default_options()
{
    return "print_stacktrace=1";
}

int main(int argc, char **argv)
{
    ::testing::InitGoogleTest(&argc, argv);
    std::unique_ptr<xsession::XServer> server;
    if (::testing::GTEST_FLAG(list_tests)) {
        qputenv("QT_QPA_PLATFORM", "offscreen");
    } else {
        server = std::make_unique<xsession::XServer>();
        if (!server->isRunning()) {
            std::fprintf(stderr, "No X server for the tests: %s\n", qPrintable(server->error()));
            return 1;
        }
        qputenv("DISPLAY", server->display());
        qputenv("QT_QPA_PLATFORM", "xcb");
#ifndef XSESSION_KEEP_SESSION_BUS
        // No desktop session: Qt uses the X tray and nothing starts a bus.
        qputenv("DBUS_SESSION_BUS_ADDRESS", "unix:path=/nonexistent/vumo-test-no-session-bus");
#endif
    }
    int result;
    {
        QApplication app(argc, argv);
        result = RUN_ALL_TESTS();
    }
    return result;
}
