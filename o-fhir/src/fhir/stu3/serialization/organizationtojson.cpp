#include "fhir/stu3/serialization/organizationtojson.h"

#include "fhir/stu3/serialization/addresstojson.h"
#include "fhir/stu3/serialization/codableconcepttojson.h"
#include "fhir/stu3/serialization/contactpointtojson.h"
#include "fhir/stu3/serialization/identifiertojson.h"
#include "fhir/stu3/serialization/jsonlists.h"
#include "fhir/stu3/serialization/resourcetojson.h"

namespace fhir {
namespace stu3 {

QJsonObject OrganizationToJson::toJson() const
{
    QJsonObject object = ResourceToJson(m_value).toJson();
    jsonlists::insertIfNotEmpty(object, QStringLiteral("identifier"), IdentifiersToJson(m_value.identifier()).toJson());
    object.insert(QStringLiteral("active"), m_value.isActive());
    jsonlists::insertIfNotEmpty(object, QStringLiteral("type"), jsonlists::writeNonEmpty<CodableConceptToJson>(m_value.type()));
    jsonlists::insertIfNotEmpty(object, QStringLiteral("name"), m_value.name());
    jsonlists::insertIfNotEmpty(object, QStringLiteral("telecom"), jsonlists::writeNonEmpty<ContactPointToJson>(m_value.telecom()));
    jsonlists::insertIfNotEmpty(object, QStringLiteral("address"), jsonlists::writeNonEmpty<AddressToJson>(m_value.address()));
    return object;
}

} // namespace stu3
} // namespace fhir
