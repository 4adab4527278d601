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

    // When the running program is the installed one (the same file as
    // installedExecutable, links followed), Debug messages are dropped
    // unless asked for: Qt ranks QT_LOGGING_RULES and QT_LOGGING_CONF above
    // this default, so "*.debug=true" there turns them back on. A build
    // tree's or a test's copy keeps them. Needs no application object; true
    // when the default was set.
    static bool quietDebugWhenInstalled(const QString &installedExecutable);

    static QString levelToString(QtMsgType type);
    // The syslog priority the journal keeps for a level: Debug 7, Info 6,
    // Warning 4, Critical 2, Fatal 1. Never 0: the journal sends that to
    // every terminal.
    static int journalPriority(QtMsgType type);

    // Thread number used by the %T placeholder of the calling thread.
    static int currentThreadNumber();

private:
    Logger() = delete;
};
