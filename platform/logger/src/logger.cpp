/*
 * Passes every Qt message of the process to the registered appenders. messageHandler() builds one
 * LogRecord and writes it to each appender in the order of registration, in the thread that
 * logged. The list and the handler's state sit in one registry behind a read-write lock: delivery
 * reads, while registering and removing write. The remaining functions map levels to names and
 * priorities, number threads and set the default debug filter.
 */
#include "logger.h"

#include "abstractappender.h"

#include <QFileInfo>
#include <QLoggingCategory>
#include <QReadWriteLock>
#include <QVector>

#include <atomic>
#include <cstdlib>

namespace {

struct Registry
{
    QReadWriteLock lock;
    QVector<AbstractAppender *> appenders;
    QtMessageHandler previous = nullptr;
    bool installed = false;
};

// Never destroyed: messages come until the very end of the process, from
// static destructors and from threads still running then.
Registry &registry()
{
    static Registry *const instance = new Registry;
    return *instance;
}

void messageHandler(QtMsgType type, const QMessageLogContext &context, const QString &message)
{
    LogRecord record;
    record.timestamp = QDateTime::currentMSecsSinceEpoch();
    record.type = type;
    // No per-thread cache of the text: a thread's objects are gone before the
    // last messages of the process come.
    record.category = QString::fromLatin1(context.category ? context.category : "default");
    record.message = message;
    record.thread = Logger::currentThreadNumber();
    record.file = QString::fromUtf8(context.file);
    record.line = context.line;
    record.function = QString::fromUtf8(context.function);

    {
        // Several threads may deliver at once, so write() can run concurrently on one appender.
        // Removal waits for deliveries under way, after which the handler no longer touches the
        // appender. An appender must not register or remove appenders from write(), since this
        // thread still holds the read lock.
        Registry &r = registry();
        QReadLocker lock(&r.lock);
        for (AbstractAppender *appender : qAsConst(r.appenders))
            appender->write(record);
    }
    if (type == QtFatalMsg)
        std::abort();
}

} // namespace

void Logger::registerAppender(AbstractAppender *appender)
{
    if (!appender)
        return;
    Registry &r = registry();
    QWriteLocker lock(&r.lock);
    // A second entry would write each record twice and be deleted twice by removeAllAppenders().
    if (r.appenders.contains(appender))
        return;
    r.appenders.append(appender);
    // Installed once only: a second call would return messageHandler itself as the previous
    // handler, and the real one would be lost.
    if (!r.installed) {
        r.previous = qInstallMessageHandler(messageHandler);
        r.installed = true;
    }
}

// The handler stays installed even when the last appender leaves; only removeAllAppenders() takes
// it out.
void Logger::unregisterAppender(AbstractAppender *appender)
{
    Registry &r = registry();
    QWriteLocker lock(&r.lock);
    r.appenders.removeAll(appender);
}

void Logger::removeAllAppenders()
{
    Registry &r = registry();
    QVector<AbstractAppender *> old;
    {
        QWriteLocker lock(&r.lock);
        old.swap(r.appenders);
        if (r.installed) {
            qInstallMessageHandler(r.previous);
            r.previous = nullptr;
            r.installed = false;
        }
    }
    // Deleted after the lock is released, because a destructor that logs would need the read lock.
    qDeleteAll(old);
}

bool Logger::quietDebugWhenInstalled(const QString &installedExecutable)
{
    // The running file itself, as the kernel knows it.
    const QString running = QFileInfo(QStringLiteral("/proc/self/exe")).canonicalFilePath();
    // canonicalFilePath() is empty for a file that does not exist, so without the first test two
    // missing paths would count as equal.
    if (running.isEmpty() || running != QFileInfo(installedExecutable).canonicalFilePath())
        return false;
    // The journal and the log files keep everything they are given.
    QLoggingCategory::setFilterRules(QStringLiteral("*.debug=false"));
    return true;
}

QString Logger::levelToString(QtMsgType type)
{
    switch (type) {
    case QtDebugMsg: return QStringLiteral("Debug");
    case QtInfoMsg: return QStringLiteral("Info");
    case QtWarningMsg: return QStringLiteral("Warning");
    case QtCriticalMsg: return QStringLiteral("Critical");
    case QtFatalMsg: return QStringLiteral("Fatal");
    }
    return QStringLiteral("Debug");
}

int Logger::journalPriority(QtMsgType type)
{
    switch (type) {
    case QtDebugMsg: return 7;
    case QtInfoMsg: return 6;
    case QtWarningMsg: return 4;
    case QtCriticalMsg: return 2;
    case QtFatalMsg: return 1;
    }
    return 7;
}

int Logger::currentThreadNumber()
{
    // The counter is shared by all threads, and each draws its number on its first call here: the
    // first to ask gets 1. Numbers of ended threads are not handed out again.
    static std::atomic<int> next{1};
    thread_local const int number = next.fetch_add(1);
    return number;
}
