// Test main for the application's processes: an Xvfb of this process's own
// for the application's windows and the tray host, while the session bus of
// the keyring session that runs the test stays in place. Listing the tests
// needs neither.
#include <xsession/xsession.h>

#include <QApplication>

#include <gtest/gtest.h>

#include <cstdio>
#include <memory>

extern "C" const char *__asan_default_options()
{
    return "detect_leaks=0:abort_on_error=1";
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
    }
    int result;
    {
        QApplication app(argc, argv);
        result = RUN_ALL_TESTS();
    }
    return result;
}
