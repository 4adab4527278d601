#include "servicestartretry.h"

#include "logging.h"
#include "servicestatus.h"

#include <algorithm>

RetryTimer::RetryTimer(QObject *parent)
    : QObject(parent)
{
    m_timer.setSingleShot(true);
    connect(&m_timer, &QTimer::timeout, this, &RetryTimer::due);
}

void RetryTimer::start(int intervalMs)
{
    m_timer.start(intervalMs);
}

void RetryTimer::stop()
{
    m_timer.stop();
}

QString ServiceStartRetry::statusSource()
{
    return QStringLiteral("service");
}

ServiceStartRetry::Ask ServiceStartRetry::helperAsk(const QString &label)
{
    return [label](QObject *context, const std::function<void(StartAnswer)> &done) {
        startSystemDaemonAsync(label, context, done);
    };
}

ServiceStartRetry::ServiceStartRetry(ServiceProbe *probe, const Ask &ask, ServiceStatus *status, quint16 port,
                                     RetryTimer *timer, QObject *parent)
    : QObject(parent)
    , m_probe(probe)
    , m_ask(ask)
    , m_status(status)
    , m_port(port)
    , m_timer(timer ? timer : new RetryTimer)
{
    qRegisterMetaType<StartAnswer>();
    m_timer->setParent(this);
    m_probe->setParent(this);
    connect(m_timer, &RetryTimer::due, this, [this] { checkNow(true); });
    connect(m_probe, &ServiceProbe::checked, this, &ServiceStartRetry::checked);
}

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

void ServiceStartRetry::begin(StartAnswer startUpAnswer)
{
    if (startUpAnswer == StartAnswer::SwitchedOff) {
        m_switchedOff = true;
        m_status->setProblem(statusSource(), switchedOffText());
    }
    // A failed start at start-up was the first ask.
    if (startUpAnswer == StartAnswer::Failed)
        m_backOffMs = std::min(2 * firstIntervalMs, longestIntervalMs);
    m_checksBeforeAsk = 1;
    checkNow(false);
}

void ServiceStartRetry::checkNow(bool mayAsk)
{
    // One check, and one ask, at a time: its end sets the next.
    if (m_busy)
        return;
    m_busy = true;
    m_mayAsk = mayAsk;
    m_probe->check();
}

void ServiceStartRetry::checked(ServiceProbe::Result result)
{
    const bool changed = m_seen && result != m_lastResult;
    m_seen = true;
    m_lastResult = result;
    if (result == ServiceProbe::Result::Answers) {
        if (m_outage || m_switchedOff)
            qCInfo(checkServiceDaemon) << "The local service answers again.";
        m_outage = false;
        m_switchedOff = false;
        m_backOffMs = firstIntervalMs;
        m_checksBeforeAsk = 1;
        m_status->clearProblem(statusSource());
        m_busy = false;
        waitFor(firstIntervalMs);
        return;
    }
    const QString text = notReachableText(result, m_port);
    if (!m_outage || changed)
        qCInfo(checkServiceDaemon).noquote() << text;
    m_outage = true;
    m_status->setProblem(statusSource(), m_switchedOff ? switchedOffText() : text);
    // The administrator keeps the socket off: only the checks go on, which
    // notice when it answers again. A user the helper refused is asked for
    // as any failure is: the helper reads membership at each request.
    if (!m_mayAsk || m_switchedOff) {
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
    if (changed && m_checksBeforeAsk > 0)
        qCInfo(checkServiceDaemon).noquote() << "The local service's outage changed: the helper is asked at once.";
    qCInfo(checkServiceDaemon).noquote() << "The helper is asked to start the local service.";
    m_ask(this, [this](StartAnswer answer) { answered(answer); });
}

void ServiceStartRetry::answered(StartAnswer answer)
{
    const int wait = m_backOffMs;
    m_backOffMs = std::min(2 * m_backOffMs, longestIntervalMs);
    m_checksBeforeAsk = std::max(1, wait / firstIntervalMs);
    m_busy = false;
    emit asked(answer);
    switch (answer) {
    case StartAnswer::SwitchedOff:
        m_switchedOff = true;
        m_status->setProblem(statusSource(), switchedOffText());
        qCInfo(checkServiceDaemon) << "The administrator switched the local service off; not asked again until it answers.";
        waitFor(firstIntervalMs);
        break;
    case StartAnswer::Started:
        // Most likely it answers now; if not, the next ask waits as after a failure.
        checkNow(false);
        break;
    default:
        qCInfo(checkServiceDaemon).noquote() << "The local service did not start; the helper is asked again in"
                                             << wait / 1000 << "s, or at once when a check sees the outage change.";
        waitFor(firstIntervalMs);
        break;
    }
}

void ServiceStartRetry::waitFor(int intervalMs)
{
    m_timer->start(intervalMs);
}
