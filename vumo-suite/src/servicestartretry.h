#pragma once

#include "privilegedhelper.h"
#include "serviceprobe.h"

#include <QObject>
#include <QString>
#include <QTimer>

#include <functional>

class ServiceStatus;

// When the next check is due. The application's runs on the event loop's
// clock; a test brings one that it fires itself.
class RetryTimer : public QObject
{
    Q_OBJECT

public:
    explicit RetryTimer(QObject *parent = nullptr);

    virtual void start(int intervalMs);
    virtual void stop();

signals:
    void due();

private:
    QTimer m_timer;
};

// Keeps the local service reachable for as long as Vumo runs: it checks
// every first interval that the service answers and, while it does not for
// any reason (the socket stopped or failed, another program on the port),
// asks the helper to start it, so an outage heals without anyone acting.
// One ask at a time; the asks back off from the first interval, doubling up
// to the longest, and start over from the first once the service answered.
// The checks go on meanwhile at their own pace: one that sees something else
// than the check before (the port turned free, say) asks at once. A socket
// the administrator switched off is left alone until the service answers
// again. The tray shows what the last check saw in the practice's words,
// each change once.
class ServiceStartRetry : public QObject
{
    Q_OBJECT

public:
    static constexpr int firstIntervalMs = 30 * 1000;
    static constexpr int longestIntervalMs = 10 * 60 * 1000;
    // The status's source for the outages.
    static QString statusSource();

    // Asks the helper; `done` gets its answer from the event loop.
    using Ask = std::function<void(QObject *context, const std::function<void(StartAnswer)> &done)>;
    static Ask helperAsk(const QString &label);

    // Takes the probe and the timer over; no timer: one on the event loop's clock.
    ServiceStartRetry(ServiceProbe *probe, const Ask &ask, ServiceStatus *status, quint16 port,
                      RetryTimer *timer = nullptr, QObject *parent = nullptr);

    // Goes on from the start-up's own start (its answer counts as the
    // first ask): checks the service now, then every first interval.
    void begin(StartAnswer startUpAnswer);

    bool switchedOff() const { return m_switchedOff; }

    static QString notReachableText(ServiceProbe::Result result, quint16 port);
    static QString switchedOffText();

signals:
    void asked(StartAnswer answer);

private:
    void checkNow(bool mayAsk);
    void checked(ServiceProbe::Result result);
    void answered(StartAnswer answer);
    void waitFor(int intervalMs);

    ServiceProbe *m_probe;
    Ask m_ask;
    ServiceStatus *m_status;
    quint16 m_port;
    RetryTimer *m_timer;
    // The wait after the next ask that fails.
    int m_backOffMs = firstIntervalMs;
    // The checks on the timer still to come before the next ask is due (at
    // the check that brings it to 0).
    int m_checksBeforeAsk = 1;
    bool m_busy = false;
    bool m_mayAsk = true;
    bool m_outage = false;
    bool m_switchedOff = false;
    // What the check before saw; none before the first.
    bool m_seen = false;
    ServiceProbe::Result m_lastResult = ServiceProbe::Result::Answers;
};
