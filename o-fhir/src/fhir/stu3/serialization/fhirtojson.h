#pragma once

#include "fhir/stu3/resource.h"
#include "fhir/stu3/serialization/fhirserializer.h"

#include <QJsonObject>
#include <QLoggingCategory>

Q_DECLARE_LOGGING_CATEGORY(fhirStu3FhirToJsonLogging)

namespace fhir {
namespace stu3 {

// Writes a resource held through its base with the writer of its type.
// Throws std::bad_cast when the object is not of the class its type names.
class FhirToJson
{
public:
    explicit FhirToJson(const domain::Resource &value) : m_value(value) {}
    QJsonObject toJson(FhirSerializer::Summary summary) const;

private:
    const domain::Resource &m_value;
};

} // namespace stu3
} // namespace fhir
