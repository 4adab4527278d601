#pragma once

#include <QDateTime>
#include <QMutex>
#include <QString>
#include <QtGlobal>

#include <vector>

// One log message as it reaches the appenders.
struct LogRecord
{
    // When set, the time shown; otherwise the local time of timestamp. The
    // message handler only takes the timestamp: turning it into local time
    // costs a time-zone look-up, which the appenders do once per millisecond.
    QDateTime time;
    qint64 timestamp = 0; // milliseconds since the epoch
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

    // Each record is written out before the call returns.
    void write(const LogRecord &record);
    // All of them, in order, written out together at the end.
    void write(const std::vector<LogRecord> &records);
    // Returns once everything handed to write so far has reached its
    // destination.
    virtual void flush();

protected:
    // May keep the text back until flushPending.
    virtual void append(const LogRecord &record) = 0;
    // Writes out what append kept back; called at the end of every write.
    virtual void flushPending() {}

private:
    mutable QMutex m_mutex;
    QtMsgType m_detailsLevel = QtDebugMsg;
};
