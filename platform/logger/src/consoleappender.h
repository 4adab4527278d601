#pragma once

#include "abstractstringappender.h"

#include <QByteArray>

// Writes formatted records to standard error, the records of one write
// together.
class ConsoleAppender : public AbstractStringAppender
{
public:
    // Whether standard error is a stream the journal reads for this process:
    // JOURNAL_STREAM, which the service manager sets, names its device and
    // inode. A descriptor handed on elsewhere (a pipe, a terminal) differs.
    // Root's programs ask before they clear their environment.
    static bool standardErrorIsJournalStream();

    // Each line begins with its level's priority ("<4>"), which the
    // journal's stream reads and takes off; every line of a record carries
    // it, since the stream reads each line as a record of its own.
    void setPriorityPrefix(bool prefix);

protected:
    void append(const LogRecord &record) override;
    void flushPending() override;

private:
    QByteArray m_pending;
    bool m_priorityPrefix = false;
};
