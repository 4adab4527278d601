#include "fhir/stu3/serialization/containedtojson.h"

#include "fhir/stu3/serialization/fhirtojson.h"

namespace fhir {
namespace stu3 {

QJsonArray writeContained(const QVector<domain::Resource *> &contained, FhirSerializer::Summary summary)
{
    QJsonArray array;
    for (const domain::Resource *resource : contained) {
        if (resource)
            array.append(FhirToJson(*resource).toJson(summary));
    }
    return array;
}

} // namespace stu3
} // namespace fhir
