#include "consoleappender.h"

#include <cstdio>

namespace {
// Beyond this, text kept back goes out before the next record is added.
constexpr int maxPending = 64 * 1024;
}

void ConsoleAppender::append(const LogRecord &record)
{
    if (m_pending.size() > maxPending)
        flushPending();
    m_pending += formattedString(record).toLocal8Bit();
}

void ConsoleAppender::flushPending()
{
    if (m_pending.isEmpty())
        return;
    std::fwrite(m_pending.constData(), 1, size_t(m_pending.size()), stderr);
    std::fflush(stderr);
    m_pending.clear();
}
