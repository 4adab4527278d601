#pragma once

#include "fhir/stu3/parameters.h"
#include "fhir/stu3/serialization/fhirserializer.h"

#include <QJsonObject>

namespace fhir {
namespace stu3 {

class ParametersToJson
{
public:
    explicit ParametersToJson(const domain::Parameters &value) : m_value(value) {}
    QJsonObject toJson(FhirSerializer::Summary summary) const;

private:
    const domain::Parameters &m_value;
};

} // namespace stu3
} // namespace fhir
