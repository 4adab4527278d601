#include <quitpropagationhandler.h>

#include <QCoreApplication>
#include <QTimer>

#include <gtest/gtest.h>

namespace {

TEST(QuitPropagationHandlerTest, quitEndsTheApplicationsEventLoop)
{
    QuitPropagationHandler handler;
    QTimer::singleShot(0, &handler, &QuitPropagationHandler::propagateQuit);
    // Should the request not end the loop, this ends it with another code
    // instead of letting the test hang.
    QTimer fallback;
    fallback.setSingleShot(true);
    QObject::connect(&fallback, &QTimer::timeout, [] { QCoreApplication::exit(1); });
    fallback.start(60000);
    EXPECT_EQ(QCoreApplication::exec(), 0);
}

} // namespace
