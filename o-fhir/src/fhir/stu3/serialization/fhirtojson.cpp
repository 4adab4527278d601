#include "fhir/stu3/serialization/fhirtojson.h"

#include "fhir/stu3/bundle.h"
#include "fhir/stu3/consent.h"
#include "fhir/stu3/coverage.h"
#include "fhir/stu3/documentreference.h"
#include "fhir/stu3/group.h"
#include "fhir/stu3/immunizationrecommendation.h"
#include "fhir/stu3/organization.h"
#include "fhir/stu3/parameters.h"
#include "fhir/stu3/patient.h"
#include "fhir/stu3/practitioner.h"
#include "fhir/stu3/questionnaire.h"
#include "fhir/stu3/questionnaireresponse.h"
#include "fhir/stu3/serialization/bundletojson.h"
#include "fhir/stu3/serialization/consenttojson.h"
#include "fhir/stu3/serialization/coveragetojson.h"
#include "fhir/stu3/serialization/documentreferencetojson.h"
#include "fhir/stu3/serialization/grouptojson.h"
#include "fhir/stu3/serialization/immunizationrecommendationtojson.h"
#include "fhir/stu3/serialization/organizationtojson.h"
#include "fhir/stu3/serialization/parameterstojson.h"
#include "fhir/stu3/serialization/patienttojson.h"
#include "fhir/stu3/serialization/practitionertojson.h"
#include "fhir/stu3/serialization/questionnaireresponsetojson.h"
#include "fhir/stu3/serialization/questionnairetojson.h"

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
    case domain::Resource::Consent:
        return ConsentToJson(dynamic_cast<const domain::Consent &>(m_value)).toJson();
    case domain::Resource::Coverage:
        return CoverageToJson(dynamic_cast<const domain::Coverage &>(m_value)).toJson();
    case domain::Resource::DocumentReference:
        return domain::DocumentReferenceToJson(dynamic_cast<const domain::DocumentReference &>(m_value)).toJson();
    case domain::Resource::Group:
        return GroupToJson(dynamic_cast<const domain::Group &>(m_value)).toJson(summary);
    case domain::Resource::ImmunizationRecommendation:
        return ImmunizationRecommendationToJson(dynamic_cast<const domain::ImmunizationRecommendation &>(m_value)).toJson();
    case domain::Resource::Organization:
        return OrganizationToJson(dynamic_cast<const domain::Organization &>(m_value)).toJson();
    case domain::Resource::Parameters:
        return ParametersToJson(dynamic_cast<const domain::Parameters &>(m_value)).toJson(summary);
    case domain::Resource::Patient:
        return PatientToJson(dynamic_cast<const domain::Patient &>(m_value)).toJson(summary);
    case domain::Resource::Practitioner:
        return PractitionerToJson(dynamic_cast<const domain::Practitioner &>(m_value)).toJson(summary);
    case domain::Resource::Questionnaire:
        return QuestionnaireToJson(dynamic_cast<const domain::Questionnaire &>(m_value)).toJson(summary);
    case domain::Resource::QuestionnaireResponse:
        return QuestionnaireResponseToJson(dynamic_cast<const domain::QuestionnaireResponse &>(m_value)).toJson();
    case domain::Resource::Unknown:
        break;
    }
    qCDebug(fhirStu3FhirToJsonLogging) << "Cannot convert type Unknown.";
    return QJsonObject();
}

} // namespace stu3
} // namespace fhir
