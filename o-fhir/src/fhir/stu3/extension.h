#pragma once

#include "fhir/stu3/address.h"
#include "fhir/stu3/codableconcept.h"
#include "fhir/stu3/coding.h"
#include "fhir/stu3/contactpoint.h"
#include "fhir/stu3/humanname.h"
#include "fhir/stu3/identifier.h"
#include "fhir/stu3/meta.h"
#include "fhir/stu3/period.h"
#include "fhir/stu3/reference.h"

#include <QDate>
#include <QDateTime>
#include <QString>
#include <QTime>

namespace domain {

// A url and one value of FHIR's value[x] choice. Every supported kind has its
// own field; type names the one that is the value.
class Extension
{
public:
    // The value keys that JSON may carry. Kinds without a field are known by
    // key only; reading or writing them throws.
    enum Type : qint32 {
        ValueInteger = 0,
        ValueUnsignedInt = 1,
        ValuePositiveInt = 2,
        ValueDecimal = 3,
        ValueDateTime = 4,
        ValueDate = 5,
        ValueTime = 6,
        ValueInstant = 7,
        ValueString = 8,
        ValueUri = 9,
        ValueOid = 10,
        ValueUuid = 11,
        ValueId = 12,
        ValueBoolean = 13,
        ValueCode = 14,
        ValueMarkdown = 15,
        ValueBase64Binary = 16,
        ValueCoding = 17,
        ValueCodeableConcept = 18,
        ValueAttachment = 19,
        ValueIdentifier = 20,
        ValueQuantity = 21,
        ValueSampledData = 22,
        ValueRange = 23,
        ValuePeriod = 24,
        ValueRatio = 25,
        ValueHumanName = 26,
        ValueAddress = 27,
        ValueContactPoint = 28,
        ValueTiming = 29,
        ValueReference = 30,
        ValueAnnotation = 31,
        ValueSignature = 32,
        ValueMeta = 33
    };

    const QString &url() const { return m_url; }
    void setUrl(const QString &url) { m_url = url; }
    Type type() const { return m_type; }
    void setType(Type type) { m_type = type; }

    int valueInteger() const { return m_valueInteger; }
    void setValueInteger(int value) { m_valueInteger = value; }
    unsigned int valueUnsignedInt() const { return m_valueUnsignedInt; }
    void setValueUnsignedInt(unsigned int value) { m_valueUnsignedInt = value; }
    unsigned int valuePositiveInt() const { return m_valuePositiveInt; }
    void setValuePositiveInt(unsigned int value) { m_valuePositiveInt = value; }
    double valueDecimal() const { return m_valueDecimal; }
    void setValueDecimal(double value) { m_valueDecimal = value; }
    const QDateTime &valueDateTime() const { return m_valueDateTime; }
    void setValueDateTime(const QDateTime &value) { m_valueDateTime = value; }
    const QDate &valueDate() const { return m_valueDate; }
    void setValueDate(const QDate &value) { m_valueDate = value; }
    const QTime &valueTime() const { return m_valueTime; }
    void setValueTime(const QTime &value) { m_valueTime = value; }
    const QString &valueString() const { return m_valueString; }
    void setValueString(const QString &value) { m_valueString = value; }
    const QString &valueUri() const { return m_valueUri; }
    void setValueUri(const QString &value) { m_valueUri = value; }
    const QString &valueOid() const { return m_valueOid; }
    void setValueOid(const QString &value) { m_valueOid = value; }
    const QString &valueId() const { return m_valueId; }
    void setValueId(const QString &value) { m_valueId = value; }
    bool valueBoolean() const { return m_valueBoolean; }
    void setValueBoolean(bool value) { m_valueBoolean = value; }
    const QString &valueCode() const { return m_valueCode; }
    void setValueCode(const QString &value) { m_valueCode = value; }
    const Coding &valueCoding() const { return m_valueCoding; }
    void setValueCoding(const Coding &value) { m_valueCoding = value; }
    const CodableConcept &valueCodeableConcept() const { return m_valueCodeableConcept; }
    void setValueCodeableConcept(const CodableConcept &value) { m_valueCodeableConcept = value; }
    const Identifier &valueIdentifier() const { return m_valueIdentifier; }
    void setValueIdentifier(const Identifier &value) { m_valueIdentifier = value; }
    const Period &valuePeriod() const { return m_valuePeriod; }
    void setValuePeriod(const Period &value) { m_valuePeriod = value; }
    const HumanName &valueHumanName() const { return m_valueHumanName; }
    void setValueHumanName(const HumanName &value) { m_valueHumanName = value; }
    const Address &valueAddress() const { return m_valueAddress; }
    void setValueAddress(const Address &value) { m_valueAddress = value; }
    const ContactPoint &valueContactPoint() const { return m_valueContactPoint; }
    void setValueContactPoint(const ContactPoint &value) { m_valueContactPoint = value; }
    const Reference &valueReference() const { return m_valueReference; }
    void setValueReference(const Reference &value) { m_valueReference = value; }
    const Meta &valueMeta() const { return m_valueMeta; }
    void setValueMeta(const Meta &value) { m_valueMeta = value; }

private:
    QString m_url;
    // A new extension is an empty string value.
    Type m_type = ValueString;
    int m_valueInteger = 0;
    unsigned int m_valueUnsignedInt = 0;
    unsigned int m_valuePositiveInt = 0;
    double m_valueDecimal = 0;
    QDateTime m_valueDateTime;
    QDate m_valueDate;
    QTime m_valueTime;
    QString m_valueString;
    QString m_valueUri;
    QString m_valueOid;
    QString m_valueId;
    bool m_valueBoolean = false;
    QString m_valueCode;
    Coding m_valueCoding;
    CodableConcept m_valueCodeableConcept;
    Identifier m_valueIdentifier;
    Period m_valuePeriod;
    HumanName m_valueHumanName;
    Address m_valueAddress;
    ContactPoint m_valueContactPoint;
    Reference m_valueReference;
    Meta m_valueMeta;
};

} // namespace domain
