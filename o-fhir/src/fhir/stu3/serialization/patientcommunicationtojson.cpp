#include "fhir/stu3/serialization/patientcommunicationtojson.h"

#include "fhir/stu3/serialization/codableconcepttojson.h"

namespace fhir {
namespace stu3 {

QJsonObject PatientCommunicationToJson::toJson() const
{
    // Without a language the preference means nothing: nothing is written.
    const QJsonObject language = CodableConceptToJson(m_value.language()).toJson();
    if (language.isEmpty())
        return QJsonObject();
    QJsonObject object;
    object.insert(QStringLiteral("language"), language);
    if (m_value.prefered())
        object.insert(QStringLiteral("prefered"), true);
    return object;
}

} // namespace stu3
} // namespace fhir
