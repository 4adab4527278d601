#include "logger.h"

#include "abstractappender.h"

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

Registry &registry()
{
    static Registry instance;
    return instance;
}

// The category of the calling thread's last message: a thread mostly logs in
// the same few categories, and the text need not be made anew each time.
QString categoryText(const char *category)
{
    thread_local QString last;
    const QLatin1String name(category ? category : "default");
    if (last != name)
        last = name;
    return last;
}

void messageHandler(QtMsgType type, const QMessageLogContext &context, const QString &message)
{
    LogRecord record;
    record.timestamp = QDateTime::currentMSecsSinceEpoch();
    record.type = type;
    record.category = categoryText(context.category);
    record.message = message;
    record.thread = Logger::currentThreadNumber();
    record.file = QString::fromUtf8(context.file);
    record.line = context.line;
    record.function = QString::fromUtf8(context.function);

    {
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
    if (r.appenders.contains(appender))
        return;
    r.appenders.append(appender);
    if (!r.installed) {
        r.previous = qInstallMessageHandler(messageHandler);
        r.installed = true;
    }
}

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
    qDeleteAll(old);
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

int Logger::currentThreadNumber()
{
    static std::atomic<int> next{1};
    thread_local const int number = next.fetch_add(1);
    return number;
}
