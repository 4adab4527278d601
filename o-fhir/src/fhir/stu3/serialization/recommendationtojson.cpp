#include "fhir/stu3/serialization/recommendationtojson.h"

#include "fhir/stu3/serialization/codableconcepttojson.h"
#include "fhir/stu3/serialization/datetimejson.h"
#include "fhir/stu3/serialization/jsonlists.h"

namespace fhir {
namespace stu3 {

QJsonObject RecommendationToJson::toJson() const
{
    QJsonObject object;
    jsonlists::insertIfNotEmpty(object, QStringLiteral("date"), QDateTimeToJson(m_value.date()).toJson());
    jsonlists::insertIfNotEmpty(object, QStringLiteral("vaccineCode"), CodableConceptToJson(m_value.vaccineCode()).toJson());
    jsonlists::insertIfNotEmpty(object, QStringLiteral("targetDisease"), CodableConceptToJson(m_value.targetDisease()).toJson());
    // As a double: a dose number above 2^31 must not come out negative.
    if (m_value.doseNumber() != 0)
        object.insert(QStringLiteral("doseNumber"), double(m_value.doseNumber()));
    jsonlists::insertIfNotEmpty(object, QStringLiteral("forecastStatus"), CodableConceptToJson(m_value.forecastStatus()).toJson());

    const auto criterion = m_value.dateCriterion();
    QJsonObject criterionObject;
    jsonlists::insertIfNotEmpty(criterionObject, QStringLiteral("code"), CodableConceptToJson(criterion.code()).toJson());
    jsonlists::insertIfNotEmpty(criterionObject, QStringLiteral("value"), QDateTimeToJson(criterion.value()).toJson());
    jsonlists::insertIfNotEmpty(object, QStringLiteral("dateCriterion"), criterionObject);
    return object;
}

} // namespace stu3
} // namespace fhir
