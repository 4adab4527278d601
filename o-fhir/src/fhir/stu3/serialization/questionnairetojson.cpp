#include "fhir/stu3/serialization/questionnairetojson.h"

#include "fhir/stu3/serialization/jsonlists.h"
#include "fhir/stu3/serialization/questionnaireitemtojson.h"
#include "fhir/stu3/serialization/resourcetojson.h"

namespace fhir {
namespace stu3 {

QJsonObject QuestionnaireToJson::toJson(FhirSerializer::Summary summary) const
{
    QJsonObject object = ResourceToJson(m_value).toJson();
    jsonlists::insertIfNotEmpty(object, QStringLiteral("title"), m_value.title());
    // Every caller passes Full and gets the questionnaire without its items.
    if (summary == FhirSerializer::Full)
        return object;
    jsonlists::insertIfNotEmpty(object, QStringLiteral("item"), jsonlists::writeAll<QuestionnaireItemToJson>(m_value.items()));
    return object;
}

} // namespace stu3
} // namespace fhir
