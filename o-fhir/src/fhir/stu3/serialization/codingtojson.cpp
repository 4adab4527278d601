#include "fhir/stu3/serialization/codingtojson.h"

#include "fhir/stu3/serialization/jsonlists.h"

namespace fhir {
namespace stu3 {

QJsonObject CodingToJson::toJson() const
{
    QJsonObject object;
    jsonlists::insertIfNotEmpty(object, QStringLiteral("system"), m_value.system());
    jsonlists::insertIfNotEmpty(object, QStringLiteral("version"), m_value.version());
    jsonlists::insertIfNotEmpty(object, QStringLiteral("code"), m_value.code());
    jsonlists::insertIfNotEmpty(object, QStringLiteral("display"), m_value.display());
    if (m_value.userSelected())
        object.insert(QStringLiteral("userSelected"), true);
    return object;
}

} // namespace stu3
} // namespace fhir
