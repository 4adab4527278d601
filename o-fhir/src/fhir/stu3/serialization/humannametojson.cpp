#include "fhir/stu3/serialization/humannametojson.h"

#include "fhir/stu3/serialization/jsonlists.h"
#include "fhir/stu3/serialization/periodtojson.h"

namespace fhir {
namespace stu3 {

QJsonObject HumanNameToJson::toJson() const
{
    QJsonObject object;
    jsonlists::insertIfNotEmpty(object, QStringLiteral("use"), m_value.use());
    jsonlists::insertIfNotEmpty(object, QStringLiteral("text"), m_value.text());
    jsonlists::insertIfNotEmpty(object, QStringLiteral("family"), m_value.family());
    jsonlists::insertIfNotEmpty(object, QStringLiteral("given"), jsonlists::writeNonEmptyStrings(m_value.given()));
    jsonlists::insertIfNotEmpty(object, QStringLiteral("prefix"), jsonlists::writeNonEmptyStrings(m_value.prefix()));
    jsonlists::insertIfNotEmpty(object, QStringLiteral("suffix"), jsonlists::writeNonEmptyStrings(m_value.suffix()));
    jsonlists::insertIfNotEmpty(object, QStringLiteral("period"), PeriodToJson(m_value.period()).toJson());
    return object;
}

} // namespace stu3
} // namespace fhir
