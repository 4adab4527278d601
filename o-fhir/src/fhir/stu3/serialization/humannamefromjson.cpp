#include "fhir/stu3/serialization/humannamefromjson.h"

#include "fhir/stu3/serialization/jsonlists.h"
#include "fhir/stu3/serialization/periodfromjson.h"

namespace fhir {
namespace stu3 {

// A name is only ever replaced by something: empty input keeps each field.
void HumanNameFromJson::parse()
{
    const QString use = m_source.value(QStringLiteral("use")).toString();
    if (!use.isEmpty())
        m_target.setUse(use);
    const QString text = m_source.value(QStringLiteral("text")).toString();
    if (!text.isEmpty())
        m_target.setText(text);
    const QString family = m_source.value(QStringLiteral("family")).toString();
    if (!family.isEmpty())
        m_target.setFamily(family);

    QVector<QString> given = jsonlists::readStrings(m_source.value(QStringLiteral("given")));
    if (!given.isEmpty())
        m_target.setGiven(std::move(given));
    QVector<QString> prefix = jsonlists::readStrings(m_source.value(QStringLiteral("prefix")));
    if (!prefix.isEmpty())
        m_target.setPrefix(std::move(prefix));
    QVector<QString> suffix = jsonlists::readStrings(m_source.value(QStringLiteral("suffix")));
    if (!suffix.isEmpty())
        m_target.setSuffix(std::move(suffix));

    const QJsonObject periodObject = m_source.value(QStringLiteral("period")).toObject();
    domain::Period period;
    PeriodFromJson(period, periodObject).parse();
    if (!period.start().isNull() || !period.end().isNull())
        m_target.setPeriod(std::move(period));
}

} // namespace stu3
} // namespace fhir
