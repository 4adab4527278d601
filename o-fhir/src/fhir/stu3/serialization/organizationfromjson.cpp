#include "fhir/stu3/serialization/organizationfromjson.h"

#include "fhir/stu3/serialization/addressfromjson.h"
#include "fhir/stu3/serialization/codableconceptfromjson.h"
#include "fhir/stu3/serialization/contactpointfromjson.h"
#include "fhir/stu3/serialization/identifierfromjson.h"
#include "fhir/stu3/serialization/jsonlists.h"
#include "fhir/stu3/serialization/resourcefromjson.h"

namespace fhir {
namespace stu3 {

void OrganizationFromJson::parse()
{
    ResourceFromJson(m_target, m_source).parse();
    m_target.setIdentifier(jsonlists::read<domain::Identifier, IdentifierFromJson>(m_source.value(QStringLiteral("identifier"))));
    m_target.setActive(m_source.value(QStringLiteral("active")).toBool(false));
    m_target.setType(jsonlists::read<domain::CodableConcept, CodableConceptFromJson>(m_source.value(QStringLiteral("type"))));
    m_target.setName(m_source.value(QStringLiteral("name")).toString());
    m_target.setTelecom(jsonlists::read<domain::ContactPoint, ContactPointFromJson>(m_source.value(QStringLiteral("telecom"))));
    m_target.setAddress(jsonlists::read<domain::Address, AddressFromJson>(m_source.value(QStringLiteral("address"))));
}

} // namespace stu3
} // namespace fhir
