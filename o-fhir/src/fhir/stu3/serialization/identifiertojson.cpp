#include "fhir/stu3/serialization/identifiertojson.h"

#include "fhir/stu3/serialization/codableconcepttojson.h"
#include "fhir/stu3/serialization/jsonlists.h"
#include "fhir/stu3/serialization/periodtojson.h"

namespace fhir {
namespace stu3 {

QJsonObject IdentifierToJson::toJson() const
{
    QJsonObject object;
    jsonlists::insertIfNotEmpty(object, QStringLiteral("use"), m_value.use());
    jsonlists::insertIfNotEmpty(object, QStringLiteral("type"), CodableConceptToJson(m_value.type()).toJson());
    jsonlists::insertIfNotEmpty(object, QStringLiteral("system"), m_value.system());
    jsonlists::insertIfNotEmpty(object, QStringLiteral("value"), m_value.value());
    jsonlists::insertIfNotEmpty(object, QStringLiteral("period"), PeriodToJson(m_value.period()).toJson());
    return object;
}

QJsonArray IdentifiersToJson::toJson() const
{
    return jsonlists::writeAll<IdentifierToJson>(m_value);
}

} // namespace stu3
} // namespace fhir
