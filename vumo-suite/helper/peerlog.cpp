/*
 * Counts repeated messages per kind, so that the log gets the first one at its level and the rest
 * as a number. note opens an entry at the first message and counts into it for a minute; after
 * that the next note of the kind or the sweep tells the count. The timer stops once a sweep leaves
 * no entries.
 */
#include "peerlog.h"

#include <QLoggingCategory>

Q_DECLARE_LOGGING_CATEGORY(helperLogging)

PeerLog::PeerLog(QObject *parent)
    : QObject(parent)
{
    // A quarter of the period is 15 seconds, so a sweep tells a count about 60 to 75 seconds after
    // the first message.
    m_sweep.setInterval(periodMs / 4);
    connect(&m_sweep, &QTimer::timeout, this, &PeerLog::sweep);
}

bool PeerLog::note(const QString &kind, Level level, const QString &text, const QString &once)
{
    auto found = m_entries.find(kind);
    if (found != m_entries.end() && found->since.elapsed() < periodMs) {
        ++found->more;
        qCDebug(helperLogging).noquote() << text;
        return false;
    }
    // The minute is over but no sweep has come yet: the old count must be told before insert
    // replaces the entry.
    if (found != m_entries.end())
        tellMore(kind, found->more);
    Entry entry;
    entry.since.start();
    m_entries.insert(kind, entry);
    const QString first = text + QStringLiteral(" (") + once + QLatin1Char(')');
    switch (level) {
    case Level::Info:
        qCInfo(helperLogging).noquote() << first;
        break;
    case Level::Warning:
        qCWarning(helperLogging).noquote() << first;
        break;
    case Level::Critical:
        qCCritical(helperLogging).noquote() << first;
        break;
    }
    if (!m_sweep.isActive())
        m_sweep.start();
    return true;
}

void PeerLog::sweep()
{
    for (auto entry = m_entries.begin(); entry != m_entries.end();) {
        if (entry->since.elapsed() < periodMs) {
            ++entry;
            continue;
        }
        tellMore(entry.key(), entry->more);
        entry = m_entries.erase(entry);
    }
    if (m_entries.isEmpty())
        m_sweep.stop();
}

void PeerLog::tellMore(const QString &kind, int more)
{
    if (more > 0)
        qCInfo(helperLogging).noquote().nospace() << kind << ": " << more << " more in the minute after the first.";
}
