#include "fhir/stu3/serialization/codableconcepttojson.h"

#include "fhir/stu3/serialization/codingtojson.h"
#include "fhir/stu3/serialization/jsonlists.h"

namespace fhir {
namespace stu3 {

QJsonObject CodableConceptToJson::toJson() const
{
    QJsonObject object;
    jsonlists::insertIfNotEmpty(object, QStringLiteral("coding"), CodingToJson(m_value.coding()).toJson());
    jsonlists::insertIfNotEmpty(object, QStringLiteral("text"), m_value.text());
    return object;
}

} // namespace stu3
} // namespace fhir
