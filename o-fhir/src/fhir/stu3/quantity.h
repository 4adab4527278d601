#pragma once

#include <QString>

namespace domain {

// Reduced to what group characteristics need; written only.
class Quantity
{
public:
    // A quantity always carries one of the four; the default is "<".
    enum QuantityComparator : int {
        LessThan = 0,
        LessOrEqual = 1,
        GreaterOrEqual = 2,
        GreaterThan = 3
    };

    double value() const { return m_value; }
    void setValue(double value) { m_value = value; }
    QuantityComparator comparator() const { return m_comparator; }
    void setComparator(QuantityComparator comparator) { m_comparator = comparator; }
    const QString &unit() const { return m_unit; }
    void setUnit(const QString &unit) { m_unit = unit; }
    const QString &code() const { return m_code; }
    void setCode(const QString &code) { m_code = code; }

private:
    double m_value = 0;
    QuantityComparator m_comparator = LessThan;
    QString m_unit;
    QString m_code;
};

class Range
{
public:
    const Quantity &low() const { return m_low; }
    void setLow(const Quantity &low) { m_low = low; }
    const Quantity &high() const { return m_high; }
    void setHigh(const Quantity &high) { m_high = high; }

private:
    Quantity m_low;
    Quantity m_high;
};

} // namespace domain
