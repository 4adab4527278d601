#pragma once

#include <QObject>
#include <QTimer>

// Hands the heap memory freed after a burst of requests back to the system.
// glibc keeps freed memory for reuse unless it lies at the top of the heap,
// so a service that once held a thousand long polls would keep their memory
// for good; one trim once the requests have stopped for an interval returns
// it.
class MemoryTrimmer : public QObject
{
    Q_OBJECT

public:
    explicit MemoryTrimmer(int intervalMs = 10000, QObject *parent = nullptr);

    int trims() const { return m_trims; }

public slots:
    void noteActivity() { m_active = true; }

signals:
    void trimmed();

private:
    void check();

    QTimer m_timer;
    bool m_active = false;
    bool m_activeBefore = false;
    int m_trims = 0;
};
