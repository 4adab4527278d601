#include "fhir/stu3/serialization/questionnaireresponsetojson.h"

#include "fhir/stu3/serialization/jsonlists.h"
#include "fhir/stu3/serialization/questionnaireresponseitemtojson.h"
#include "fhir/stu3/serialization/referencetojson.h"
#include "fhir/stu3/serialization/resourcetojson.h"

namespace fhir {
namespace stu3 {

QJsonObject QuestionnaireResponseToJson::toJson() const
{
    QJsonObject object = ResourceToJson(m_value).toJson();
    jsonlists::insertIfNotEmpty(object, QStringLiteral("questionnaire"), ReferenceToJson(m_value.questionnaire()).toJson());
    jsonlists::insertIfNotEmpty(object, QStringLiteral("title"), m_value.title());
    jsonlists::insertIfNotEmpty(object, QStringLiteral("item"), jsonlists::writeAll<QuestionnaireResponseItemToJson>(m_value.items()));
    return object;
}

} // namespace stu3
} // namespace fhir
