#include "fhir/stu3/serialization/immunizationrecommendationfromjson.h"

#include "fhir/stu3/serialization/extensionfromjson.h"
#include "fhir/stu3/serialization/identifierfromjson.h"
#include "fhir/stu3/serialization/jsonlists.h"
#include "fhir/stu3/serialization/recommendationfromjson.h"
#include "fhir/stu3/serialization/referencefromjson.h"
#include "fhir/stu3/serialization/resourcefromjson.h"

namespace fhir {
namespace stu3 {

void ImmunizationRecommendationFromJson::parse()
{
    using Recommendation = domain::ImmunizationRecommendation::Recommendation;
    ResourceFromJson(m_target, m_source).parse();
    m_target.setIdentifier(jsonlists::read<domain::Identifier, IdentifierFromJson>(m_source.value(QStringLiteral("identifier"))));
    const QJsonObject patientObject = m_source.value(QStringLiteral("patient")).toObject();
    domain::Reference patient;
    ReferenceFromJson(patient, patientObject).parse();
    m_target.setPatient(patient);
    m_target.setRecommendation(jsonlists::read<Recommendation, RecommendationFromJson>(m_source.value(QStringLiteral("recommendation"))));
    // Throws for value kinds an extension cannot hold; the extensions are then left as they were.
    m_target.setExtension(jsonlists::read<domain::Extension, ExtensionFromJson>(m_source.value(QStringLiteral("extension"))));
}

} // namespace stu3
} // namespace fhir
