#pragma once

#include "fhir/stu3/practitioner.h"
#include "fhir/stu3/serialization/fhirserializer.h"

#include <QJsonObject>

namespace fhir {
namespace stu3 {

class PractitionerToJson
{
public:
    explicit PractitionerToJson(const domain::Practitioner &value) : m_value(value) {}
    QJsonObject toJson(FhirSerializer::Summary summary) const;

private:
    const domain::Practitioner &m_value;
};

} // namespace stu3
} // namespace fhir
