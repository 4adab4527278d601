/*
 * Keeps an ordered list of source and text pairs and rebuilds the whole display text from it on
 * demand. Setting and clearing both end in the same announcing step, but only after the list
 * really differs, so callers may report the same state as often as they like.
 */
#include "servicestatus.h"

#include <QStringList>

Q_LOGGING_CATEGORY(serviceStatusLogging, "ch.orlaxe.vumo.suite.servicestatus")

ServiceStatus::ServiceStatus(QObject *parent)
    : QObject(parent)
{
}

void ServiceStatus::setProblem(const QString &source, const QString &text)
{
    if (text.isEmpty()) {
        clearProblem(source);
        return;
    }
    for (auto &entry : m_problems) {
        if (entry.first == source) {
            // A repeated text stops here without a log line or signal; a new one keeps the entry's
            // place in the order.
            if (entry.second == text)
                return;
            entry.second = text;
            changed();
            return;
        }
    }
    m_problems.append({source, text});
    changed();
}

void ServiceStatus::clearProblem(const QString &source)
{
    for (int i = 0; i < m_problems.size(); ++i) {
        if (m_problems.at(i).first == source) {
            // Leave the loop after removing: a source has at most one entry.
            m_problems.removeAt(i);
            changed();
            return;
        }
    }
}

QString ServiceStatus::problem(const QString &source) const
{
    for (const auto &entry : m_problems) {
        if (entry.first == source)
            return entry.second;
    }
    return QString();
}

QString ServiceStatus::text() const
{
    QStringList lines;
    for (const auto &entry : m_problems)
        lines.append(entry.second);
    return lines.join(QLatin1Char('\n'));
}

void ServiceStatus::changed()
{
    // The line breaks are replaced in a copy for the log; the signal carries them unchanged.
    const QString shown = text();
    if (shown.isEmpty())
        qCInfo(serviceStatusLogging) << "Service status in the tray: no problem.";
    else
        qCInfo(serviceStatusLogging).noquote() << "Service status in the tray:" << QString(shown).replace(QLatin1Char('\n'), QLatin1String(" | "));
    emit textChanged(shown);
}
