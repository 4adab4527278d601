#pragma once

#include <QObject>
#include <QString>
#include <QTimer>

// When the next ask is due. The application's runs on the event loop's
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

// Asks the helper again to start the local service for as long as its last
// answer to a start was a failure: a port that another program held heals
// once that program ends, without anyone acting. One ask at a time, the
// next one an interval after the last answer.
class ServiceStartRetry : public QObject
{
    Q_OBJECT

public:
    // The socket unit keeps systemd's start limit (5 starts in 10 s) and the
    // helper spaces no starts: one ask every 30 s stays far below it, even
    // beside a few other users' Vumo.
    static constexpr int defaultIntervalMs = 30000;

    // Takes the timer over; none: one on the event loop's clock.
    explicit ServiceStartRetry(const QString &label, RetryTimer *timer = nullptr,
                               int intervalMs = defaultIntervalMs, QObject *parent = nullptr);

    // The helper answered that the start failed: the next ask is an interval away.
    void startFailed();
    bool isWaiting() const { return m_waiting; }

signals:
    // The helper's answer to an ask (`answered` false when it did not answer).
    void asked(bool answered, bool started);

private:
    void askAgain();

    QString m_label;
    RetryTimer *m_timer;
    int m_intervalMs;
    bool m_waiting = false;
    bool m_asking = false;
};
