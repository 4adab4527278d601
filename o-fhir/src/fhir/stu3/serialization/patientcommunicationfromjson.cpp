#include "fhir/stu3/serialization/patientcommunicationfromjson.h"

#include "fhir/stu3/serialization/codableconceptfromjson.h"

namespace fhir {
namespace stu3 {

void PatientCommunicationFromJson::parse()
{
    const QJsonObject languageObject = m_source.value(QStringLiteral("language")).toObject();
    domain::CodableConcept language;
    CodableConceptFromJson(language, languageObject).parse();
    m_target.setLanguage(std::move(language));
    m_target.setPrefered(m_source.value(QStringLiteral("prefered")).toBool(false));
}

} // namespace stu3
} // namespace fhir
