#include "memorytrimmer.h"

#include <QLoggingCategory>

#ifdef __GLIBC__
#include <malloc.h>
#endif

Q_LOGGING_CATEGORY(memoryTrimmerLogging, "ch.orlaxe.vumo-service.memorytrimmer")

MemoryTrimmer::MemoryTrimmer(int intervalMs, QObject *parent) : QObject(parent)
{
    m_timer.setInterval(intervalMs);
    m_timer.setTimerType(Qt::VeryCoarseTimer);
    connect(&m_timer, &QTimer::timeout, this, &MemoryTrimmer::check);
    m_timer.start();
}

void MemoryTrimmer::check()
{
    // Trim once: after an interval with requests, at the first without.
    const bool burstEnded = m_activeBefore && !m_active;
    m_activeBefore = m_active;
    m_active = false;
    if (!burstEnded)
        return;
#ifdef __GLIBC__
    malloc_trim(0);
#endif
    ++m_trims;
    qCDebug(memoryTrimmerLogging) << "Requests stopped; freed memory returned to the system.";
    emit trimmed();
}
