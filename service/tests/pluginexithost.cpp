// Loads a service plug-in, starts it and returns from main with it still
// loaded, its log appender still registered: Qt deletes the plug-in within
// exit, after the libraries it uses may have torn themselves down.
#include "vumoserviceplugin.h"

#include <consoleappender.h>
#include <logger.h>

#include <QCoreApplication>
#include <QPluginLoader>

int main(int argc, char *argv[])
{
    QCoreApplication app(argc, argv);
    if (argc != 2)
        return 2;
    auto *console = new ConsoleAppender;
    console->setFormat(QStringLiteral("%l %m\n"));
    Logger::registerAppender(console);
    QPluginLoader loader(QString::fromLocal8Bit(argv[1]));
    auto *plugin = qobject_cast<VumoServicePlugin *>(loader.instance());
    if (!plugin)
        return 2;
    plugin->initialize();
    qInfo("started");
    return 0;
}
