// Logs one Debug and one Info line to stderr, taking the logging default of
// a program installed as argv[1].
#include <consoleappender.h>
#include <logger.h>

#include <QCoreApplication>
#include <QLoggingCategory>

Q_LOGGING_CATEGORY(probeLogging, "ch.orlaxe.test.probe")

int main(int argc, char *argv[])
{
    // As the programs do: before the application object exists.
    if (argc > 1)
        Logger::quietDebugWhenInstalled(QString::fromLocal8Bit(argv[1]));
    QCoreApplication app(argc, argv);
    auto *console = new ConsoleAppender;
    console->setFormat(QStringLiteral("%l %m\n"));
    Logger::registerAppender(console);
    qCDebug(probeLogging) << "probe detail";
    qCInfo(probeLogging) << "probe info";
    Logger::removeAllAppenders();
    return 0;
}
