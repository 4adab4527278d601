#pragma once

#include <QString>
#include <QtGlobal>

class AbstractAppender;

// Process-wide log dispatcher. Registering the first appender installs a Qt
// message handler, so every qDebug/qCInfo/... of the process, plug-ins
// included, reaches every registered appender.
class Logger
{
public:
    // Takes ownership of the appender.
    static void registerAppender(AbstractAppender *appender);
    // Gives ownership back to the caller.
    static void unregisterAppender(AbstractAppender *appender);
    // Deletes every appender and restores the previous message handler.
    static void removeAllAppenders();

    static QString levelToString(QtMsgType type);

    // Thread number used by the %T placeholder of the calling thread.
    static int currentThreadNumber();

private:
    Logger() = delete;
};
