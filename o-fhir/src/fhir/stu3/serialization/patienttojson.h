#pragma once

#include "fhir/stu3/patient.h"
#include "fhir/stu3/serialization/fhirserializer.h"

#include <QJsonObject>
#include <QLoggingCategory>

Q_DECLARE_LOGGING_CATEGORY(fhirStu3PatientToJsonLogging)

namespace fhir {
namespace stu3 {

class PatientToJson
{
public:
    explicit PatientToJson(const domain::Patient &value) : m_value(value) {}
    // The summary only travels on to the contained resources.
    QJsonObject toJson(FhirSerializer::Summary summary) const;

private:
    const domain::Patient &m_value;
};

} // namespace stu3
} // namespace fhir
