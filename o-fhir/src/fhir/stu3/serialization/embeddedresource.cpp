#include "fhir/stu3/serialization/embeddedresource.h"

#include "fhir/stu3/consent.h"
#include "fhir/stu3/coverage.h"
#include "fhir/stu3/immunizationrecommendation.h"
#include "fhir/stu3/organization.h"
#include "fhir/stu3/patient.h"
#include "fhir/stu3/practitioner.h"
#include "fhir/stu3/questionnaire.h"
#include "fhir/stu3/serialization/consentfromjson.h"
#include "fhir/stu3/serialization/coveragefromjson.h"
#include "fhir/stu3/serialization/immunizationrecommendationfromjson.h"
#include "fhir/stu3/serialization/organizationfromjson.h"
#include "fhir/stu3/serialization/patientfromjson.h"
#include "fhir/stu3/serialization/practitionerfromjson.h"
#include "fhir/stu3/serialization/questionnairefromjson.h"

#include <QHash>

namespace fhir {
namespace stu3 {

namespace {

template <typename T, typename Reader>
std::unique_ptr<domain::Resource> readAs(const QJsonObject &object)
{
    auto resource = std::make_unique<T>();
    Reader(*resource, object).parse();
    return resource;
}

} // namespace

domain::Resource::Type embeddedResourceType(const QString &resourceType)
{
    static const QHash<QString, domain::Resource::Type> table = {
        {QStringLiteral("Bundle"), domain::Resource::Bundle},
        {QStringLiteral("Consent"), domain::Resource::Consent},
        {QStringLiteral("Coverage"), domain::Resource::Coverage},
        {QStringLiteral("ImmunizationRecommendation"), domain::Resource::ImmunizationRecommendation},
        {QStringLiteral("Organization"), domain::Resource::Organization},
        {QStringLiteral("Patient"), domain::Resource::Patient},
        {QStringLiteral("Practitioner"), domain::Resource::Practitioner},
        {QStringLiteral("Questionnaire"), domain::Resource::Questionnaire},
    };
    return table.value(resourceType, domain::Resource::Unknown);
}

std::unique_ptr<domain::Resource> readEmbeddedResource(const QJsonObject &object)
{
    switch (embeddedResourceType(object.value(QStringLiteral("resourceType")).toString())) {
    case domain::Resource::Consent:
        return readAs<domain::Consent, ConsentFromJson>(object);
    case domain::Resource::Coverage:
        return readAs<domain::Coverage, CoverageFromJson>(object);
    case domain::Resource::ImmunizationRecommendation:
        return readAs<domain::ImmunizationRecommendation, ImmunizationRecommendationFromJson>(object);
    case domain::Resource::Organization:
        return readAs<domain::Organization, OrganizationFromJson>(object);
    case domain::Resource::Patient:
        return readAs<domain::Patient, PatientFromJson>(object);
    case domain::Resource::Practitioner:
        return readAs<domain::Practitioner, PractitionerFromJson>(object);
    case domain::Resource::Questionnaire:
        return readAs<domain::Questionnaire, QuestionnaireFromJson>(object);
    case domain::Resource::Bundle:
        qWarning("Unimplemented code.");
        return nullptr;
    default:
        return nullptr;
    }
}

} // namespace stu3
} // namespace fhir
