#include "fhir/stu3/serialization/contactpointtojson.h"

#include "fhir/stu3/serialization/jsonlists.h"

namespace fhir {
namespace stu3 {

QJsonObject ContactPointToJson::toJson() const
{
    QJsonObject object;
    jsonlists::insertIfNotEmpty(object, QStringLiteral("system"), m_value.system());
    jsonlists::insertIfNotEmpty(object, QStringLiteral("value"), m_value.value());
    jsonlists::insertIfNotEmpty(object, QStringLiteral("use"), m_value.use());
    return object;
}

} // namespace stu3
} // namespace fhir
