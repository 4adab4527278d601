/*
 * Watches whether the local service answers, and during an outage asks the helper to start it, at
 * growing intervals. One round runs from the timer through checkNow and the probe to checked,
 * which waits again, takes a second look, or goes on to outageChecked and perhaps to reading the
 * socket's switch or to ask and answered. Each round ends by starting the timer or the next check.
 * m_busy is held from checkNow until then, which keeps rounds from overlapping. The loop starts
 * with begin.
 */
#include "servicestartretry.h"

#include "logging.h"
#include "servicestatus.h"

#include <helpershared.h>

#include <QPointer>
#include <QProcess>

#include <algorithm>
#include <memory>

RetryTimer::RetryTimer(QObject *parent)
    : QObject(parent)
{
    // Single shot, because the round that due sets off decides itself how long the next wait is.
    m_timer.setSingleShot(true);
    connect(&m_timer, &QTimer::timeout, this, &RetryTimer::due);
}

void RetryTimer::start(int intervalMs)
{
    // Starting a running timer begins its wait anew, so two waits can't be pending at once.
    m_timer.start(intervalMs);
}

void RetryTimer::stop()
{
    m_timer.stop();
}

// Outages and the switch-off are both reported under this source, the helper's refusal under its
// own, so one can be cleared without the other.
QString ServiceStartRetry::statusSource()
{
    return QStringLiteral("service");
}

QString ServiceStartRetry::refusalStatusSource()
{
    return QStringLiteral("helper");
}

// Only binds the label; the helper is not asked until the returned function is called.
ServiceStartRetry::Ask ServiceStartRetry::helperAsk(const QString &label)
{
    return [label](QObject *context, const Done &done) { startSystemDaemonAsync(label, context, done); };
}

// Returns a function that runs the service manager's "is-enabled" for the unit and passes on the
// first line it prints. The text is empty when the program can't start, crashes or is killed after
// 10 seconds, so an empty state means "unknown", not "off".
ServiceStartRetry::SwitchRead ServiceStartRetry::serviceManagerSwitchRead(const QString &unit)
{
    return [unit](QObject *context, const std::function<void(const QString &)> &done) {
        auto *process = new QProcess(context);
        auto *limit = new QTimer(process);
        // Shared, because finish is copied into several lambdas and all copies must see the same
        // flag.
        auto ended = std::make_shared<bool>(false);
        // A process still running when its context goes ends in the context's
        // destruction: nothing is told then.
        const QPointer<QObject> guard(context);
        auto finish = [process, done, ended, guard](const QString &state) {
            if (*ended || !guard)
                return;
            *ended = true;
            // Cuts off later signals before telling. Deletion is deferred as this runs inside one
            // of the process's signals, and the timer goes with its parent.
            process->disconnect();
            process->deleteLater();
            done(state);
        };
        QObject::connect(process, QOverload<int, QProcess::ExitStatus>::of(&QProcess::finished), process,
                         [process, finish](int, QProcess::ExitStatus status) {
                             // It exits non-zero for a unit that is off; the state is printed all the same.
                             const QString state = QString::fromLocal8Bit(process->readAllStandardOutput())
                                                       .section(QLatin1Char('\n'), 0, 0)
                                                       .trimmed();
                             // A killed or crashed process may have printed part of a line, so its
                             // output is not used.
                             finish(status == QProcess::NormalExit ? state : QString());
                         });
        QObject::connect(process, &QProcess::errorOccurred, process, [process, finish](QProcess::ProcessError error) {
            // Only this error is handled, because no finished signal follows it. After a crash or
            // a kill, finished does follow and reports the end.
            if (error == QProcess::FailedToStart) {
                qCDebug(checkServiceDaemon).noquote() << "The socket's switch cannot be read:" << process->errorString();
                finish(QString());
            }
        });
        limit->setSingleShot(true);
        // Tells nothing itself: the kill leads to finished with a crash status, and so to an empty
        // state.
        QObject::connect(limit, &QTimer::timeout, process, [process] { process->kill(); });
        limit->start(10000);
        process->setProgram(vumosuite::serviceManagerCommand());
        process->setArguments({QStringLiteral("is-enabled"), unit});
        process->start(QIODevice::ReadOnly);
    };
}

// Compares whole words: "disabled" counts as off, while "enabled", "static" and the empty text do
// not. Callers must treat the empty text separately.
bool ServiceStartRetry::isSwitchedOffState(const QString &state)
{
    return state == QLatin1String("disabled") || state == QLatin1String("masked")
        || state == QLatin1String("masked-runtime");
}

// Takes ownership of the probe and the timer by becoming their parent, and makes a timer if none
// is given. The status is not owned and must outlive this object.
ServiceStartRetry::ServiceStartRetry(ServiceProbe *probe, const Ask &ask, ServiceStatus *status, quint16 port,
                                     RetryTimer *timer, QObject *parent)
    : QObject(parent)
    , m_probe(probe)
    , m_ask(ask)
    , m_readSwitch(serviceManagerSwitchRead(vumosuite::serviceLabel() + QStringLiteral(".socket")))
    , m_isMember(&isInHelperGroup)
    , m_status(status)
    , m_port(port)
    , m_timer(timer ? timer : new RetryTimer)
{
    // Lets a StartAnswer be passed through queued connections.
    qRegisterMetaType<StartAnswer>();
    m_timer->setParent(this);
    m_probe->setParent(this);
    // The second look keeps what its first check might do.
    connect(m_timer, &RetryTimer::due, this, [this] { checkNow(m_secondCheck ? m_mayAsk : true); });
    connect(m_probe, &ServiceProbe::checked, this, &ServiceStartRetry::checked);
}

// Call it only for a failed check: Answers would fall into the default text.
QString ServiceStartRetry::notReachableText(ServiceProbe::Result result, quint16 port)
{
    switch (result) {
    case ServiceProbe::Result::NotTls:
        return tr("The local service is not reachable: another program uses port %1").arg(port);
    case ServiceProbe::Result::Refused:
        return tr("The local service is not reachable: it is not running");
    default:
        return tr("The local service is not reachable: it does not answer");
    }
}

QString ServiceStartRetry::switchedOffText()
{
    return tr("The local service was switched off by the administrator");
}

// Each marker is replaced wherever it occurs: for user "ann" and group "staff" the command ends in
// "adduser ann staff".
QString ServiceStartRetry::refusedText()
{
    return tr("Vumo's helper does not serve %1: an administrator adds %1 to group %2 (sudo adduser %1 %2)")
        .arg(helperUserName(), vumosuite::helperGroup());
}

// Enters the loop with what the helper answered at start-up, so that this answer counts and is not
// asked for again at once.
void ServiceStartRetry::begin(StartAnswer startUpAnswer)
{
    if (startUpAnswer == StartAnswer::SwitchedOff) {
        m_switchedOff = true;
        qCInfo(checkServiceDaemon) << "The administrator switched the local service off; the helper is asked again "
                                      "once its socket is switched on.";
        m_status->setProblem(statusSource(), switchedOffText());
    }
    // Sets the refusal and the membership to compare with before the first check needs them.
    if (startUpAnswer == StartAnswer::Refused)
        refusalStarts();
    // A failed start at start-up was the first ask.
    if (startUpAnswer == StartAnswer::Failed)
        m_backOffMs = std::min(2 * firstIntervalMs, longestIntervalMs);
    // One counted check is enough for the first ask. The check started below doesn't count, as it
    // may not ask; if it fails, the next regular one asks.
    m_checksBeforeAsk = 1;
    checkNow(false);
}

// A call during a running round is dropped, together with its mayAsk; the round sets the next
// check itself.
void ServiceStartRetry::checkNow(bool mayAsk)
{
    // One check, and one ask, at a time: its end sets the next.
    if (m_busy)
        return;
    m_busy = true;
    m_mayAsk = mayAsk;
    m_probe->check();
}

// Receives every probe result. An answer ends the outage and resets the back-off; the first
// failure after an answer only calls for a second look; any further failure goes to outageChecked.
void ServiceStartRetry::checked(ServiceProbe::Result result)
{
    // Taken and cleared at once, so that only the check right after the first failure counts as
    // the second look.
    const bool second = m_secondCheck;
    m_secondCheck = false;
    // m_seen guards the first check, when there is no earlier result to compare with.
    const bool changed = m_seen && result != m_lastResult;
    m_seen = true;
    m_lastResult = result;
    if (result == ServiceProbe::Result::Answers) {
        // Milliseconds, as outageEndText expects. Without a failed check there is no run to close.
        const qint64 length = m_outageChecks > 0 ? outageRecord().reachedElsewhere() : 0;
        if (m_outage)
            qCInfo(checkServiceDaemon).noquote() << outageEndText(length, m_outageChecks, m_outageAsks);
        else if (m_switchedOff)
            qCInfo(checkServiceDaemon) << "The local service answers again.";
        else if (second)
            qCDebug(checkServiceDaemon) << "The local service answers again; it was restarting.";
        // Everything counted for this outage is reset, so the next one starts with the shortest
        // back-off and tells its first answer in full.
        m_outage = false;
        m_switchedOff = false;
        m_outageChecks = 0;
        m_outageAsks = 0;
        m_lastAnswerTold.clear();
        m_backOffMs = firstIntervalMs;
        m_checksBeforeAsk = 1;
        m_status->clearProblem(statusSource());
        // The refusal may end while the service answers. Only the helper can confirm that, so it
        // is asked although there is nothing to start; m_busy stays set until its answer.
        if (m_refused && membershipAppeared()) {
            ask();
            return;
        }
        m_busy = false;
        waitFor(firstIntervalMs);
        return;
    }
    outageRecord().metElsewhere();
    ++m_outageChecks;
    // A service that was answering may be restarting: a second look decides.
    if (!m_outage && !second) {
        qCDebug(checkServiceDaemon).noquote() << notReachableText(result, m_port) << "- checked again in"
                                              << secondCheckMs / 1000 << "s.";
        // Set before the wait, because the timer's handler reads it to keep the first look's
        // permission to ask.
        m_secondCheck = true;
        m_busy = false;
        waitFor(secondCheckMs);
        return;
    }
    outageChecked(result, changed);
}

// Reports the failed check and chooses the next step. A known switch-off comes first and only has
// the switch read; then a new group membership leads to an ask at once; otherwise the back-off
// decides.
void ServiceStartRetry::outageChecked(ServiceProbe::Result result, bool changed)
{
    const QString text = notReachableText(result, m_port);
    // The tray's own line tells the same words; while it shows the
    // switch-off instead, that is what counts.
    if (!m_outage || changed) {
        m_outage = true;
        qCDebug(checkServiceDaemon).noquote() << text;
    } else {
        qCDebug(checkServiceDaemon).noquote() << "Still:" << text;
    }
    showOutage(result);
    if (m_switchedOff) {
        // The round stays busy until switchRead gets the state.
        m_readSwitch(this, [this, result, changed](const QString &state) { switchRead(result, changed, state); });
        return;
    }
    if (m_refused && membershipAppeared()) {
        ask();
        return;
    }
    askByBackOff(changed);
}

// Three cases: still off waits without asking, unreadable falls back to the back-off, and any
// other state counts as switched on and asks at once.
void ServiceStartRetry::switchRead(ServiceProbe::Result result, bool changed, const QString &state)
{
    if (isSwitchedOffState(state)) {
        qCDebug(checkServiceDaemon).noquote() << "The local service's socket is still switched off:" << state;
        m_busy = false;
        waitFor(firstIntervalMs);
        return;
    }
    if (state.isEmpty()) {
        // The helper reads the switch itself: asked at the usual pace.
        qCDebug(checkServiceDaemon) << "The local service's switch could not be read.";
        askByBackOff(changed);
        return;
    }
    qCInfo(checkServiceDaemon).noquote().nospace()
        << "The local service's socket is switched on again (" << state << "): the helper is asked at once.";
    // Cleared before the ask, so that a new switch-off answer is handled as news and told again.
    m_switchedOff = false;
    m_lastAnswerTold.clear();
    // The tray says what the next check sees.
    Q_UNUSED(result)
    ask();
}

// Counts checks instead of running a second timer. With two checks left, the first lowers the
// count to one and waits, and the second reaches zero and asks.
void ServiceStartRetry::askByBackOff(bool changed)
{
    // A check that may not ask doesn't use up the count either.
    if (!m_mayAsk) {
        m_busy = false;
        waitFor(firstIntervalMs);
        return;
    }
    if (m_checksBeforeAsk > 0)
        --m_checksBeforeAsk;
    // What stopped the last start may be gone (the port turned free): the
    // back-off is for an outage that stays as it was.
    if (m_checksBeforeAsk > 0 && !changed) {
        m_busy = false;
        waitFor(firstIntervalMs);
        return;
    }
    // Logged only when the change cut the wait short, not when the ask was due anyway.
    if (changed && m_checksBeforeAsk > 0)
        qCInfo(checkServiceDaemon) << "The local service's outage changed: the helper is asked at once.";
    ask();
}

// Leaves m_busy set, so the function in m_ask must call back, even without an answer from the
// helper; otherwise no further check would start.
void ServiceStartRetry::ask()
{
    // Its answer is what tells: the ask itself only at Debug.
    ++m_outageAsks;
    qCDebug(checkServiceDaemon) << "The helper is asked to start the local service, ask" << m_outageAsks;
    m_ask(this, [this](StartAnswer answer, const QString &reply) { answered(answer, reply); });
}

// Sets the pace for the next ask, updates the refusal, and then continues by the kind of answer;
// every case ends in a wait or a new check.
void ServiceStartRetry::answered(StartAnswer answer, const QString &reply)
{
    // The current back-off applies to this round and the doubled one to the next: starting from
    // one interval, the asks wait for 1, 2, then 4 checks, up to the limit.
    const int wait = m_backOffMs;
    m_backOffMs = std::min(2 * m_backOffMs, longestIntervalMs);
    // The division rounds down, so at least one check is kept.
    m_checksBeforeAsk = std::max(1, wait / firstIntervalMs);
    // Must come before the switch, or the checkNow calls there would be dropped.
    m_busy = false;
    // Told when it differs from the answer before in this outage.
    const QString told = QString::number(int(answer)) + QLatin1Char(' ') + reply;
    const bool repeat = told == m_lastAnswerTold;
    m_lastAnswerTold = told;
    // Any answer but a refusal shows that the helper serves this user now. None shows nothing, so
    // the refusal stays.
    if (m_refused && answer != StartAnswer::Refused && answer != StartAnswer::None) {
        m_refused = false;
        m_listed = false;
        // The line goes once what the refusal held back has been done.
        emit servedAgain();
        m_status->clearProblem(refusalStatusSource());
    }
    emit asked(answer);
    switch (answer) {
    case StartAnswer::Refused:
        if (!m_refused)
            refusalStarts();
        else
            qCDebug(checkServiceDaemon) << "The helper still refuses this user.";
        // The ask may also have come from a check that the service answered, and then there is no
        // outage to show.
        if (m_outage)
            showOutage(m_lastResult);
        waitFor(firstIntervalMs);
        break;
    case StartAnswer::SwitchedOff:
        if (m_switchedOff || repeat) {
            qCDebug(checkServiceDaemon).noquote() << "Still switched off:" << reply;
        } else {
            qCInfo(checkServiceDaemon).noquote()
                << reply << "The helper is asked again once the socket is switched on; its switch is read at each check.";
        }
        m_switchedOff = true;
        // Set even on a repeated answer, so that the line shows the switch-off instead of the last
        // check's result.
        m_status->setProblem(statusSource(), switchedOffText());
        waitFor(firstIntervalMs);
        break;
    case StartAnswer::Started:
        if (repeat)
            qCDebug(checkServiceDaemon) << "The helper started the local service again.";
        else
            qCInfo(checkServiceDaemon) << "The helper started the local service.";
        // Most likely it answers now; if not, the next ask waits as after a failure.
        checkNow(false);
        break;
    case StartAnswer::AlreadyRunning:
        // Another user's Vumo, or the socket's own activation, was first.
        if (repeat)
            qCDebug(checkServiceDaemon) << "The helper found the local service running already, again.";
        else
            qCInfo(checkServiceDaemon) << "The helper found the local service running already: nothing to start.";
        // Looks at once but may not ask, so a service found running that still fails to answer
        // doesn't cause a quick run of asks.
        checkNow(false);
        break;
    // Covers a failed start and no answer at all. Both keep the back-off; only the first has a
    // reply to quote.
    default: {
        const QString why = answer == StartAnswer::None ? QStringLiteral("The helper did not answer.")
                                                        : QStringLiteral("The local service did not start: %1").arg(reply);
        const QString next = QStringLiteral("The helper is asked again in %1 s, or at once when a check sees the "
                                            "outage change.")
                                 .arg(wait / 1000);
        if (repeat)
            qCDebug(checkServiceDaemon).noquote() << why << next;
        else
            qCWarning(checkServiceDaemon).noquote() << why << next;
        if (m_outage)
            showOutage(m_lastResult);
        waitFor(firstIntervalMs);
        break;
    }
    }
}

// Remembers whether the user is listed at this moment. Someone already in the group when refused
// doesn't trigger an ask; only a later change does.
void ServiceStartRetry::refusalStarts()
{
    m_refused = true;
    m_listed = m_isMember();
    qCDebug(checkServiceDaemon) << "The helper refuses this user; the group database is read at each check.";
    m_status->setProblem(refusalStatusSource(), refusedText());
    emit refusedAccess();
}

// Reports the change from not listed to listed, and stores the new state. It is therefore true
// once for each change, and calling it twice in a round would lose it.
bool ServiceStartRetry::membershipAppeared()
{
    const bool listed = m_isMember();
    const bool appeared = listed && !m_listed;
    m_listed = listed;
    if (appeared)
        qCInfo(checkServiceDaemon).noquote().nospace() << "The group database lists this user in group "
                                                       << vumosuite::helperGroup() << " now: the helper is asked at once.";
    return appeared;
}

// The switch-off outranks the probe's result, as it is the cause that someone can act on.
void ServiceStartRetry::showOutage(ServiceProbe::Result result)
{
    m_status->setProblem(statusSource(), m_switchedOff ? switchedOffText() : notReachableText(result, m_port));
}

// Uses the library's record where there is one, so its failures and these checks belong to one
// outage; its own record stands in otherwise.
webservice::request::FailureRun &ServiceStartRetry::outageRecord()
{
    webservice::request::FailureRun *library = webservice::request::FailureRun::serviceOutage();
    return library ? *library : m_ownOutage;
}

// Each arg call fills the lowest marker left, so their order must follow the text. One check and
// no asks give "1 check" and "0 times".
QString ServiceStartRetry::outageEndText(qint64 msecs, int checks, int asks)
{
    return QStringLiteral("The local service answers again. The outage lasted %1 s: %2 %3 of its port saw it out, "
                          "the helper was asked to start it %4 %5.")
        .arg(webservice::request::FailureRun::seconds(msecs))
        .arg(checks)
        .arg(checks == 1 ? QStringLiteral("check") : QStringLiteral("checks"))
        .arg(asks)
        .arg(asks == 1 ? QStringLiteral("time") : QStringLiteral("times"));
}

void ServiceStartRetry::waitFor(int intervalMs)
{
    m_timer->start(intervalMs);
}
