/*
 * Gathers formatted records in m_pending and hands them to standard error in a single fwrite.
 * append() only adds to that buffer, except that it first calls flushPending() when more than
 * maxPending bytes are waiting. With the priority prefix on, it also splits each record into lines
 * and tags every one.
 */
#include "consoleappender.h"

#include "logger.h"

#include <cstdio>
#include <cstdlib>

#include <sys/stat.h>
#include <unistd.h>

namespace {
// Beyond this, text kept back goes out before the next record is added.
constexpr int maxPending = 64 * 1024;

bool parseNumber(const QByteArray &text, unsigned long long *number)
{
    // Twenty digits is the length of the largest 64-bit number. The digit check refuses the signs
    // and spaces toULongLong() would accept, and ok catches twenty digits that still overflow.
    if (text.isEmpty() || text.size() > 20)
        return false;
    for (const char c : text) {
        if (c < '0' || c > '9')
            return false;
    }
    bool ok = false;
    *number = text.toULongLong(&ok);
    return ok;
}
} // namespace

bool ConsoleAppender::standardErrorIsJournalStream()
{
    // "<device>:<inode>", both in decimal.
    const QByteArray stream = qgetenv("JOURNAL_STREAM");
    const int colon = stream.indexOf(':');
    unsigned long long device = 0, inode = 0;
    if (colon < 0 || !parseNumber(stream.left(colon), &device) || !parseNumber(stream.mid(colon + 1), &inode))
        return false;
    struct stat status {};
    if (::fstat(STDERR_FILENO, &status) != 0)
        return false;
    return static_cast<unsigned long long>(status.st_dev) == device
        && static_cast<unsigned long long>(status.st_ino) == inode;
}

void ConsoleAppender::setPriorityPrefix(bool prefix)
{
    m_priorityPrefix = prefix;
}

void ConsoleAppender::append(const LogRecord &record)
{
    if (m_pending.size() > maxPending)
        flushPending();
    const QByteArray text = formattedString(record).toLocal8Bit();
    if (!m_priorityPrefix) {
        m_pending += text;
        return;
    }
    const QByteArray prefix = '<' + QByteArray::number(Logger::journalPriority(record.type)) + '>';
    // Whole lines only: a record the format leaves open would join the next.
    int start = 0;
    // A warning "a\nb" becomes "<4>a\n<4>b\n". A final line break ends the loop instead of adding
    // an empty line, while an empty text still gives one prefixed line.
    do {
        int end = text.indexOf('\n', start);
        if (end < 0)
            end = text.size();
        m_pending += prefix;
        m_pending.append(text.constData() + start, end - start);
        m_pending += '\n';
        start = end + 1;
    } while (start < text.size());
}

void ConsoleAppender::flushPending()
{
    if (m_pending.isEmpty())
        return;
    std::fwrite(m_pending.constData(), 1, size_t(m_pending.size()), stderr);
    std::fflush(stderr);
    m_pending.clear();
}
