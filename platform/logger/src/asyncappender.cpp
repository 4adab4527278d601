#include "asyncappender.h"

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdlib>

#include <fcntl.h>
#include <unistd.h>

namespace {

// Every asynchronous appender alive, so the end of the process can write
// out what each still holds.
std::mutex &liveMutex()
{
    static std::mutex mutex;
    return mutex;
}

std::vector<AsyncAppender *> &live()
{
    static std::vector<AsyncAppender *> appenders;
    return appenders;
}

int signalPipe[2] = {-1, -1};

extern "C" void onTerminationSignal(int number)
{
    // Only what is safe in a signal handler: the watcher thread does the rest.
    const unsigned char byte = static_cast<unsigned char>(number);
    const int saved = errno;
    [[maybe_unused]] const ssize_t written = ::write(signalPipe[1], &byte, 1);
    errno = saved;
}

std::vector<AsyncAppender *> liveAppenders()
{
    std::lock_guard<std::mutex> lock(liveMutex());
    return live();
}

} // namespace

AsyncAppender::AsyncAppender(const QList<AbstractAppender *> &appenders, int capacity)
    : m_capacity(size_t(std::max(1, capacity)))
    , m_appenders(appenders)
{
    m_queue.reserve(m_capacity);
    {
        std::lock_guard<std::mutex> lock(liveMutex());
        live().push_back(this);
    }
    // Registered after main began, so it runs before the objects that were
    // made before it are gone; a return from main ends up here as exit does.
    static std::once_flag registered;
    std::call_once(registered, [] { std::atexit(&AsyncAppender::stopAll); });
    m_thread = std::thread(&AsyncAppender::run, this);
}

AsyncAppender::~AsyncAppender()
{
    stop();
    {
        std::lock_guard<std::mutex> lock(liveMutex());
        live().erase(std::remove(live().begin(), live().end(), this), live().end());
    }
    qDeleteAll(m_appenders);
}

void AsyncAppender::addAppender(AbstractAppender *appender)
{
    std::unique_lock<std::mutex> lock(m_mutex);
    // What was logged before goes out without it; the writer takes no new
    // records while the lock is held.
    ++m_waiters;
    m_recordsQueued.notify_one();
    m_recordsWritten.wait(lock, [this] { return m_written == m_queued || !m_running; });
    --m_waiters;
    m_appenders.append(appender);
}

void AsyncAppender::append(const LogRecord &record)
{
    std::unique_lock<std::mutex> lock(m_mutex);
    // An appender that logs while it writes must not wait for itself.
    const bool fromWriter = std::this_thread::get_id() == m_thread.get_id();
    if (m_running && !fromWriter)
        m_roomMade.wait(lock, [this] { return m_queue.size() < m_capacity || !m_running; });
    if (!m_running) {
        writeDirectly(record);
        return;
    }
    m_queue.push_back(record);
    const quint64 number = ++m_queued;
    if (record.type != QtFatalMsg || fromWriter) {
        const bool wake = needsWriter();
        m_writerIdle = false;
        lock.unlock();
        if (wake)
            m_recordsQueued.notify_one();
        return;
    }
    // The process ends after this message: it and all before it go out first.
    ++m_waiters;
    m_recordsQueued.notify_one();
    m_recordsWritten.wait(lock, [this, number] { return m_written >= number || !m_running; });
    --m_waiters;
}

bool AsyncAppender::needsWriter() const
{
    return m_writerIdle || m_queue.size() >= m_capacity / 2;
}

void AsyncAppender::writeDirectly(const LogRecord &record)
{
    // Called with m_mutex held, which keeps direct writes in order.
    for (AbstractAppender *appender : qAsConst(m_appenders))
        appender->write(record);
}

void AsyncAppender::run()
{
    std::vector<LogRecord> batch;
    batch.reserve(m_capacity);
    std::unique_lock<std::mutex> lock(m_mutex);
    const auto urgent = [this] { return m_stopping || m_waiters > 0 || m_queue.size() >= m_capacity / 2; };
    for (;;) {
        m_writerIdle = true;
        m_recordsQueued.wait(lock, [this] { return !m_queue.empty() || m_stopping; });
        m_writerIdle = false;
        if (m_queue.empty())
            break; // stopping
        // Let the burst gather; whoever waits for the records cuts it short.
        if (!urgent())
            m_recordsQueued.wait_for(lock, std::chrono::milliseconds(GatherTime), urgent);
        batch.swap(m_queue);
        lock.unlock();
        m_roomMade.notify_all();
        for (AbstractAppender *appender : qAsConst(m_appenders))
            appender->write(batch);
        const size_t count = batch.size();
        batch.clear();
        lock.lock();
        m_written += count;
        m_recordsWritten.notify_all();
    }
    m_running = false;
    m_roomMade.notify_all();
    m_recordsWritten.notify_all();
}

void AsyncAppender::flush()
{
    std::unique_lock<std::mutex> lock(m_mutex);
    const quint64 target = m_queued;
    ++m_waiters;
    m_recordsQueued.notify_one();
    m_recordsWritten.wait(lock, [this, target] { return m_written >= target || !m_running; });
    --m_waiters;
}

bool AsyncAppender::flushFor(int milliseconds)
{
    std::unique_lock<std::mutex> lock(m_mutex);
    const quint64 target = m_queued;
    ++m_waiters;
    m_recordsQueued.notify_one();
    const bool written = m_recordsWritten.wait_for(lock, std::chrono::milliseconds(milliseconds),
                                                   [this, target] { return m_written >= target || !m_running; });
    --m_waiters;
    return written;
}

void AsyncAppender::stop()
{
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_stopping = true;
    }
    m_recordsQueued.notify_one();
    // Several threads may stop at once (exit, a signal): one joins.
    static std::mutex joining;
    std::lock_guard<std::mutex> lock(joining);
    if (m_thread.joinable() && std::this_thread::get_id() != m_thread.get_id())
        m_thread.join();
}

void AsyncAppender::stopAll()
{
    for (AsyncAppender *appender : liveAppenders())
        appender->stop();
}

void AsyncAppender::flushOnTerminationSignals()
{
    static std::once_flag installed;
    std::call_once(installed, [] {
        if (::pipe2(signalPipe, O_CLOEXEC) != 0)
            return;
        ::fcntl(signalPipe[1], F_SETFL, O_NONBLOCK);
        std::thread([] {
            unsigned char number = 0;
            for (;;) {
                const ssize_t got = ::read(signalPipe[0], &number, 1);
                if (got == 1)
                    break;
                if (got < 0 && errno == EINTR)
                    continue;
                return;
            }
            // A writer stuck on a full pipe must not keep the process alive.
            bool written = true;
            for (AsyncAppender *appender : liveAppenders())
                written = appender->flushFor(2000) && written;
            if (written)
                stopAll();
            struct sigaction action = {};
            action.sa_handler = SIG_DFL;
            sigemptyset(&action.sa_mask);
            ::sigaction(number, &action, nullptr);
            ::kill(::getpid(), number);
        }).detach();
        for (const int number : {SIGTERM, SIGINT, SIGHUP}) {
            struct sigaction current = {};
            if (::sigaction(number, nullptr, &current) != 0 || current.sa_handler != SIG_DFL)
                continue;
            struct sigaction action = {};
            action.sa_handler = &onTerminationSignal;
            sigemptyset(&action.sa_mask);
            action.sa_flags = SA_RESTART;
            ::sigaction(number, &action, nullptr);
        }
    });
}
