#include "fhir/stu3/serialization/patienttojson.h"

#include "fhir/stu3/serialization/addresstojson.h"
#include "fhir/stu3/serialization/contactpointtojson.h"
#include "fhir/stu3/serialization/datetimejson.h"
#include "fhir/stu3/serialization/containedtojson.h"
#include "fhir/stu3/serialization/humannametojson.h"
#include "fhir/stu3/serialization/identifiertojson.h"
#include "fhir/stu3/serialization/jsonlists.h"
#include "fhir/stu3/serialization/patientcommunicationtojson.h"
#include "fhir/stu3/serialization/referencetojson.h"
#include "fhir/stu3/serialization/resourcetojson.h"

Q_LOGGING_CATEGORY(fhirStu3PatientToJsonLogging, "ch.orlaxe.vumo-service.form.fhir.stu3.patienttojson")

namespace fhir {
namespace stu3 {

QJsonObject PatientToJson::toJson(FhirSerializer::Summary summary) const
{
    QJsonObject object = ResourceToJson(m_value).toJson();

    jsonlists::insertIfNotEmpty(object, QStringLiteral("contained"), writeContained(m_value.contained(), summary));

    jsonlists::insertIfNotEmpty(object, QStringLiteral("identifier"), IdentifiersToJson(m_value.identifier()).toJson());
    object.insert(QStringLiteral("active"), m_value.isActive());
    jsonlists::insertIfNotEmpty(object, QStringLiteral("name"), jsonlists::writeNonEmpty<HumanNameToJson>(m_value.name()));
    jsonlists::insertIfNotEmpty(object, QStringLiteral("telecom"), jsonlists::writeNonEmpty<ContactPointToJson>(m_value.telecom()));
    jsonlists::insertIfNotEmpty(object, QStringLiteral("gender"), m_value.gender());
    if (m_value.birthDate().isValid())
        object.insert(QStringLiteral("birthDate"), QDateToJson(m_value.birthDate()).toJson());

    // At most one deceased key; the date-time says more than the flag.
    if (m_value.deceasedDateTime().isValid()) {
        qCDebug(fhirStu3PatientToJsonLogging) << "Deceased date time is valid";
        object.insert(QStringLiteral("deceasedDateTime"), QDateTimeToJson(m_value.deceasedDateTime()).toJson());
    } else if (m_value.deceased()) {
        qCDebug(fhirStu3PatientToJsonLogging) << "Patient is deceased";
        object.insert(QStringLiteral("deceasedBoolean"), true);
    }

    jsonlists::insertIfNotEmpty(object, QStringLiteral("address"), jsonlists::writeNonEmpty<AddressToJson>(m_value.address()));
    jsonlists::insertIfNotEmpty(object, QStringLiteral("communication"),
                                jsonlists::writeNonEmpty<PatientCommunicationToJson>(m_value.communication()));
    jsonlists::insertIfNotEmpty(object, QStringLiteral("managingOrganization"),
                                ReferenceToJson(m_value.managingOrganization()).toJson());
    return object;
}

} // namespace stu3
} // namespace fhir
