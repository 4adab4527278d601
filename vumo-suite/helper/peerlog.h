#pragma once

#include <QElapsedTimer>
#include <QHash>
#include <QObject>
#include <QPair>
#include <QString>
#include <QTimer>

#include <sys/types.h>

// Tells what the helper refused or dropped once per peer (uid) and minute,
// whatever the number of connections: the first of a minute as a warning,
// the rest at debug level, and how many there were once the minute is over.
class PeerLog : public QObject
{
    Q_OBJECT

public:
    static constexpr int periodMs = 60 * 1000;

    explicit PeerLog(QObject *parent = nullptr);

    // `what` says what happened ("Refused", "Busy"...); `detail` the connection's own words.
    void note(uid_t uid, const QString &what, const QString &detail);

private:
    void sweep();

    struct Entry
    {
        QElapsedTimer since;
        int more = 0;
    };
    QHash<QPair<uid_t, QString>, Entry> m_entries;
    QTimer m_sweep;
};
