#include "fhir/stu3/serialization/extensiontojson.h"

#include "fhir/stu3/serialization/addresstojson.h"
#include "fhir/stu3/serialization/codableconcepttojson.h"
#include "fhir/stu3/serialization/codingtojson.h"
#include "fhir/stu3/serialization/contactpointtojson.h"
#include "fhir/stu3/serialization/datetimejson.h"
#include "fhir/stu3/serialization/extensiontypes.h"
#include "fhir/stu3/serialization/humannametojson.h"
#include "fhir/stu3/serialization/identifiertojson.h"
#include "fhir/stu3/serialization/metatojson.h"
#include "fhir/stu3/serialization/periodtojson.h"
#include "fhir/stu3/serialization/referencetojson.h"

#include <stdexcept>

namespace fhir {
namespace stu3 {

namespace {

QJsonValue valueOf(const domain::Extension &extension)
{
    switch (extension.type()) {
    case domain::Extension::ValueInteger: return extension.valueInteger();
    // As doubles: values above 2^31 must not come out negative.
    case domain::Extension::ValueUnsignedInt: return double(extension.valueUnsignedInt());
    case domain::Extension::ValuePositiveInt: return double(extension.valuePositiveInt());
    case domain::Extension::ValueDecimal: return extension.valueDecimal();
    case domain::Extension::ValueDateTime: return QDateTimeToJson(extension.valueDateTime()).toJson();
    case domain::Extension::ValueDate: return QDateToJson(extension.valueDate()).toJson();
    case domain::Extension::ValueTime: return QTimeToJson(extension.valueTime()).toJson();
    case domain::Extension::ValueString: return extension.valueString();
    case domain::Extension::ValueUri: return extension.valueUri();
    case domain::Extension::ValueOid: return extension.valueOid();
    case domain::Extension::ValueId: return extension.valueId();
    case domain::Extension::ValueBoolean: return extension.valueBoolean();
    case domain::Extension::ValueCode: return extension.valueCode();
    case domain::Extension::ValueCoding: return CodingToJson(extension.valueCoding()).toJson();
    case domain::Extension::ValueCodeableConcept: return CodableConceptToJson(extension.valueCodeableConcept()).toJson();
    case domain::Extension::ValueIdentifier: return IdentifierToJson(extension.valueIdentifier()).toJson();
    case domain::Extension::ValuePeriod: return PeriodToJson(extension.valuePeriod()).toJson();
    case domain::Extension::ValueHumanName: return HumanNameToJson(extension.valueHumanName()).toJson();
    case domain::Extension::ValueAddress: return AddressToJson(extension.valueAddress()).toJson();
    case domain::Extension::ValueContactPoint: return ContactPointToJson(extension.valueContactPoint()).toJson();
    case domain::Extension::ValueReference: return ReferenceToJson(extension.valueReference()).toJson();
    case domain::Extension::ValueMeta: return MetaToJson(extension.valueMeta()).toJson();
    default: break;
    }
    throw std::runtime_error("Invalid type.");
}

} // namespace

QJsonObject ExtensionToJson::toJson() const
{
    QJsonObject object;
    object.insert(QStringLiteral("url"), m_value.url());
    object.insert(getTypeString(m_value.type()), valueOf(m_value));
    return object;
}

} // namespace stu3
} // namespace fhir
