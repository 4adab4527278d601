#include "servicemanagerqueue.h"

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

ServiceManagerQueue::ServiceManagerQueue(const QString &serviceManager, const QString &journal, QObject *parent)
    : QObject(parent)
    , m_serviceManagerProgram(serviceManager)
    , m_journalProgram(journal)
{
}

void ServiceManagerQueue::submit(QLocalSocket *client, const ServiceManagerCall &call, bool logged)
{
    connect(client, &QLocalSocket::disconnected, this, &ServiceManagerQueue::dropAbandoned, Qt::UniqueConnection);
    QList<PendingPointer> all = m_waiting;
    if (m_running)
        all.prepend(m_running);
    for (const PendingPointer &pending : all) {
        if (pending->call.arguments == call.arguments) {
            qCDebug(helperLogging).noquote() << "Joins the same call under way or waiting:" << callText(call);
            pending->clients << client;
            pending->logged = pending->logged || logged;
            return;
        }
    }
    auto pending = std::make_shared<Pending>();
    pending->call = call;
    pending->clients << client;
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
    for (const PendingPointer &pending : QList<PendingPointer>(m_waiting)) {
        if (anyoneWaits(*pending))
            continue;
        tell(*pending, QStringLiteral("No client waits for %1 any more; not run.").arg(callText(pending->call)));
        if (pending->delay)
            pending->delay->deleteLater();
        m_waiting.removeOne(pending);
    }
}

void ServiceManagerQueue::tell(const Pending &pending, const QString &text)
{
    logAt(pending.logged, text);
}

qint64 ServiceManagerQueue::waitBeforeStart(const Pending &pending) const
{
    return m_lastStart.isValid() ? qMax<qint64>(0, pending.spacingMs - m_lastStart.elapsed()) : 0;
}

void ServiceManagerQueue::startNext()
{
    if (m_running)
        return;
    dropAbandoned();
    for (const PendingPointer &pending : QList<PendingPointer>(m_waiting)) {
        if (pending->delay && pending->delay->isActive())
            continue;
        m_waiting.removeOne(pending);
        m_running = pending;
        if (!pending->call.startLimitUnit.isEmpty() && !pending->limitRead) {
            readStartLimit(pending);
            return;
        }
        const qint64 wait = waitBeforeStart(*pending);
        if (wait > 0) {
            // Other calls go first meanwhile.
            tell(*pending, QStringLiteral("The %1 of %2 waits %3 ms to stay below its start limit.")
                               .arg(pending->call.arguments.value(0), pending->call.arguments.value(1))
                               .arg(wait));
            if (!pending->delay) {
                pending->delay = new QTimer(this);
                pending->delay->setSingleShot(true);
                pending->delay->setTimerType(Qt::PreciseTimer);
                connect(pending->delay, &QTimer::timeout, this, &ServiceManagerQueue::startNext);
            }
            pending->delay->start(int(qMin<qint64>(wait, std::numeric_limits<int>::max())));
            m_running.reset();
            m_waiting.prepend(pending);
            continue;
        }
        // Read right before the call it guards: an administrator's switch
        // made while the call waited counts.
        if (!pending->call.enabledUnit.isEmpty())
            readEnabled(pending);
        else if (!pending->call.runningUnit.isEmpty())
            readRunning(pending);
        else
            runCall(pending);
        return;
    }
}

void ServiceManagerQueue::readEnabled(const PendingPointer &pending)
{
    const QString unit = pending->call.enabledUnit;
    run(*pending, {QStringLiteral("is-enabled"), unit},
        [this, pending, unit](bool finished, int, const QByteArray &output, const QString &) {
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
            if (!anyoneWaits(*pending)) {
                tell(*pending, QStringLiteral("No client waits for %1 any more; not run.").arg(callText(pending->call)));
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
    m_running.reset();
    if (anyoneWaits(*pending))
        m_waiting.prepend(pending);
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
            const StartLimit limit = parseStartLimit(finished && exitCode == 0 ? output : QByteArray());
            pending->limitRead = true;
            pending->spacingMs = restartSpacingMs(limit);
            tell(*pending, QStringLiteral("Start limit of %1: %2; starts and restarts at least %3 ms apart.")
                               .arg(unit, startLimitText(limit))
                               .arg(pending->spacingMs));
            goOnAfterRead(pending);
        });
}

void ServiceManagerQueue::runCall(const PendingPointer &pending)
{
    run(*pending, pending->call.arguments, [this, pending](bool finished, int exitCode, const QByteArray &output,
                                                 const QString &errorText) {
        if (!pending->call.startLimitUnit.isEmpty())
            m_lastStart.start();
        const HelperReply reply = serviceManagerReply(pending->call, finished, exitCode, output, errorText);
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
            if (lines.trimmed().isEmpty() && finished && attempt + 1 < attempts) {
                QTimer::singleShot(100, this, [this, pending, reply, invocation, result, attempt] {
                    readJournal(pending, reply, invocation, result, attempt + 1);
                });
                return;
            }
            deliver(pending, withReason(reply, failureReason(pending->call.reasonUnit, lines, result)));
        });
}

void ServiceManagerQueue::deliver(const PendingPointer &pending, const HelperReply &reply)
{
    logReply(pending->logged, reply);
    m_running.reset();
    for (const QPointer<QLocalSocket> &client : pending->clients) {
        if (!isGone(client))
            emit replyReady(client, reply);
    }
    if (pending->delay)
        pending->delay->deleteLater();
    startNext();
}

void ServiceManagerQueue::run(const Pending &pending, const QStringList &arguments, const Done &done)
{
    run(pending, m_serviceManagerProgram, arguments, done);
}

void ServiceManagerQueue::run(const Pending &pending, const QString &program, const QStringList &arguments,
                              const Done &done)
{
    tell(pending, QStringLiteral("Run %1 %2").arg(program, arguments.join(QLatin1Char(' '))));
    auto *process = new QProcess(this);
    process->setProcessChannelMode(QProcess::MergedChannels);
    process->setStandardInputFile(QProcess::nullDevice());
    auto *limit = new QTimer(process);
    limit->setSingleShot(true);
    auto finish = [process, limit, done](bool finished, const QString &errorText) {
        limit->stop();
        process->disconnect();
        process->deleteLater();
        done(finished, process->exitCode(), process->readAll(), errorText);
    };
    connect(process, qOverload<int, QProcess::ExitStatus>(&QProcess::finished), this,
            [process, finish](int, QProcess::ExitStatus status) {
                finish(status == QProcess::NormalExit, process->errorString());
            });
    connect(process, &QProcess::errorOccurred, this, [process, finish](QProcess::ProcessError error) {
        if (error == QProcess::FailedToStart)
            finish(false, process->errorString());
    });
    connect(limit, &QTimer::timeout, this, [process]() {
        qCWarning(helperLogging) << "The service manager did not complete in time; stopped.";
        process->kill();
    });
    limit->start(vumosuite::serviceManagerTimeoutMs);
    process->start(program, arguments);
}
