#include "fhir/stu3/serialization/extensiontypes.h"

#include <QHash>

namespace fhir {
namespace stu3 {

namespace {

const char *const kKeys[] = {
    "valueInteger", "valueUnsignedInt", "valuePositiveInt", "valueDecimal", "valueDateTime", "valueDate",
    "valueTime", "valueInstant", "valueString", "valueUri", "valueOid", "valueUuid", "valueId",
    "valueBoolean", "valueCode", "valueMarkdown", "valueBase64Binary", "valueCoding",
    "valueCodeableConcept", "valueAttachment", "valueIdentifier", "valueQuantity", "valueSampledData",
    "valueRange", "valuePeriod", "valueRatio", "valueHumanName", "valueAddress", "valueContactPoint",
    "valueTiming", "valueReference", "valueAnnotation", "valueSignature", "valueMeta",
};
constexpr int kKeyCount = int(sizeof(kKeys) / sizeof(kKeys[0]));
static_assert(kKeyCount == domain::Extension::ValueMeta + 1, "one key per kind");

} // namespace

domain::Extension::Type extensionTypeOf(const QString &key, bool *known)
{
    static const QHash<QString, domain::Extension::Type> table = [] {
        QHash<QString, domain::Extension::Type> keys;
        for (int i = 0; i < kKeyCount; ++i)
            keys.insert(QString::fromLatin1(kKeys[i]), static_cast<domain::Extension::Type>(i));
        return keys;
    }();
    const auto found = table.constFind(key);
    *known = found != table.constEnd();
    return *known ? found.value() : domain::Extension::ValueInteger;
}

QString getTypeString(domain::Extension::Type type)
{
    const int index = int(type);
    if (index < 1 || index >= kKeyCount)
        return QString::fromLatin1(kKeys[0]);
    return QString::fromLatin1(kKeys[index]);
}

} // namespace stu3
} // namespace fhir
