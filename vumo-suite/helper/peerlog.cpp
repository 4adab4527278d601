#include "peerlog.h"

#include <QLoggingCategory>

Q_DECLARE_LOGGING_CATEGORY(helperLogging)

PeerLog::PeerLog(QObject *parent)
    : QObject(parent)
{
    m_sweep.setInterval(periodMs / 4);
    connect(&m_sweep, &QTimer::timeout, this, &PeerLog::sweep);
}

void PeerLog::note(uid_t uid, const QString &what, const QString &detail)
{
    const QPair<uid_t, QString> key(uid, what);
    auto found = m_entries.find(key);
    if (found != m_entries.end() && found->since.elapsed() < periodMs) {
        ++found->more;
        qCDebug(helperLogging).noquote().nospace() << what << " uid " << uid << ' ' << detail;
        return;
    }
    if (found != m_entries.end() && found->more > 0)
        qCInfo(helperLogging).noquote().nospace() << what << " uid " << uid << ": " << found->more
                                                  << " more in the minute after the first.";
    Entry entry;
    entry.since.start();
    m_entries.insert(key, entry);
    qCWarning(helperLogging).noquote().nospace() << what << " uid " << uid << ' ' << detail
                                                 << " (said once a minute for this user)";
    if (!m_sweep.isActive())
        m_sweep.start();
}

void PeerLog::sweep()
{
    for (auto entry = m_entries.begin(); entry != m_entries.end();) {
        if (entry->since.elapsed() < periodMs) {
            ++entry;
            continue;
        }
        if (entry->more > 0)
            qCInfo(helperLogging).noquote().nospace() << entry.key().second << " uid " << entry.key().first << ": "
                                                      << entry->more << " more in the minute after the first.";
        entry = m_entries.erase(entry);
    }
    if (m_entries.isEmpty())
        m_sweep.stop();
}
