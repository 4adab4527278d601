#include "fhir/stu3/serialization/grouptojson.h"

#include "fhir/stu3/serialization/codableconcepttojson.h"
#include "fhir/stu3/serialization/containedtojson.h"
#include "fhir/stu3/serialization/identifiertojson.h"
#include "fhir/stu3/serialization/jsonlists.h"
#include "fhir/stu3/serialization/periodtojson.h"
#include "fhir/stu3/serialization/quantitytojson.h"
#include "fhir/stu3/serialization/rangetojson.h"
#include "fhir/stu3/serialization/referencetojson.h"
#include "fhir/stu3/serialization/resourcetojson.h"

namespace fhir {
namespace stu3 {

namespace {

QString groupTypeCode(domain::Group::GroupType type)
{
    switch (type) {
    case domain::Group::Person: return QStringLiteral("person");
    case domain::Group::Animal: return QStringLiteral("animal");
    case domain::Group::Practitioner: return QStringLiteral("practitioner");
    case domain::Group::Device: return QStringLiteral("device");
    case domain::Group::Medication: return QStringLiteral("medication");
    case domain::Group::Substance: return QStringLiteral("substance");
    }
    return QString();
}

QJsonObject characteristicToJson(const domain::Group::Characteristic &characteristic)
{
    using Characteristic = domain::Group::Characteristic;
    QJsonObject object;
    jsonlists::insertIfNotEmpty(object, QStringLiteral("code"), CodableConceptToJson(characteristic.code()).toJson());
    switch (characteristic.valueType()) {
    case Characteristic::CodeableConcept:
        jsonlists::insertIfNotEmpty(object, QStringLiteral("valueCodeableConcept"),
                                    CodableConceptToJson(characteristic.valueCodeableConcept()).toJson());
        break;
    case Characteristic::Boolean:
        object.insert(QStringLiteral("valueBoolean"), characteristic.valueBoolean());
        break;
    case Characteristic::Quantity:
        jsonlists::insertIfNotEmpty(object, QStringLiteral("valueQuantity"), QuantityToJson(characteristic.valueQuantity()).toJson());
        break;
    case Characteristic::Range:
        jsonlists::insertIfNotEmpty(object, QStringLiteral("valueRange"), RangeToJson(characteristic.valueRange()).toJson());
        break;
    }
    object.insert(QStringLiteral("exclude"), characteristic.exclude());
    jsonlists::insertIfNotEmpty(object, QStringLiteral("period"), PeriodToJson(characteristic.period()).toJson());
    return object;
}

QJsonObject memberToJson(const domain::Group::Member &member)
{
    QJsonObject object;
    jsonlists::insertIfNotEmpty(object, QStringLiteral("entity"), ReferenceToJson(member.entity()).toJson());
    jsonlists::insertIfNotEmpty(object, QStringLiteral("period"), PeriodToJson(member.period()).toJson());
    object.insert(QStringLiteral("inactive"), member.inactive());
    return object;
}

} // namespace

QJsonObject GroupToJson::toJson(FhirSerializer::Summary summary) const
{
    QJsonObject object = ResourceToJson(m_value).toJson();
    jsonlists::insertIfNotEmpty(object, QStringLiteral("contained"), writeContained(m_value.contained(), summary));
    jsonlists::insertIfNotEmpty(object, QStringLiteral("identifier"), IdentifiersToJson(m_value.identifier()).toJson());
    object.insert(QStringLiteral("active"), m_value.active());
    object.insert(QStringLiteral("type"), groupTypeCode(m_value.type()));
    object.insert(QStringLiteral("actual"), m_value.actual());
    jsonlists::insertIfNotEmpty(object, QStringLiteral("code"), CodableConceptToJson(m_value.code()).toJson());
    jsonlists::insertIfNotEmpty(object, QStringLiteral("name"), m_value.name());
    // As a double: a quantity above 2^31 must not come out negative.
    object.insert(QStringLiteral("quantity"), double(m_value.quantity()));

    QJsonArray characteristics;
    for (const domain::Group::Characteristic &characteristic : m_value.characteristic())
        characteristics.append(characteristicToJson(characteristic));
    jsonlists::insertIfNotEmpty(object, QStringLiteral("characteristic"), characteristics);

    QJsonArray members;
    for (const domain::Group::Member &member : m_value.member())
        members.append(memberToJson(member));
    jsonlists::insertIfNotEmpty(object, QStringLiteral("member"), members);
    return object;
}

} // namespace stu3
} // namespace fhir
