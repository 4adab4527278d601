#include "fhir/stu3/serialization/periodtojson.h"

#include "fhir/stu3/serialization/datetimejson.h"

namespace fhir {
namespace stu3 {

QJsonObject PeriodToJson::toJson() const
{
    QJsonObject object;
    if (!m_value.start().isNull())
        object.insert(QStringLiteral("start"), QDateTimeToJson(m_value.start()).toJson());
    if (!m_value.end().isNull())
        object.insert(QStringLiteral("end"), QDateTimeToJson(m_value.end()).toJson());
    return object;
}

} // namespace stu3
} // namespace fhir
