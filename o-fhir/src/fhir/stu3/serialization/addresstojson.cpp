#include "fhir/stu3/serialization/addresstojson.h"

#include "fhir/stu3/serialization/jsonlists.h"
#include "fhir/stu3/serialization/periodtojson.h"

namespace fhir {
namespace stu3 {

QJsonObject AddressToJson::toJson() const
{
    QJsonObject object;
    jsonlists::insertIfNotEmpty(object, QStringLiteral("use"), m_value.use());
    jsonlists::insertIfNotEmpty(object, QStringLiteral("type"), m_value.type());
    jsonlists::insertIfNotEmpty(object, QStringLiteral("text"), m_value.text());
    jsonlists::insertIfNotEmpty(object, QStringLiteral("line"), jsonlists::writeNonEmptyStrings(m_value.line()));
    jsonlists::insertIfNotEmpty(object, QStringLiteral("city"), m_value.city());
    jsonlists::insertIfNotEmpty(object, QStringLiteral("district"), m_value.district());
    jsonlists::insertIfNotEmpty(object, QStringLiteral("state"), m_value.state());
    jsonlists::insertIfNotEmpty(object, QStringLiteral("postalCode"), m_value.postalCode());
    jsonlists::insertIfNotEmpty(object, QStringLiteral("country"), m_value.country());
    jsonlists::insertIfNotEmpty(object, QStringLiteral("period"), PeriodToJson(m_value.period()).toJson());
    return object;
}

} // namespace stu3
} // namespace fhir
