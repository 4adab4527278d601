// Loads a service plug-in, starts it and returns from main with it still
// loaded, its log appender still registered: Qt deletes the plug-in within
// exit, after the libraries it uses may have torn themselves down.
//
// The plug-in's first reader polling pass is held where it begins, before it
// lists the readers and reads the settings, until the application object is
// gone or the plug-in asks the pass's thread to stop.
#include "vumoserviceplugin.h"

#include <consoleappender.h>
#include <logger.h>

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QPluginLoader>
#include <QSemaphore>
#include <QThread>

#include <atomic>
#include <cstdio>

namespace {

const int holdLimit = 30000; // ms

QtMessageHandler logger = nullptr;
std::atomic<bool> passBegun{false};
QSemaphore passHeld;
QSemaphore applicationGone;

void holdFirstPass(QtMsgType type, const QMessageLogContext &context, const QString &message)
{
    if (logger)
        logger(type, context, message);
    if (message != QLatin1String("No reader found -> retry") || passBegun.exchange(true))
        return;
    std::fputs("Holding the first polling pass\n", stderr);
    passHeld.release();
    const QDeadlineTimer deadline(holdLimit);
    while (!QThread::currentThread()->isInterruptionRequested() && !applicationGone.tryAcquire(1, 10)) {
        if (deadline.hasExpired()) {
            std::fputs("The held polling pass was never let go\n", stderr);
            return;
        }
    }
}

int run(int argc, char *argv[])
{
    QCoreApplication app(argc, argv);
    if (argc != 2)
        return 2;
    auto *console = new ConsoleAppender;
    console->setFormat(QStringLiteral("%l %m\n"));
    Logger::registerAppender(console);
    logger = qInstallMessageHandler(holdFirstPass);
    QPluginLoader loader(QString::fromLocal8Bit(argv[1]));
    auto *plugin = qobject_cast<VumoServicePlugin *>(loader.instance());
    if (!plugin)
        return 2;
    plugin->initialize();
    if (!passHeld.tryAcquire(1, holdLimit))
        return 3;
    qInfo("started");
    return 0;
}

} // namespace

int main(int argc, char *argv[])
{
    const int status = run(argc, argv);
    applicationGone.release();
    return status;
}
