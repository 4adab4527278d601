#include "failurerun.h"

#include <QElapsedTimer>

#include <utility>

namespace webservice {
namespace request {

FailureRun::FailureRun(QString activity)
    : m_activity(std::move(activity)), m_clock([] {
          QElapsedTimer now;
          now.start();
          return now.msecsSinceReference();
      })
{
}

namespace {
FailureRun *outageRun = nullptr;
} // namespace

FailureRun::~FailureRun()
{
    if (outageRun == this)
        outageRun = nullptr;
}

FailureRun *FailureRun::serviceOutage()
{
    return outageRun;
}

void FailureRun::setServiceOutage(FailureRun *run)
{
    outageRun = run;
}

bool FailureRun::repeats(const QString &kind, bool answered)
{
    if (!m_open) {
        m_open = true;
        m_started = m_clock();
    }
    // Out again before this run saw the service back: one outage.
    m_reachedAt = -1;
    ++m_failures;
    m_lastAnswered = answered;
    m_answered = m_answered || answered;
    if (!answered && m_shared)
        return m_shared->repeats(QString(), false);
    // Two kinds in turn (a program on the port that answers now and then)
    // start the run once each, not at every turn.
    if (m_kinds.contains(kind))
        return true;
    m_kinds.insert(kind);
    m_told = true;
    return false;
}

FailureRun::End FailureRun::ends()
{
    End end;
    if (m_open) {
        m_lastLength = (m_reachedAt >= 0 ? m_reachedAt : m_clock()) - m_started;
        if (m_failures > 0) {
            end.failures = m_failures;
            end.msecs = m_lastLength;
        }
    }
    m_open = false;
    m_reachedAt = -1;
    m_failures = 0;
    m_kinds.clear();
    m_lastAnswered = true;
    m_answered = false;
    m_told = false;
    return end;
}

void FailureRun::succeeded(const QLoggingCategory &category)
{
    const bool told = m_told;
    const End end = ends();
    if (end.failures > 0) {
        if (told)
            qCInfo(category).noquote() << endText(m_activity, end);
        else
            qCDebug(category).noquote() << endText(m_activity, end);
    }
    // The service answered: it can be reached again.
    if (m_shared)
        m_shared->succeeded(category);
}

void FailureRun::connected(const QLoggingCategory &category)
{
    if (m_failures > 0 && !m_lastAnswered && !m_answered) {
        succeeded(category);
        return;
    }
    // The outage is over; a failure the service answered before it goes on
    // until the service's next answer tells otherwise.
    m_lastAnswered = true;
    if (m_shared)
        m_shared->succeeded(category);
}

void FailureRun::metElsewhere()
{
    if (!m_open) {
        m_open = true;
        m_started = m_clock();
    }
    m_reachedAt = -1;
}

qint64 FailureRun::reachedElsewhere()
{
    if (!m_open)
        return m_lastLength;
    if (m_reachedAt < 0)
        m_reachedAt = m_clock();
    const qint64 length = m_reachedAt - m_started;
    // No failure of its own waits for an end line: the outage is over here.
    if (m_failures == 0)
        ends();
    return length;
}

QString FailureRun::endText(const QString &activity, const End &end)
{
    return QStringLiteral("%1 works again after %2 s and %3 failed %4.")
        .arg(activity)
        .arg(seconds(end.msecs))
        .arg(end.failures)
        .arg(end.failures == 1 ? QStringLiteral("try") : QStringLiteral("tries"));
}

} // namespace request
} // namespace webservice
