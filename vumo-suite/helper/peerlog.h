#pragma once

#include <QElapsedTimer>
#include <QHash>
#include <QObject>
#include <QString>
#include <QTimer>

// Tells what happens again and again once a minute per kind (a peer's
// refusals, a user's requests of one command), whatever their number: the
// first of a minute at its own level, the rest at debug level, and how many
// there were once the minute is over.
class PeerLog : public QObject
{
    Q_OBJECT

public:
    static constexpr int periodMs = 60 * 1000;
    enum class Level { Info, Warning, Critical };

    explicit PeerLog(QObject *parent = nullptr);

    // `kind` names what is counted ("Refused peer uid 1000"); `text` is the
    // line, `once` what the first of the minute adds in parentheses ("said
    // once a minute for this user"). True when it was the first of its kind
    // in the minute, logged at `level`; false when it went to debug level.
    bool note(const QString &kind, Level level, const QString &text, const QString &once);

private:
    void sweep();
    static void tellMore(const QString &kind, int more);

    struct Entry
    {
        QElapsedTimer since;
        int more = 0;
    };
    QHash<QString, Entry> m_entries;
    QTimer m_sweep;
};
