#pragma once

#include "helpercommands.h"

#include <QElapsedTimer>
#include <QHash>
#include <QList>
#include <QObject>
#include <QPointer>

#include <functional>
#include <memory>

class QLocalSocket;
class QTimer;

// Runs the service-manager calls of the helper's clients one at a time. A
// request for a call that runs or waits already joins it and gets its reply;
// starts and restarts of a unit are spaced so that requests alone never reach
// the unit's start limit; a start of a unit the administrator switched off is
// not run; a call whose clients have all gone away is not run. A call
// under way runs to its end: its job is with the service manager already.
// What a call does is logged as the requests it serves are: at info level
// when one of them was logged so (the first of its kind in a minute), else
// at debug level.
class ServiceManagerQueue : public QObject
{
    Q_OBJECT

public:
    // The service manager and the journal's reader it runs.
    ServiceManagerQueue(const QString &serviceManager, const QString &journal, QObject *parent = nullptr);

    void submit(QLocalSocket *client, const ServiceManagerCall &call, bool logged);

signals:
    // The call's reply, for each of its clients still connected.
    void replyReady(QLocalSocket *client, const HelperReply &reply);

private:
    struct Pending
    {
        ServiceManagerCall call;
        QList<QPointer<QLocalSocket>> clients;
        bool limitRead = false;
        qint64 spacingMs = 0;
        QTimer *delay = nullptr; // while a start waits for its turn
        bool logged = false;
    };
    using PendingPointer = std::shared_ptr<Pending>;
    using Done = std::function<void(bool finished, int exitCode, const QByteArray &output, const QString &errorText)>;

    void startNext();
    void readEnabled(const PendingPointer &pending);
    void readRunning(const PendingPointer &pending);
    void readStartLimit(const PendingPointer &pending);
    // What a call read before it runs is in: it takes its place again, first.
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
    PendingPointer m_running;
    QList<PendingPointer> m_waiting;
    // When the last start or restart ended: the helper starts only the
    // service's units, and a restart after a start (or the other way round)
    // waits as a second start would.
    QElapsedTimer m_lastStart;
};
