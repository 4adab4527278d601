#pragma once

#include "privilegedhelper.h"
#include "serviceprobe.h"

#include <VumoUILib/webservice/request/failurerun.h>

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
// A check that sees the service out is made again a few seconds later before
// it counts as an outage: a restart under way is none.
// One ask at a time; the asks back off from the first interval, doubling up
// to the longest, and start over from the first once the service answered.
// The checks go on meanwhile at their own pace: one that sees something else
// than the check before (the port turned free, say) asks at once. While the
// administrator keeps the socket switched off, the checks read its switch
// and ask at once when it is on again; while the helper refuses this user,
// they read the group database and ask at once when it lists the user.
// The tray shows what the last check saw in the practice's words, each
// change once, and beside it a refusal of the helper for as long as the
// helper refuses: whatever the service does meanwhile, this user cannot
// have it started. An outage and its asks are logged when they start, change
// and end; their repeats at Debug only. The outage's length is the one the
// library's polls tell too: from the first request of any part of Vumo that
// found the service out to the first that reached it again.
class ServiceStartRetry : public QObject
{
    Q_OBJECT

public:
    static constexpr int firstIntervalMs = 30 * 1000;
    static constexpr int longestIntervalMs = 10 * 60 * 1000;
    // The second look before a check that saw the service out counts.
    static constexpr int secondCheckMs = 5 * 1000;
    // The status's source for the outages.
    static QString statusSource();
    // The status's source for the helper's refusal of this user.
    static QString refusalStatusSource();

    // Asks the helper; `done` gets its answer and reply from the event loop.
    using Done = std::function<void(StartAnswer answer, const QString &reply)>;
    using Ask = std::function<void(QObject *context, const Done &done)>;
    static Ask helperAsk(const QString &label);
    // Reads the unit's enabled state as the service manager names it
    // ("enabled", "disabled", "masked", ...); `done` gets it from the event
    // loop, empty when it could not be read.
    using SwitchRead = std::function<void(QObject *context, const std::function<void(const QString &state)> &done)>;
    // `systemctl is-enabled <unit>` (the service manager of the settings),
    // which needs no privilege.
    static SwitchRead serviceManagerSwitchRead(const QString &unit);
    // Whether the group database lists this user in the helper's group.
    using MembershipRead = std::function<bool()>;

    // Takes the probe and the timer over; no timer: one on the event loop's
    // clock. The switch is read from the service's socket unit, membership
    // from the group database, unless set otherwise before `begin`.
    ServiceStartRetry(ServiceProbe *probe, const Ask &ask, ServiceStatus *status, quint16 port,
                      RetryTimer *timer = nullptr, QObject *parent = nullptr);

    void setSwitchRead(const SwitchRead &read) { m_readSwitch = read; }
    void setMembershipRead(const MembershipRead &read) { m_isMember = read; }
    // Times the outage where no provider of the library keeps its record
    // (FailureRun::serviceOutage, on that provider's clock).
    void setOutageClock(const webservice::request::FailureRun::Clock &clock) { m_ownOutage.setClock(clock); }

    // Goes on from the start-up's own start (its answer counts as the
    // first ask): checks the service now, then every first interval.
    void begin(StartAnswer startUpAnswer);

    bool switchedOff() const { return m_switchedOff; }
    bool refused() const { return m_refused; }

    static QString notReachableText(ServiceProbe::Result result, quint16 port);
    static QString switchedOffText();
    static QString refusedText();
    // Whether an enabled state read is the administrator's switch-off.
    static bool isSwitchedOffState(const QString &state);

signals:
    void asked(StartAnswer answer);
    // The helper refused this user: once for each run of refusals.
    void refusedAccess();
    // The helper serves this user again after it refused.
    void servedAgain();

private:
    void checkNow(bool mayAsk);
    void checked(ServiceProbe::Result result);
    void outageChecked(ServiceProbe::Result result, bool changed);
    void switchRead(ServiceProbe::Result result, bool changed, const QString &state);
    void askByBackOff(bool changed);
    void ask();
    void answered(StartAnswer answer, const QString &reply);
    void refusalStarts();
    bool membershipAppeared();
    void showOutage(ServiceProbe::Result result);
    void waitFor(int intervalMs);
    webservice::request::FailureRun &outageRecord();
    static QString outageEndText(qint64 msecs, int checks, int asks);

    ServiceProbe *m_probe;
    Ask m_ask;
    SwitchRead m_readSwitch;
    MembershipRead m_isMember;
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
    // The next check is the second look at a service seen out.
    bool m_secondCheck = false;
    bool m_outage = false;
    bool m_switchedOff = false;
    bool m_refused = false;
    // Whether the group database listed the user at the last read while refused.
    bool m_listed = false;
    // What the check before saw; none before the first.
    bool m_seen = false;
    ServiceProbe::Result m_lastResult = ServiceProbe::Result::Answers;
    // The outage's record where no provider of the library keeps one.
    webservice::request::FailureRun m_ownOutage;
    // The outage so far: the checks that saw it out since the service last
    // answered, the first look too, its asks, and the last answer told (a
    // repeat of it is told at Debug only).
    int m_outageChecks = 0;
    int m_outageAsks = 0;
    QString m_lastAnswerTold;
};
