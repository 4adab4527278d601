#include "fhir/stu3/serialization/identifierfromjson.h"

#include "fhir/stu3/serialization/codableconceptfromjson.h"
#include "fhir/stu3/serialization/periodfromjson.h"

namespace fhir {
namespace stu3 {

void IdentifierFromJson::parse()
{
    const QString use = m_source.value(QStringLiteral("use")).toString();
    if (!use.isEmpty())
        m_target.setUse(use);

    const QJsonObject typeObject = m_source.value(QStringLiteral("type")).toObject();
    domain::CodableConcept type;
    CodableConceptFromJson(type, typeObject).parse();
    m_target.setType(std::move(type));

    const QString system = m_source.value(QStringLiteral("system")).toString();
    if (!system.isEmpty())
        m_target.setSystem(system);
    const QString value = m_source.value(QStringLiteral("value")).toString();
    if (!value.isEmpty())
        m_target.setValue(value);

    const QJsonObject periodObject = m_source.value(QStringLiteral("period")).toObject();
    domain::Period period;
    PeriodFromJson(period, periodObject).parse();
    m_target.setPeriod(std::move(period));
}

} // namespace stu3
} // namespace fhir
