#include "fhir/stu3/serialization/recommendationfromjson.h"

#include "fhir/stu3/serialization/codableconceptfromjson.h"
#include "fhir/stu3/serialization/datetimejson.h"

#include <cmath>

namespace fhir {
namespace stu3 {

namespace {

domain::CodableConcept readConcept(const QJsonValue &value)
{
    const QJsonObject object = value.toObject();
    domain::CodableConcept concept;
    CodableConceptFromJson(concept, object).parse();
    return concept;
}

// A whole positive number inside the signed 32-bit range, else 0.
unsigned int readDoseNumber(const QJsonValue &value)
{
    const double number = value.toDouble(0);
    if (!std::isfinite(number) || std::floor(number) != number || number < 1 || number > 2147483647.0)
        return 0;
    return static_cast<unsigned int>(number);
}

} // namespace

void RecommendationFromJson::parse()
{
    const QString dateText = m_source.value(QStringLiteral("date")).toString();
    const QDateTime date = QDateTimeFromJson(dateText).parse();
    if (!date.isNull())
        m_target.setDate(date);
    m_target.setVaccineCode(readConcept(m_source.value(QStringLiteral("vaccineCode"))));
    m_target.setTargetDisease(readConcept(m_source.value(QStringLiteral("targetDisease"))));
    const unsigned int doseNumber = readDoseNumber(m_source.value(QStringLiteral("doseNumber")));
    if (doseNumber > 0)
        m_target.setDoseNumber(doseNumber);
    m_target.setForecastStatus(readConcept(m_source.value(QStringLiteral("forecastStatus"))));

    // One object; an array or any other value reads as an empty criterion.
    domain::ImmunizationRecommendation::Recommendation::DateCriterion criterion;
    if (m_source.contains(QStringLiteral("dateCriterion"))) {
        const QJsonObject object = m_source.value(QStringLiteral("dateCriterion")).toObject();
        criterion.setCode(readConcept(object.value(QStringLiteral("code"))));
        const QString valueText = object.value(QStringLiteral("value")).toString();
        criterion.setValue(QDateTimeFromJson(valueText).parse());
    }
    m_target.setDateCriterion(criterion);
}

} // namespace stu3
} // namespace fhir
