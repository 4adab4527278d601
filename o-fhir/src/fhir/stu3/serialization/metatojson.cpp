#include "fhir/stu3/serialization/metatojson.h"

#include "fhir/stu3/serialization/codingtojson.h"
#include "fhir/stu3/serialization/datetimejson.h"
#include "fhir/stu3/serialization/jsonlists.h"

namespace fhir {
namespace stu3 {

QJsonObject MetaToJson::toJson() const
{
    QJsonObject object;
    jsonlists::insertIfNotEmpty(object, QStringLiteral("versionId"), m_value.versionId());
    if (!m_value.lastUpdated().isNull())
        object.insert(QStringLiteral("lastUpdated"), QDateTimeToJson(m_value.lastUpdated()).toJson());
    jsonlists::insertIfNotEmpty(object, QStringLiteral("profile"), m_value.profile());
    // An empty coding still takes its place in the list.
    jsonlists::insertIfNotEmpty(object, QStringLiteral("security"), jsonlists::writeAll<CodingToJson>(m_value.security()));
    jsonlists::insertIfNotEmpty(object, QStringLiteral("tag"), jsonlists::writeAll<CodingToJson>(m_value.tag()));
    return object;
}

} // namespace stu3
} // namespace fhir
