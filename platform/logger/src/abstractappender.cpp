#include "abstractappender.h"

namespace {
// Qt's enum is not ordered by severity (QtInfoMsg is 4), so rank explicitly.
int severity(QtMsgType type)
{
    switch (type) {
    case QtDebugMsg: return 0;
    case QtInfoMsg: return 1;
    case QtWarningMsg: return 2;
    case QtCriticalMsg: return 3;
    case QtFatalMsg: return 4;
    }
    return 0;
}
}

QtMsgType AbstractAppender::detailsLevel() const
{
    QMutexLocker lock(&m_mutex);
    return m_detailsLevel;
}

void AbstractAppender::setDetailsLevel(QtMsgType level)
{
    QMutexLocker lock(&m_mutex);
    m_detailsLevel = level;
}

void AbstractAppender::write(const LogRecord &record)
{
    QMutexLocker lock(&m_mutex);
    if (severity(record.type) < severity(m_detailsLevel))
        return;
    append(record);
    flushPending();
}

void AbstractAppender::write(const std::vector<LogRecord> &records)
{
    QMutexLocker lock(&m_mutex);
    const int level = severity(m_detailsLevel);
    for (const LogRecord &record : records) {
        if (severity(record.type) >= level)
            append(record);
    }
    flushPending();
}

void AbstractAppender::flush()
{
    QMutexLocker lock(&m_mutex);
    flushPending();
}
