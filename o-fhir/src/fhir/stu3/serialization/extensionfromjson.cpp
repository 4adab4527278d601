#include "fhir/stu3/serialization/extensionfromjson.h"

#include "fhir/stu3/serialization/addressfromjson.h"
#include "fhir/stu3/serialization/codableconceptfromjson.h"
#include "fhir/stu3/serialization/codingfromjson.h"
#include "fhir/stu3/serialization/contactpointfromjson.h"
#include "fhir/stu3/serialization/datetimejson.h"
#include "fhir/stu3/serialization/extensiontypes.h"
#include "fhir/stu3/serialization/humannamefromjson.h"
#include "fhir/stu3/serialization/identifierfromjson.h"
#include "fhir/stu3/serialization/metafromjson.h"
#include "fhir/stu3/serialization/periodfromjson.h"
#include "fhir/stu3/serialization/referencefromjson.h"

#include <QHash>

#include <cmath>
#include <limits>
#include <stdexcept>

namespace fhir {
namespace stu3 {

namespace {

// A whole JSON number inside the signed 32-bit range, else 0.
qint64 wholeNumber(const QJsonValue &value, qint64 max)
{
    if (!value.isDouble())
        return 0;
    const double number = value.toDouble();
    if (!std::isfinite(number) || std::floor(number) != number)
        return 0;
    if (number < double(std::numeric_limits<qint32>::min()) || number > double(max))
        return 0;
    return qint64(number);
}

int readInt(const QJsonValue &value)
{
    return int(wholeNumber(value, std::numeric_limits<qint32>::max()));
}

// Negative numbers keep their 32-bit pattern as peers expect; numbers above
// the signed range are taken as they are.
unsigned int readUnsigned(const QJsonValue &value)
{
    return static_cast<unsigned int>(quint32(wholeNumber(value, std::numeric_limits<quint32>::max())));
}

template <typename T, typename Reader>
T readValue(const QJsonValue &value)
{
    const QJsonObject object = value.toObject();
    T result;
    Reader(result, object).parse();
    return result;
}

} // namespace

void ExtensionFromJson::parse()
{
    const QString url = m_source.value(QStringLiteral("url")).toString();
    if (!url.isEmpty())
        m_target.setUrl(url);

    // The value key is the second key in sorted order; "url" sorts first in
    // what the writer produces.
    const QStringList keys = m_source.keys();
    if (keys.size() < 2)
        return;
    const QString &key = keys.at(1);
    bool known = false;
    const domain::Extension::Type type = extensionTypeOf(key, &known);
    if (!known)
        throw std::runtime_error("Unknown value type.");
    m_target.setType(type);

    const QJsonValue value = m_source.value(key);
    switch (type) {
    case domain::Extension::ValueInteger:
        m_target.setValueInteger(readInt(value));
        break;
    case domain::Extension::ValueUnsignedInt:
        m_target.setValueUnsignedInt(readUnsigned(value));
        break;
    case domain::Extension::ValuePositiveInt:
        m_target.setValuePositiveInt(readUnsigned(value));
        break;
    case domain::Extension::ValueDecimal:
        m_target.setValueDecimal(value.toDouble(0.0));
        break;
    case domain::Extension::ValueDateTime:
        m_target.setValueDateTime(QDateTimeFromJson(value.toString()).parse());
        break;
    case domain::Extension::ValueDate:
        m_target.setValueDate(QDateFromJson(value.toString()).parse());
        break;
    case domain::Extension::ValueTime:
        m_target.setValueTime(QTimeFromJson(value.toString()).parse());
        break;
    case domain::Extension::ValueString:
        m_target.setValueString(value.toString());
        break;
    case domain::Extension::ValueUri:
        m_target.setValueUri(value.toString());
        break;
    case domain::Extension::ValueOid:
        m_target.setValueOid(value.toString());
        break;
    case domain::Extension::ValueId:
        m_target.setValueId(value.toString());
        break;
    case domain::Extension::ValueBoolean:
        m_target.setValueBoolean(value.toBool(false));
        break;
    case domain::Extension::ValueCode:
        m_target.setValueCode(value.toString());
        break;
    case domain::Extension::ValueCoding:
        m_target.setValueCoding(readValue<domain::Coding, CodingFromJson>(value));
        break;
    case domain::Extension::ValueCodeableConcept:
        m_target.setValueCodeableConcept(readValue<domain::CodableConcept, CodableConceptFromJson>(value));
        break;
    case domain::Extension::ValueIdentifier:
        m_target.setValueIdentifier(readValue<domain::Identifier, IdentifierFromJson>(value));
        break;
    case domain::Extension::ValuePeriod:
        m_target.setValuePeriod(readValue<domain::Period, PeriodFromJson>(value));
        break;
    case domain::Extension::ValueHumanName:
        m_target.setValueHumanName(readValue<domain::HumanName, HumanNameFromJson>(value));
        break;
    case domain::Extension::ValueAddress:
        m_target.setValueAddress(readValue<domain::Address, AddressFromJson>(value));
        break;
    case domain::Extension::ValueContactPoint:
        m_target.setValueContactPoint(readValue<domain::ContactPoint, ContactPointFromJson>(value));
        break;
    case domain::Extension::ValueReference:
        m_target.setValueReference(readValue<domain::Reference, ReferenceFromJson>(value));
        break;
    case domain::Extension::ValueMeta: {
        QJsonObject object = value.toObject();
        domain::Meta meta;
        MetaFromJson(meta, object).parse();
        m_target.setValueMeta(meta);
        break;
    }
    default:
        throw std::runtime_error("Invalid type.");
    }
}

} // namespace stu3
} // namespace fhir
