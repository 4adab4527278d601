#include "servicestartretry.h"

#include "logging.h"
#include "privilegedhelper.h"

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

ServiceStartRetry::ServiceStartRetry(const QString &label, RetryTimer *timer, int intervalMs, QObject *parent)
    : QObject(parent)
    , m_label(label)
    , m_timer(timer ? timer : new RetryTimer)
    , m_intervalMs(intervalMs)
{
    m_timer->setParent(this);
    connect(m_timer, &RetryTimer::due, this, &ServiceStartRetry::askAgain);
}

void ServiceStartRetry::startFailed()
{
    if (m_asking)
        return;
    m_waiting = true;
    qCInfo(checkServiceDaemon).noquote() << "The local service did not start; the helper is asked again in"
                                         << m_intervalMs / 1000 << "s.";
    m_timer->start(m_intervalMs);
}

void ServiceStartRetry::askAgain()
{
    if (!m_waiting || m_asking)
        return;
    m_waiting = false;
    m_asking = true;
    qCInfo(checkServiceDaemon) << "Start system daemon again:" << m_label;
    startSystemDaemonAsync(m_label, this, [this](bool answered, bool started) {
        m_asking = false;
        if (started)
            qCInfo(checkServiceDaemon) << "System daemon started:" << m_label;
        // A helper that did not answer leaves its last answer, the failure,
        // standing; one that refuses this user will refuse again.
        else if (!helperRefusedAccess())
            startFailed();
        emit asked(answered, started);
    });
}
