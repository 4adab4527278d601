#pragma once

#include "abstractappender.h"

#include <QByteArray>
#include <QElapsedTimer>
#include <QString>

#include <memory>

// Writes each record natively to the systemd journal: the message, the
// priority of its level, its category (QT_CATEGORY), the program's
// identifier (SYSLOG_IDENTIFIER) and, when Qt gives them, the place in the
// code (CODE_FILE, CODE_LINE, CODE_FUNC). A program whose standard error the
// journal reads as a stream (a session bus's activated programs, for one)
// would have every line at the stream's one priority.
//
// It never waits for the journal: a record goes out only when the journal's
// socket takes it at once. A record the journal does not take (no socket, no
// one listening, or a journal that reads none and whose queue is full) goes
// to the fallback instead, with a warning there when that starts; the next
// record the journal takes again is preceded by a line in the journal saying
// so.
class JournalAppender : public AbstractAppender
{
public:
    // Where the journal takes records.
    static QString defaultSocket();

    // Takes ownership of the fallback.
    JournalAppender(const QString &identifier, AbstractAppender *fallback, const QString &socket = defaultSocket());
    ~JournalAppender() override;

    // Whether a journal takes records there: its socket can be reached.
    static bool journalRuns(const QString &socket = defaultSocket());

    // Where a program's records go besides its log file, decided once, now:
    // the journal, natively, where one runs and standard error is no
    // terminal; standard error in the given format otherwise (a terminal,
    // or no journal). The caller takes ownership.
    static AbstractAppender *forStandardError(const QString &identifier, const QString &format,
                                              const QString &socket = defaultSocket());

protected:
    void append(const LogRecord &record) override;

private:
    // 0, or the error by which the journal did not take the record.
    int send(const LogRecord &record);
    int sendInMemoryFile(const QByteArray &entry);
    LogRecord ownRecord(QtMsgType type, const QString &message) const;

    const QByteArray m_identifier;
    const QByteArray m_socket;
    int m_fd = -1;
    std::unique_ptr<AbstractAppender> m_fallback;
    bool m_failing = false;
    QElapsedTimer m_failingSince;
    qint64 m_fallbackRecords = 0;
};
