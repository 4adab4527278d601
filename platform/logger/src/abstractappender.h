#pragma once

#include <QDateTime>
#include <QMutex>
#include <QString>
#include <QtGlobal>

// One log message as it reaches the appenders.
struct LogRecord
{
    QDateTime time;
    QtMsgType type = QtDebugMsg;
    QString category;
    QString message;
    int thread = 0;          // small per-process thread number, see Logger
    QString file;
    int line = 0;
    QString function;
};

// Base of every appender. write() may be called from any thread; appenders
// are serialised by their own mutex so their append() need not be reentrant.
class AbstractAppender
{
public:
    AbstractAppender() = default;
    virtual ~AbstractAppender() = default;
    AbstractAppender(const AbstractAppender &) = delete;
    AbstractAppender &operator=(const AbstractAppender &) = delete;

    // Messages below this level are dropped by this appender.
    QtMsgType detailsLevel() const;
    void setDetailsLevel(QtMsgType level);

    void write(const LogRecord &record);

protected:
    virtual void append(const LogRecord &record) = 0;

private:
    mutable QMutex m_mutex;
    QtMsgType m_detailsLevel = QtDebugMsg;
};
