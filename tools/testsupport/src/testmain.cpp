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

int main(int argc, char **argv)
{
    ::testing::InitGoogleTest(&argc, argv);
    TestApplication app(argc, argv);
    return RUN_ALL_TESTS();
}
