#pragma once

#include "helpercommands.h"

#include <QElapsedTimer>
#include <QHash>
#include <QList>
#include <QObject>
#include <QPointer>
#include <QTimer>

#include <functional>
#include <memory>

#include <sys/types.h>

class PeerLog;
class QLocalSocket;

// The queue's time: monotonic milliseconds and one wake-up at a time. The
// helper's follows the machine; tests set their own.
class ServiceManagerClock : public QObject
{
    Q_OBJECT

public:
    explicit ServiceManagerClock(QObject *parent = nullptr);

    virtual qint64 now() const;
    // `due` once now() has reached `at`; replaces the wake-up asked before.
    virtual void wakeAt(qint64 at);

signals:
    void due();

private:
    QElapsedTimer m_elapsed;
    QTimer m_wake;
};

// Runs the service-manager calls of the helper's clients one at a time. A
// request for a call that runs or waits already joins it and gets its reply;
// starts and restarts of a unit are spaced so that requests alone never reach
// the unit's start limit, and users take turns at that limit: of the calls
// free to go, one of the user whose last turn lies furthest back goes first
// (a call of several users counts for each of them, one user's calls go in
// the order asked), so that no user's call waits behind more than one call of
// another. A start of a unit that is active already is answered before it
// waits; a start of a unit the administrator switched off is not run; a call
// whose clients have all gone away is not run. A call under way runs to its
// end: its job is with the service manager already.
// What a call does is logged as the requests it serves are: at info level
// when one of them was logged so (the first of its kind in a minute), else
// at debug level; its reply once a minute for each reply.
class ServiceManagerQueue : public QObject
{
    Q_OBJECT

public:
    // The service manager and the journal's reader it runs; the log that
    // tells the replies once a minute for each; the clock that spaces the
    // starts (none: the machine's).
    ServiceManagerQueue(const QString &serviceManager, const QString &journal, PeerLog *log,
                        ServiceManagerClock *clock = nullptr, QObject *parent = nullptr);

    // A request of `user` on `client`.
    void submit(QLocalSocket *client, uid_t user, const ServiceManagerCall &call, bool logged);

signals:
    // The call's reply, for each of its clients still connected.
    void replyReady(QLocalSocket *client, const HelperReply &reply);

private:
    struct Pending
    {
        ServiceManagerCall call;
        QList<QPointer<QLocalSocket>> clients;
        QList<uid_t> users;
        quint64 arrival = 0;
        bool activeRead = false;
        bool limitRead = false;
        qint64 spacingMs = 0;
        bool waitTold = false;
        // Its turn at the start limit came: it counts for its users.
        bool turn = false;
        bool logged = false;
    };
    using PendingPointer = std::shared_ptr<Pending>;
    using Done = std::function<void(bool finished, int exitCode, const QByteArray &output, const QString &errorText)>;

    void startNext();
    bool goesBefore(const Pending &one, const Pending &other) const;
    quint64 lastTurn(const Pending &pending) const;
    void readActive(const PendingPointer &pending);
    void readEnabled(const PendingPointer &pending);
    void readRunning(const PendingPointer &pending);
    void readStartLimit(const PendingPointer &pending);
    // What a call read before it runs is in: it takes its place again.
    void goOnAfterRead(const PendingPointer &pending);
    void runCall(const PendingPointer &pending);
    // Asks systemd why the call's unit failed, then replies.
    void explainFailure(const PendingPointer &pending, const HelperReply &reply);
    void readJournal(const PendingPointer &pending, const HelperReply &reply, const QString &invocation,
                     const QString &result, int attempt);
    void deliver(const PendingPointer &pending, const HelperReply &reply);
    void dropAbandoned();
    void run(const Pending &pending, const QStringList &arguments, const Done &done);
    void run(const Pending &pending, const QString &program, const QStringList &arguments, const Done &done);
    static void tell(const Pending &pending, const QString &text);
    qint64 waitBeforeStart(const Pending &pending) const;
    static bool anyoneWaits(const Pending &pending);

    QString m_serviceManagerProgram;
    QString m_journalProgram;
    PeerLog *m_log;
    ServiceManagerClock *m_clock;
    PendingPointer m_running;
    QList<PendingPointer> m_waiting;
    quint64 m_arrivals = 0;
    // Each user's last turn at the start limit, counted up; 0: none yet.
    QHash<uid_t, quint64> m_turns;
    quint64 m_turnCount = 0;
    // When the last start or restart ended: the helper starts only the
    // service's units, and a restart after a start (or the other way round)
    // waits as a second start would.
    bool m_started = false;
    qint64 m_lastStart = 0;
};
