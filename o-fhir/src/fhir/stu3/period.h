#pragma once

#include <QDateTime>

namespace domain {

class Period
{
public:
    Period() = default;

    const QDateTime &start() const { return m_start; }
    void setStart(QDateTime start) { m_start = std::move(start); }
    const QDateTime &end() const { return m_end; }
    void setEnd(QDateTime end) { m_end = std::move(end); }

private:
    QDateTime m_start;
    QDateTime m_end;
};

} // namespace domain
