#pragma once

#include "fhir/stu3/bundle.h"
#include "fhir/stu3/serialization/fhirserializer.h"

#include <QJsonObject>
#include <QLoggingCategory>

Q_DECLARE_LOGGING_CATEGORY(bundleToJsonLogging)

namespace fhir {
namespace stu3 {

// There is no bundle reader: receivers pick the entries out of the JSON and
// read each resource with its own reader.
class BundleToJson
{
public:
    explicit BundleToJson(const domain::Bundle &value) : m_value(value) {}
    QJsonObject toJson(FhirSerializer::Summary summary) const;

private:
    const domain::Bundle &m_value;
};

} // namespace stu3
} // namespace fhir
