#include "fhir/stu3/serialization/practitionertojson.h"

#include "fhir/stu3/serialization/addresstojson.h"
#include "fhir/stu3/serialization/contactpointtojson.h"
#include "fhir/stu3/serialization/containedtojson.h"
#include "fhir/stu3/serialization/humannametojson.h"
#include "fhir/stu3/serialization/identifiertojson.h"
#include "fhir/stu3/serialization/jsonlists.h"
#include "fhir/stu3/serialization/resourcetojson.h"

namespace fhir {
namespace stu3 {

QJsonObject PractitionerToJson::toJson(FhirSerializer::Summary summary) const
{
    QJsonObject object = ResourceToJson(m_value).toJson();
    jsonlists::insertIfNotEmpty(object, QStringLiteral("contained"), writeContained(m_value.contained(), summary));
    object.insert(QStringLiteral("active"), m_value.isActive());
    jsonlists::insertIfNotEmpty(object, QStringLiteral("identifier"), IdentifiersToJson(m_value.identifier()).toJson());
    jsonlists::insertIfNotEmpty(object, QStringLiteral("name"), jsonlists::writeNonEmpty<HumanNameToJson>(m_value.name()));
    jsonlists::insertIfNotEmpty(object, QStringLiteral("address"), jsonlists::writeNonEmpty<AddressToJson>(m_value.address()));
    jsonlists::insertIfNotEmpty(object, QStringLiteral("telecom"), jsonlists::writeNonEmpty<ContactPointToJson>(m_value.telecom()));
    // "communication" is read but, by design of the peers, never written.
    return object;
}

} // namespace stu3
} // namespace fhir
