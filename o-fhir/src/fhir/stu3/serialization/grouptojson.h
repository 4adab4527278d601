#pragma once

#include "fhir/stu3/group.h"
#include "fhir/stu3/serialization/fhirserializer.h"

#include <QJsonObject>

namespace fhir {
namespace stu3 {

class GroupToJson
{
public:
    explicit GroupToJson(const domain::Group &value) : m_value(value) {}
    QJsonObject toJson(FhirSerializer::Summary summary) const;

private:
    const domain::Group &m_value;
};

} // namespace stu3
} // namespace fhir
