#include "fhir/stu3/serialization/patientfromjson.h"

#include "fhir/stu3/serialization/addressfromjson.h"
#include "fhir/stu3/serialization/contactpointfromjson.h"
#include "fhir/stu3/serialization/datetimejson.h"
#include "fhir/stu3/serialization/embeddedresource.h"
#include "fhir/stu3/serialization/humannamefromjson.h"
#include "fhir/stu3/serialization/identifierfromjson.h"
#include "fhir/stu3/serialization/jsonlists.h"
#include "fhir/stu3/serialization/patientcommunicationfromjson.h"
#include "fhir/stu3/serialization/referencefromjson.h"
#include "fhir/stu3/serialization/resourcefromjson.h"

#include <QJsonArray>

namespace fhir {
namespace stu3 {

void PatientFromJson::parse()
{
    ResourceFromJson(m_target, m_source).parse();

    // Appended after what the patient already holds.
    const QJsonArray contained = m_source.value(QStringLiteral("contained")).toArray();
    for (const QJsonValue &element : contained) {
        std::unique_ptr<domain::Resource> resource = readEmbeddedResource(element.toObject());
        if (resource)
            m_target.addContained(std::move(resource));
    }

    m_target.setIdentifier(jsonlists::read<domain::Identifier, IdentifierFromJson>(m_source.value(QStringLiteral("identifier"))));
    // Missing reads as inactive, although a new patient is active.
    m_target.setActive(m_source.value(QStringLiteral("active")).toBool(false));
    m_target.setName(jsonlists::read<domain::HumanName, HumanNameFromJson>(m_source.value(QStringLiteral("name"))));
    m_target.setTelecom(jsonlists::read<domain::ContactPoint, ContactPointFromJson>(m_source.value(QStringLiteral("telecom"))));

    const QString gender = m_source.value(QStringLiteral("gender")).toString();
    if (!gender.isEmpty())
        m_target.setGender(gender);

    const QString birthDateText = m_source.value(QStringLiteral("birthDate")).toString();
    const QDate birthDate = QDateFromJson(birthDateText).parse();
    if (birthDate.isValid())
        m_target.setBirthDate(birthDate);

    const QString deceasedText = m_source.value(QStringLiteral("deceasedDateTime")).toString();
    QDateTime deceasedDateTime = QDateTimeFromJson(deceasedText).parse();
    if (!deceasedDateTime.isNull())
        m_target.setDeceasedDateTime(std::move(deceasedDateTime));

    const QJsonValue deceased = m_source.value(QStringLiteral("deceasedBoolean"));
    if (deceased.isBool())
        m_target.setDeceased(deceased.toBool());

    m_target.setAddress(jsonlists::read<domain::Address, AddressFromJson>(m_source.value(QStringLiteral("address"))));
    m_target.setCommunication(jsonlists::read<domain::PatientCommunication, PatientCommunicationFromJson>(
        m_source.value(QStringLiteral("communication"))));

    const QJsonObject organizationObject = m_source.value(QStringLiteral("managingOrganization")).toObject();
    domain::Reference managingOrganization;
    ReferenceFromJson(managingOrganization, organizationObject).parse();
    m_target.setManagingOrganization(std::move(managingOrganization));
}

} // namespace stu3
} // namespace fhir
