#include "fhir/stu3/serialization/practitionerfromjson.h"

#include "fhir/stu3/serialization/addressfromjson.h"
#include "fhir/stu3/serialization/codableconceptfromjson.h"
#include "fhir/stu3/serialization/contactpointfromjson.h"
#include "fhir/stu3/serialization/embeddedresource.h"
#include "fhir/stu3/serialization/humannamefromjson.h"
#include "fhir/stu3/serialization/identifierfromjson.h"
#include "fhir/stu3/serialization/jsonlists.h"
#include "fhir/stu3/serialization/resourcefromjson.h"

#include <QJsonArray>

namespace fhir {
namespace stu3 {

void PractitionerFromJson::parse()
{
    // An empty object leaves the practitioner as it was, base fields included.
    if (m_source.isEmpty())
        return;
    ResourceFromJson(m_target, m_source).parse();

    const QJsonArray contained = m_source.value(QStringLiteral("contained")).toArray();
    for (const QJsonValue &element : contained) {
        std::unique_ptr<domain::Resource> resource = readEmbeddedResource(element.toObject());
        if (resource)
            m_target.addContained(std::move(resource));
    }

    m_target.setIdentifier(jsonlists::read<domain::Identifier, IdentifierFromJson>(m_source.value(QStringLiteral("identifier"))));
    m_target.setActive(m_source.value(QStringLiteral("active")).toBool(false));
    m_target.setName(jsonlists::read<domain::HumanName, HumanNameFromJson>(m_source.value(QStringLiteral("name"))));
    m_target.setTelecom(jsonlists::read<domain::ContactPoint, ContactPointFromJson>(m_source.value(QStringLiteral("telecom"))));
    m_target.setAddress(jsonlists::read<domain::Address, AddressFromJson>(m_source.value(QStringLiteral("address"))));
    m_target.setCommunication(jsonlists::read<domain::CodableConcept, CodableConceptFromJson>(
        m_source.value(QStringLiteral("communication"))));
}

} // namespace stu3
} // namespace fhir
