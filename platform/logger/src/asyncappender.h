#pragma once

#include "abstractappender.h"

#include <QList>

#include <condition_variable>
#include <mutex>
#include <thread>
#include <vector>

// Hands records to other appenders on a thread of its own, so whoever logs
// neither formats nor waits for the disk. Records reach the appenders in the
// order they were logged, from every thread. The queue is bounded: a logger
// that gets ahead of the writer by `capacity` records waits for it, so no
// record is ever dropped. Once woken, the writer lets a burst gather for a
// moment (GatherTime) before it writes, so a busy service wakes it once for
// many records rather than for each.
//
// Nothing is left behind: a fatal message returns only once it and every
// record before it are written; stop(), the destructor and the end of the
// process (exit or a return from main) write out what is queued, and records
// logged after that are written at once by the thread that logs them.
class AsyncAppender : public AbstractAppender
{
public:
    static constexpr int DefaultCapacity = 4096;
    static constexpr int GatherTime = 2; // ms

    // Takes ownership of the appenders.
    explicit AsyncAppender(const QList<AbstractAppender *> &appenders, int capacity = DefaultCapacity);
    ~AsyncAppender() override;

    // Adds an appender, which receives the records logged from now on.
    // Takes ownership.
    void addAppender(AbstractAppender *appender);

    // Returns once every record handed over so far is written.
    void flush() override;
    // Writes out what is queued and ends the thread; from then on records are
    // written by the thread that logs them.
    void stop();

    // Stops every asynchronous appender of the process.
    static void stopAll();

    // Makes SIGTERM, SIGINT and SIGHUP end the process as they would, once
    // the records queued by then are written (for at most two seconds). A
    // signal the process ignores stays ignored.
    static void flushOnTerminationSignals();

protected:
    void append(const LogRecord &record) override;

private:
    void run();
    void writeDirectly(const LogRecord &record);
    bool flushFor(int milliseconds);
    // With m_mutex held: whether a record just queued must wake the writer.
    bool needsWriter() const;

    std::mutex m_mutex;
    std::condition_variable m_recordsQueued;
    std::condition_variable m_roomMade;
    std::condition_variable m_recordsWritten;
    std::vector<LogRecord> m_queue;
    const size_t m_capacity;
    quint64 m_queued = 0;
    quint64 m_written = 0;
    bool m_running = true;
    bool m_stopping = false;
    bool m_writerIdle = false; // waiting for a first record
    int m_waiters = 0;         // threads waiting until everything queued is written
    QList<AbstractAppender *> m_appenders;
    std::thread m_thread;
};
