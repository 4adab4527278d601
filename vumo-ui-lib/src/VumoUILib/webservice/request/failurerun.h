#pragma once

// A poll that fails the same way each time (a plug-in the service lacks, a
// service that is down, another program on its port) must not fill the log:
// the failure is logged when it starts, the run once when it ends, with how
// long it lasted and how many tries failed; the repeats go to Debug. A poll
// keeps one of these for as long as it runs and hands it to each request.

#include <QLoggingCategory>
#include <QSet>
#include <QString>
#include <QtGlobal>

#include <functional>

namespace webservice {
namespace request {

class FailureRun
{
public:
    // Monotonic milliseconds; tests set their own.
    using Clock = std::function<qint64()>;

    // The activity names what works again in the end line ("Querying the
    // card readers").
    explicit FailureRun(QString activity = QString());
    ~FailureRun();
    FailureRun(const FailureRun &) = delete;
    FailureRun &operator=(const FailureRun &) = delete;

    void setClock(Clock clock) { m_clock = std::move(clock); }
    // Failures that found no service (refused, another program on its port)
    // are one outage, whichever poll meets it: the shared run logs its start
    // and its end, and this run's own end of such failures is a Debug line.
    void setShared(FailureRun *shared) { m_shared = shared; }
    QString activity() const { return m_activity; }

    // A failure of this kind (its message); answered tells whether the
    // service's answer carried it (a status), not the lack of a connection.
    // True when the kind was seen before in the run: a repeat; false when it
    // starts the run or is a kind new to it.
    bool repeats(const QString &kind, bool answered = true);
    bool failing() const { return m_failures > 0; }

    struct End
    {
        int failures = 0; // 0 when no run was going
        qint64 msecs = 0; // from the run's first failure to its end
    };
    // Ends the run, of whatever kinds; failures 0 when none ran.
    End ends();
    // A success: logs the end of the run at info level, when one ran.
    void succeeded(const QLoggingCategory &category);
    // A verified connection to the service was made: a run whose last
    // failure found no service (refused, another program on its port) ends
    // here, as a long poll may hold its answer for minutes.
    void connected(const QLoggingCategory &category);

    // "<activity> works again after <s> s and <n> failed tries."
    static QString endText(const QString &activity, const End &end);
    // A length as the end lines give it: whole seconds, rounded.
    static qint64 seconds(qint64 msecs) { return (msecs + 500) / 1000; }

    // The run that the polls of the live provider share: the local
    // service's outage as this process meets it. The application's own
    // check of the service tells it what it meets, so that an outage has
    // one length in every end line, from its first failed request, whichever
    // part of Vumo met it, to the first that reached the service again.
    // None while no provider lives.
    static FailureRun *serviceOutage();
    static void setServiceOutage(FailureRun *run);
    // Another part of the process found no service: the outage starts now
    // unless it goes on. No failed try is counted and nothing is logged.
    void metElsewhere();
    // Another part of the process reached the service: the outage going on
    // ended now, as the run's end line at its next success says. Returns
    // that outage's length, or the last one's when none goes on (0 when
    // there was none).
    qint64 reachedElsewhere();

private:
    QString m_activity;
    Clock m_clock;
    QSet<QString> m_kinds;
    int m_failures = 0;
    // A run (or an outage another part met) goes on since m_started.
    bool m_open = false;
    qint64 m_started = 0;
    // When another part reached the service in the run; -1 when none did.
    qint64 m_reachedAt = -1;
    qint64 m_lastLength = 0;
    bool m_lastAnswered = true;
    // Whether the service answered one of the run's failures: that failure
    // has not ended when the service can merely be reached again.
    bool m_answered = false;
    // Whether this run logged a start of its own, not the shared run.
    bool m_told = false;
    FailureRun *m_shared = nullptr;
};

} // namespace request
} // namespace webservice
