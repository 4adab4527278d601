#pragma once

#include "fhir/stu3/period.h"

#include <QString>
#include <QVector>

namespace domain {

class Address
{
public:
    Address() = default;

    const QString &use() const { return m_use; }
    void setUse(QString use) { m_use = std::move(use); }
    const QString &type() const { return m_type; }
    void setType(QString type) { m_type = std::move(type); }
    const QString &text() const { return m_text; }
    void setText(QString text) { m_text = std::move(text); }
    const QVector<QString> &line() const { return m_line; }
    void setLine(QVector<QString> line) { m_line = std::move(line); }
    const QString &city() const { return m_city; }
    void setCity(QString city) { m_city = std::move(city); }
    const QString &district() const { return m_district; }
    void setDistrict(QString district) { m_district = std::move(district); }
    const QString &state() const { return m_state; }
    void setState(QString state) { m_state = std::move(state); }
    const QString &postalCode() const { return m_postalCode; }
    void setPostalCode(QString postalCode) { m_postalCode = std::move(postalCode); }
    const QString &country() const { return m_country; }
    void setCountry(QString country) { m_country = std::move(country); }
    const Period &period() const { return m_period; }
    void setPeriod(Period period) { m_period = std::move(period); }

private:
    QString m_use;
    QString m_type;
    QString m_text;
    QVector<QString> m_line;
    QString m_city;
    QString m_district;
    QString m_state;
    QString m_postalCode;
    QString m_country;
    Period m_period;
};

} // namespace domain
