#pragma once

#include "fhir/stu3/period.h"

#include <QString>
#include <QVector>

namespace domain {

class HumanName
{
public:
    HumanName() = default;

    const QString &use() const { return m_use; }
    void setUse(QString use) { m_use = std::move(use); }
    const QString &text() const { return m_text; }
    void setText(QString text) { m_text = std::move(text); }
    const QString &family() const { return m_family; }
    void setFamily(QString family) { m_family = std::move(family); }
    const QVector<QString> &given() const { return m_given; }
    void setGiven(QVector<QString> given) { m_given = std::move(given); }
    const QVector<QString> &prefix() const { return m_prefix; }
    void setPrefix(QVector<QString> prefix) { m_prefix = std::move(prefix); }
    const QVector<QString> &suffix() const { return m_suffix; }
    void setSuffix(QVector<QString> suffix) { m_suffix = std::move(suffix); }
    const Period &period() const { return m_period; }
    void setPeriod(Period period) { m_period = std::move(period); }

private:
    QString m_use;
    QString m_text;
    QString m_family;
    QVector<QString> m_given;
    QVector<QString> m_prefix;
    QVector<QString> m_suffix;
    Period m_period;
};

} // namespace domain
