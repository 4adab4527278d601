#pragma once

#include "fhir/stu3/codableconcept.h"
#include "fhir/stu3/period.h"

#include <QString>

namespace domain {

class Identifier
{
public:
    Identifier() = default;
    Identifier(const QString &system, const QString &value) : m_system(system), m_value(value) {}

    const QString &use() const { return m_use; }
    void setUse(QString use) { m_use = std::move(use); }
    const CodableConcept &type() const { return m_type; }
    void setType(CodableConcept type) { m_type = std::move(type); }
    const QString &system() const { return m_system; }
    void setSystem(QString system) { m_system = std::move(system); }
    const QString &value() const { return m_value; }
    void setValue(QString value) { m_value = std::move(value); }
    const Period &period() const { return m_period; }
    void setPeriod(Period period) { m_period = std::move(period); }

private:
    QString m_use;
    CodableConcept m_type;
    QString m_system;
    QString m_value;
    Period m_period;
};

// Same system and same value; use, type and period do not count.
bool operator==(const Identifier &left, const Identifier &right);
inline bool operator!=(const Identifier &left, const Identifier &right) { return !(left == right); }

} // namespace domain
