#pragma once

#include "fhir/stu3/period.h"

#include <QString>

namespace domain {

// rank and period are kept for callers only; the JSON form has neither.
class ContactPoint
{
public:
    ContactPoint() = default;

    const QString &system() const { return m_system; }
    void setSystem(QString system) { m_system = std::move(system); }
    const QString &value() const { return m_value; }
    void setValue(QString value) { m_value = std::move(value); }
    const QString &use() const { return m_use; }
    void setUse(QString use) { m_use = std::move(use); }
    int rank() const { return m_rank; }
    void setRank(int rank) { m_rank = rank; }
    const Period &period() const { return m_period; }
    void setPeriod(Period period) { m_period = std::move(period); }

private:
    QString m_system;
    QString m_value;
    QString m_use;
    int m_rank = 0;
    Period m_period;
};

} // namespace domain
