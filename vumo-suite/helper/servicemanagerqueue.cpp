/*
 * Queues calls to the service manager and runs one program at a time, without blocking the event
 * loop. A submitted call joins one with the same arguments or waits in m_waiting; startNext moves
 * one call to m_running, and the read and run steps start processes whose results arrive later in
 * callbacks. A call in m_running must end in deliver, in goOnAfterRead or in a reset followed by
 * startNext, or the queue stands still. Starts under a limit are spaced, and the users' last turns
 * decide who goes first.
 */
#include "servicemanagerqueue.h"

#include "peerlog.h"
#include "startlimit.h"

#include <helpershared.h>

#include <QLocalSocket>
#include <QLoggingCategory>
#include <QProcess>
#include <QRegularExpression>
#include <QTimer>

#include <limits>

#include <poll.h>

Q_DECLARE_LOGGING_CATEGORY(helperLogging)

namespace {

// A peer that closed its end shows as hang-up on ours, even before Qt has
// read the end of the stream. A peer that only stopped sending still waits.
bool isGone(const QPointer<QLocalSocket> &client)
{
    if (!client || client->state() != QLocalSocket::ConnectedState)
        return true;
    // No events are asked for, since poll reports hang-up, error and an invalid descriptor
    // regardless; the zero timeout makes it return at once.
    pollfd descriptor = {int(client->socketDescriptor()), 0, 0};
    return ::poll(&descriptor, 1, 0) == 1 && (descriptor.revents & (POLLHUP | POLLERR | POLLNVAL));
}

QString callText(const ServiceManagerCall &call)
{
    return call.arguments.join(QLatin1Char(' '));
}

void logAt(bool info, const QString &text)
{
    if (info)
        qCInfo(helperLogging).noquote() << text;
    else
        qCDebug(helperLogging).noquote() << text;
}

} // namespace

ServiceManagerClock::ServiceManagerClock(QObject *parent)
    : QObject(parent)
{
    m_elapsed.start();
    m_wake.setSingleShot(true);
    m_wake.setTimerType(Qt::PreciseTimer);
    connect(&m_wake, &QTimer::timeout, this, &ServiceManagerClock::due);
}

qint64 ServiceManagerClock::now() const
{
    return m_elapsed.elapsed();
}

void ServiceManagerClock::wakeAt(qint64 at)
{
    // There is one timer, so a new time replaces the one set before. A time already past gives 0
    // and fires at the next turn of the event loop; the upper bound keeps the value within the int
    // that QTimer takes.
    m_wake.start(int(qBound<qint64>(0, at - now(), std::numeric_limits<int>::max())));
}

ServiceManagerQueue::ServiceManagerQueue(const QString &serviceManager, const QString &journal, PeerLog *log,
                                         ServiceManagerClock *clock, QObject *parent)
    : QObject(parent)
    , m_serviceManagerProgram(serviceManager)
    , m_journalProgram(journal)
    , m_log(log)
    , m_clock(clock ? clock : new ServiceManagerClock(this))
{
    // A call held back by its start limit has no process whose end would move the queue on; this
    // signal does it instead.
    connect(m_clock, &ServiceManagerClock::due, this, &ServiceManagerQueue::startNext);
}

void ServiceManagerQueue::submit(QLocalSocket *client, uid_t user, const ServiceManagerCall &call, bool logged)
{
    // Unique, because a client that submits more than once would otherwise be connected again each
    // time.
    connect(client, &QLocalSocket::disconnected, this, &ServiceManagerQueue::dropAbandoned, Qt::UniqueConnection);
    QList<PendingPointer> all = m_waiting;
    // The running call can be joined too, even while its unit is still being read or its failure
    // explained, since its clients are answered in deliver at the very end.
    if (m_running)
        all.prepend(m_running);
    for (const PendingPointer &pending : all) {
        // Only the arguments are compared; the call already queued keeps its own units and reply
        // texts for whoever joins.
        if (pending->call.arguments == call.arguments) {
            qCDebug(helperLogging).noquote() << "Joins the same call under way or waiting:" << callText(call);
            pending->clients << client;
            // The user is listed once, however many clients it has here. Joining can move a
            // waiting call forward, as lastTurn takes the user who has waited longest.
            if (!pending->users.contains(user))
                pending->users << user;
            // One client that wants the call logged is enough to raise its later lines from debug
            // to info level.
            pending->logged = pending->logged || logged;
            return;
        }
    }
    auto pending = std::make_shared<Pending>();
    pending->call = call;
    pending->clients << client;
    pending->users << user;
    pending->arrival = ++m_arrivals;
    pending->logged = logged;
    m_waiting << pending;
    startNext();
}

bool ServiceManagerQueue::anyoneWaits(const Pending &pending)
{
    for (const QPointer<QLocalSocket> &client : pending.clients) {
        if (!isGone(client))
            return true;
    }
    return false;
}

void ServiceManagerQueue::dropAbandoned()
{
    // Walks a copy, because removeOne changes m_waiting inside the loop. The call in m_running is
    // not looked at, so one under way goes on without its clients.
    for (const PendingPointer &pending : QList<PendingPointer>(m_waiting)) {
        if (anyoneWaits(*pending))
            continue;
        tell(*pending, QStringLiteral("No client waits for %1 any more; not run.").arg(callText(pending->call)));
        m_waiting.removeOne(pending);
    }
}

void ServiceManagerQueue::tell(const Pending &pending, const QString &text)
{
    logAt(pending.logged, text);
}

qint64 ServiceManagerQueue::waitBeforeStart(const Pending &pending) const
{
    // Before the limit is read there is no spacing to keep, and before the first start nothing to
    // keep it from. Otherwise the rest of the spacing remains: with 2500 ms and a last start 1000
    // ms ago, 1500 ms. m_lastStart is shared by the calls that name a start-limit unit, whichever
    // unit that is.
    if (!pending.limitRead || !m_started)
        return 0;
    return qMax<qint64>(0, pending.spacingMs - (m_clock->now() - m_lastStart));
}

quint64 ServiceManagerQueue::lastTurn(const Pending &pending) const
{
    // The smallest turn among the users counts: turns 3 and 7 give 3. A user without a turn yet
    // has 0 and so comes before those who had one.
    quint64 last = std::numeric_limits<quint64>::max();
    for (const uid_t user : pending.users)
        last = qMin(last, m_turns.value(user));
    return last;
}

bool ServiceManagerQueue::goesBefore(const Pending &one, const Pending &other) const
{
    const quint64 oneLast = lastTurn(one);
    const quint64 otherLast = lastTurn(other);
    // The call whose user was served longest ago goes first, and arrival settles a tie. With last
    // turns 4 and 2, the second call goes first even if it came later, so one user's many requests
    // cannot hold back another's single one.
    return oneLast != otherLast ? oneLast < otherLast : one.arrival < other.arrival;
}

// Picks a call and takes its next step, so one call may pass here several times: to read whether
// its unit is active, to read its start limit, and then to run once its spacing is over. The flags
// activeRead and limitRead keep a step from being repeated.
void ServiceManagerQueue::startNext()
{
    if (m_running)
        return;
    dropAbandoned();
    // Whichever call's wait ends first, they are all free to go then, and
    // the turns decide among them.
    PendingPointer next;
    qint64 wake = -1;
    for (const PendingPointer &pending : qAsConst(m_waiting)) {
        const qint64 wait = waitBeforeStart(*pending);
        if (wait > 0) {
            // Other calls go first meanwhile.
            if (!pending->waitTold) {
                // The queue is scanned again at each event, so the wait is told once and not at
                // each scan.
                pending->waitTold = true;
                tell(*pending, QStringLiteral("The %1 of %2 waits %3 ms to stay below its start limit.")
                                   .arg(pending->call.arguments.value(0), pending->call.arguments.value(1),
                                        QString::number(wait)));
            }
            const qint64 at = m_clock->now() + wait;
            // Keeps the earliest time: waits of 300 and 1200 ms wake the queue after 300 ms, and
            // the scan then sets the time for the other.
            wake = wake < 0 ? at : qMin(wake, at);
            continue;
        }
        if (!next || goesBefore(*pending, *next))
            next = pending;
    }
    if (!next) {
        // No wake is set when nothing waits; the next submit calls startNext itself.
        if (wake >= 0)
            m_clock->wakeAt(wake);
        return;
    }
    m_waiting.removeOne(next);
    // Set before a process starts, so that a submit arriving meanwhile finds the call to join and
    // does not start a second program.
    m_running = next;
    // A unit that is active already needs no start, and no wait for one.
    if (!next->call.activeUnit.isEmpty() && !next->activeRead) {
        readActive(next);
        return;
    }
    if (!next->call.startLimitUnit.isEmpty()) {
        // The spacing must be known before the call may run, so the call goes back to the queue
        // after this read and is weighed again with its wait.
        if (!next->limitRead) {
            readStartLimit(next);
            return;
        }
        // Marks that the call uses up its users' turn. Calls without a start limit, and those
        // answered because the unit is active already, leave the order of turns as it is.
        next->turn = true;
    }
    // Read right before the call it guards: an administrator's switch
    // made while the call waited counts.
    if (!next->call.enabledUnit.isEmpty())
        readEnabled(next);
    else if (!next->call.runningUnit.isEmpty())
        readRunning(next);
    else
        runCall(next);
}

void ServiceManagerQueue::readActive(const PendingPointer &pending)
{
    const QString unit = pending->call.activeUnit;
    // is-active exits with 0 when the unit is active, so the exit code is enough and the output is
    // ignored.
    run(*pending, {QStringLiteral("is-active"), QStringLiteral("--quiet"), unit},
        [this, pending, unit](bool finished, int exitCode, const QByteArray &, const QString &) {
            // Set on a failed read as well; otherwise the call would come back to this read again
            // and again.
            pending->activeRead = true;
            // A failed read goes on to the call, which tells its own outcome.
            if (finished && exitCode == 0) {
                tell(*pending, QStringLiteral("%1 is active already; %2 not run.").arg(unit, callText(pending->call)));
                deliver(pending, {pending->call.alreadyRunning, QString(), true});
                return;
            }
            goOnAfterRead(pending);
        });
}

void ServiceManagerQueue::readEnabled(const PendingPointer &pending)
{
    const QString unit = pending->call.enabledUnit;
    run(*pending, {QStringLiteral("is-enabled"), unit},
        [this, pending, unit](bool finished, int, const QByteArray &output, const QString &) {
            // The state is taken from the output and the exit code is ignored, because is-enabled
            // also exits with an error for a disabled unit.
            QString state;
            // A unit the administrator switched off stays so; anything else
            // (enabled, static, a failed read) goes on to the call, which
            // tells its own failure.
            if (finished && isSwitchedOff(output, &state)) {
                tell(*pending, QStringLiteral("%1 is %2 by the administrator; %3 not run.")
                                   .arg(unit, state, callText(pending->call)));
                deliver(pending, {pending->call.switchedOff.arg(state), state, false});
                return;
            }
            // The clients may have left during the read, and dropAbandoned sees only the waiting
            // calls, not this one.
            if (!anyoneWaits(*pending)) {
                tell(*pending, QStringLiteral("No client waits for %1 any more; not run.").arg(callText(pending->call)));
                // Must come before startNext, which returns at once while a call is running.
                m_running.reset();
                startNext();
                return;
            }
            if (!pending->call.runningUnit.isEmpty())
                readRunning(pending);
            else
                runCall(pending);
        });
}

void ServiceManagerQueue::readRunning(const PendingPointer &pending)
{
    const QString unit = pending->call.runningUnit;
    run(*pending, {QStringLiteral("is-active"), QStringLiteral("--quiet"), unit},
        [this, pending, unit](bool finished, int exitCode, const QByteArray &, const QString &) {
            // A failed read goes on to the call, which tells its own outcome.
            if (finished && exitCode != 0) {
                tell(*pending, QStringLiteral("%1 is not running; %2 not run.").arg(unit, callText(pending->call)));
                deliver(pending, {pending->call.notRunning, QString(), true});
                return;
            }
            runCall(pending);
        });
}

void ServiceManagerQueue::goOnAfterRead(const PendingPointer &pending)
{
    // The call goes back to the queue instead of straight on, since others may have come during
    // the read and may have the better turn. It keeps its arrival number, so being appended at the
    // end costs it no place.
    m_running.reset();
    if (anyoneWaits(*pending))
        m_waiting << pending;
    else
        tell(*pending, QStringLiteral("No client waits for %1 any more; not run.").arg(callText(pending->call)));
    startNext();
}

void ServiceManagerQueue::readStartLimit(const PendingPointer &pending)
{
    const QString unit = pending->call.startLimitUnit;
    run(*pending, {QStringLiteral("show"), QStringLiteral("--property=StartLimitIntervalUSec"),
         QStringLiteral("--property=StartLimitBurst"), unit},
        [this, pending, unit](bool finished, int exitCode, const QByteArray &output, const QString &) {
            // A failed read is parsed as empty output and still sets limitRead, so the call goes
            // on with the spacing that results and does not read again.
            const StartLimit limit = parseStartLimit(finished && exitCode == 0 ? output : QByteArray());
            pending->limitRead = true;
            pending->spacingMs = restartSpacingMs(limit);
            tell(*pending, QStringLiteral("Start limit of %1: %2; starts and restarts at least %3 ms apart.")
                               .arg(unit, startLimitText(limit), QString::number(pending->spacingMs)));
            goOnAfterRead(pending);
        });
}

void ServiceManagerQueue::runCall(const PendingPointer &pending)
{
    run(*pending, pending->call.arguments, [this, pending](bool finished, int exitCode, const QByteArray &output,
                                                 const QString &errorText) {
        if (!pending->call.startLimitUnit.isEmpty()) {
            // Taken when the call has ended, whatever its outcome, a failed start of the program
            // or a time-out included. Counting from the end makes the gap between two starts at
            // least the spacing, however long the first one took.
            m_started = true;
            m_lastStart = m_clock->now();
        }
        const HelperReply reply = serviceManagerReply(pending->call, finished, exitCode, output, errorText);
        // A reason is looked up only when the program ended by itself; after a time-out or a
        // failed start the reply stands as it is.
        if (finished && !reply.success && !pending->call.reasonUnit.isEmpty())
            explainFailure(pending, reply);
        else
            deliver(pending, reply);
    });
}

void ServiceManagerQueue::explainFailure(const PendingPointer &pending, const HelperReply &reply)
{
    const QString unit = pending->call.reasonUnit;
    run(*pending, {QStringLiteral("show"), QStringLiteral("--property=InvocationID"), QStringLiteral("--property=Result"), unit},
        [this, pending, reply](bool finished, int exitCode, const QByteArray &output, const QString &) {
            const bool shown = finished && exitCode == 0;
            // A failed read leaves both values empty; the empty id then fails the pattern below,
            // and the reply is delivered without reading the journal.
            const QString invocation = shown ? shownValue(output, QStringLiteral("InvocationID")) : QString();
            const QString result = shown ? shownValue(output, QStringLiteral("Result")) : QString();
            // Only what an invocation id looks like becomes an argument.
            static const QRegularExpression id(QStringLiteral("^[0-9a-f]{32}$"));
            if (!id.match(invocation).hasMatch()) {
                deliver(pending, withReason(reply, failureReason(pending->call.reasonUnit, QByteArray(), result)));
                return;
            }
            readJournal(pending, reply, invocation, result, 0);
        });
}

void ServiceManagerQueue::readJournal(const PendingPointer &pending, const HelperReply &reply,
                                      const QString &invocation, const QString &result, int attempt)
{
    // systemd's own error lines of this start of the unit: its fields _PID
    // and INVOCATION_ID are set by the journal and systemd, not by the
    // programs that the unit runs.
    const QStringList arguments{QStringLiteral("--no-pager"), QStringLiteral("--quiet"), QStringLiteral("--output=cat"),
                                QStringLiteral("--priority=err"), QStringLiteral("_PID=1"),
                                QStringLiteral("INVOCATION_ID=") + invocation};
    run(*pending, m_journalProgram, arguments,
        [this, pending, reply, invocation, result, attempt](bool finished, int exitCode, const QByteArray &output,
                                                            const QString &) {
            const QByteArray lines = finished && exitCode == 0 ? output : QByteArray();
            // The journal takes systemd's lines in a moment of its own.
            constexpr int attempts = 10;
            // An empty answer is read again, ten reads in all (attempt 0 to 9) with 100 ms between
            // them, so the pauses add up to 900 ms at most. If the reader failed to start, crashed
            // or was stopped, it is not tried again.
            if (lines.trimmed().isEmpty() && finished && attempt + 1 < attempts) {
                // m_running stays set during the pause, so no other call starts in between. With
                // this object as context, the timer does nothing once the queue is destroyed.
                QTimer::singleShot(100, this, [this, pending, reply, invocation, result, attempt] {
                    readJournal(pending, reply, invocation, result, attempt + 1);
                });
                return;
            }
            // If the lines are still empty, the unit's Result is what remains to explain the
            // failure.
            deliver(pending, withReason(reply, failureReason(pending->call.reasonUnit, lines, result)));
        });
}

void ServiceManagerQueue::deliver(const PendingPointer &pending, const HelperReply &reply)
{
    logReply(*m_log, reply);
    // Must come before the replies: a receiver that submits the same call again would otherwise
    // join this finished one and get no answer.
    m_running.reset();
    if (pending->turn) {
        // The users of this call share one new number: with the count at 5, both of two users get
        // 6 and then stand behind a user whose last turn was 4.
        ++m_turnCount;
        for (const uid_t user : qAsConst(pending->users))
            m_turns[user] = m_turnCount;
    }
    for (const QPointer<QLocalSocket> &client : pending->clients) {
        // Also skips sockets deleted meanwhile, whose QPointer has become null.
        if (!isGone(client))
            emit replyReady(client, reply);
    }
    startNext();
}

void ServiceManagerQueue::run(const Pending &pending, const QStringList &arguments, const Done &done)
{
    run(pending, m_serviceManagerProgram, arguments, done);
}

void ServiceManagerQueue::run(const Pending &pending, const QString &program, const QStringList &arguments,
                              const Done &done)
{
    // Starts the program and hands its outcome to done once. finished is true only for a normal
    // exit, whatever the exit code; a crash, a time-out or a program that could not be started
    // gives false.
    tell(pending, QStringLiteral("Run %1 %2").arg(program, arguments.join(QLatin1Char(' '))));
    auto *process = new QProcess(this);
    // Standard error comes with standard output, so the output given to done holds the program's
    // error messages too.
    process->setProcessChannelMode(QProcess::MergedChannels);
    // With no input to read, the program cannot hang on a question.
    process->setStandardInputFile(QProcess::nullDevice());
    auto *limit = new QTimer(process);
    limit->setSingleShot(true);
    auto finish = [process, limit, done](bool finished, const QString &errorText) {
        limit->stop();
        // Cuts both signal connections, so a later signal of this process cannot call done a
        // second time.
        process->disconnect();
        // Deleted later, because this runs inside one of the process's own signals and the next
        // line still reads from it. The timer is its child and goes with it.
        process->deleteLater();
        done(finished, process->exitCode(), process->readAll(), errorText);
    };
    connect(process, qOverload<int, QProcess::ExitStatus>(&QProcess::finished), this,
            [process, finish](int, QProcess::ExitStatus status) {
                finish(status == QProcess::NormalExit, process->errorString());
            });
    connect(process, &QProcess::errorOccurred, this, [process, finish](QProcess::ProcessError error) {
        // Only a failed start is handled here, since no finished signal follows it. A crash is
        // followed by one and would otherwise be reported twice.
        if (error == QProcess::FailedToStart)
            finish(false, process->errorString());
    });
    connect(limit, &QTimer::timeout, this, [this, process]() {
        // A hanging service manager and a member asking in a loop would
        // otherwise repeat this at every call.
        const QString text = QStringLiteral("The service manager did not complete in time; stopped.");
        m_log->note(text, PeerLog::Level::Warning, text, QStringLiteral("said once a minute"));
        // The callback is not called here: the kill makes the process end as crashed, and the
        // finished signal then reports it as not finished.
        process->kill();
    });
    limit->start(vumosuite::serviceManagerTimeoutMs);
    process->start(program, arguments);
}
