#include "fhir/stu3/serialization/fhirtojson.h"

#include "fhir/stu3/bundle.h"
#include "fhir/stu3/coverage.h"
#include "fhir/stu3/organization.h"
#include "fhir/stu3/patient.h"
#include "fhir/stu3/serialization/bundletojson.h"
#include "fhir/stu3/serialization/coveragetojson.h"
#include "fhir/stu3/serialization/organizationtojson.h"
#include "fhir/stu3/serialization/patienttojson.h"

Q_LOGGING_CATEGORY(fhirStu3FhirToJsonLogging, "ch.orlaxe.fhir.stu3.serialization.fhirtojson")

namespace fhir {
namespace stu3 {

QJsonObject FhirToJson::toJson(FhirSerializer::Summary summary) const
{
    // The reference casts check the dynamic class and throw std::bad_cast
    // for an object that only carries the type number.
    switch (m_value.resourceType()) {
    case domain::Resource::Bundle:
        return BundleToJson(dynamic_cast<const domain::Bundle &>(m_value)).toJson(summary);
    case domain::Resource::Coverage:
        return CoverageToJson(dynamic_cast<const domain::Coverage &>(m_value)).toJson();
    case domain::Resource::Organization:
        return OrganizationToJson(dynamic_cast<const domain::Organization &>(m_value)).toJson();
    case domain::Resource::Patient:
        return PatientToJson(dynamic_cast<const domain::Patient &>(m_value)).toJson(summary);
    default:
        break;
    }
    qCDebug(fhirStu3FhirToJsonLogging) << "Cannot convert type Unknown.";
    return QJsonObject();
}

} // namespace stu3
} // namespace fhir
