// Test main: a Qt application object exists for the whole run, as in the
// deliverables, so paths, settings, timers and event loops behave as there.
#include <gtest/gtest.h>

#ifdef VUMO_TEST_GUI
#include <QApplication>
using TestApplication = QApplication;
#else
#include <QCoreApplication>
using TestApplication = QCoreApplication;
#endif

// Qt's own allocations that live until exit make leak reports noise. The
// clock runs preload libfaketime ahead of the sanitizer runtime.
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
    // Tests that need a real window set it themselves.
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    ::testing::InitGoogleTest(&argc, argv);
    TestApplication app(argc, argv);
    return RUN_ALL_TESTS();
}
