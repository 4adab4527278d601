#include "fhir/stu3/serialization/rangetojson.h"

#include "fhir/stu3/serialization/jsonlists.h"
#include "fhir/stu3/serialization/quantitytojson.h"

namespace fhir {
namespace stu3 {

QJsonObject RangeToJson::toJson() const
{
    QJsonObject object;
    jsonlists::insertIfNotEmpty(object, QStringLiteral("low"), QuantityToJson(m_value.low()).toJson());
    jsonlists::insertIfNotEmpty(object, QStringLiteral("high"), QuantityToJson(m_value.high()).toJson());
    return object;
}

} // namespace stu3
} // namespace fhir
