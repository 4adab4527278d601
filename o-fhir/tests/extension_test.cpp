// Extensions of every value kind and the immunization recommendations that carry them.
#include "jsontestutil.h"

#include "fhir/stu3/immunizationrecommendation.h"
#include "fhir/stu3/serialization/extensionfromjson.h"
#include "fhir/stu3/serialization/extensiontojson.h"
#include "fhir/stu3/serialization/immunizationrecommendationfromjson.h"
#include "fhir/stu3/serialization/immunizationrecommendationtojson.h"
#include "fhir/stu3/serialization/recommendationtojson.h"

#include <testsupport/qtprinters.h>

#include <functional>
#include <stdexcept>

using namespace fhir::stu3;
using domain::Extension;

namespace {

QString errorOf(const std::function<void()> &action)
{
    try {
        action();
    } catch (const std::runtime_error &error) {
        return QString::fromUtf8(error.what());
    }
    return QString();
}

void readInto(Extension &extension, const char *json)
{
    const QJsonObject source = testjson::object(json);
    ExtensionFromJson(extension, source).parse();
}

TEST(Extension, EverySupportedKindRoundTrips)
{
    domain::Coding coding;
    coding.setCode(QStringLiteral("c"));
    domain::CodableConcept concept;
    concept.setText(QStringLiteral("t"));
    domain::Period period;
    period.setEnd(QDateTime(QDate(2030, 1, 1), QTime(0, 0), Qt::UTC));
    domain::HumanName name;
    name.setFamily(QStringLiteral("Muster"));
    domain::Address address;
    address.setCity(QStringLiteral("Bern"));
    domain::ContactPoint contact;
    contact.setValue(QStringLiteral("1"));
    domain::Reference reference;
    reference.setReference(QStringLiteral("Patient/1"));
    domain::Meta meta;
    meta.setVersionId(QStringLiteral("2"));

    const struct {
        Extension::Type type;
        const char *key;
        std::function<void(Extension &)> set;
        std::function<QJsonValue(const Extension &)> get;
    } kinds[] = {
        {Extension::ValueInteger, "valueInteger", [](Extension &e) { e.setValueInteger(-7); }, [](const Extension &e) { return QJsonValue(e.valueInteger()); }},
        {Extension::ValueUnsignedInt, "valueUnsignedInt", [](Extension &e) { e.setValueUnsignedInt(4000000000u); }, [](const Extension &e) { return QJsonValue(double(e.valueUnsignedInt())); }},
        {Extension::ValuePositiveInt, "valuePositiveInt", [](Extension &e) { e.setValuePositiveInt(3); }, [](const Extension &e) { return QJsonValue(double(e.valuePositiveInt())); }},
        {Extension::ValueDecimal, "valueDecimal", [](Extension &e) { e.setValueDecimal(1.25); }, [](const Extension &e) { return QJsonValue(e.valueDecimal()); }},
        {Extension::ValueDateTime, "valueDateTime", [](Extension &e) { e.setValueDateTime(QDateTime(QDate(2024, 1, 2), QTime(3, 4, 5), Qt::UTC)); }, [](const Extension &e) { return QJsonValue(e.valueDateTime().toString(Qt::ISODate)); }},
        {Extension::ValueDate, "valueDate", [](Extension &e) { e.setValueDate(QDate(2024, 1, 2)); }, [](const Extension &e) { return QJsonValue(e.valueDate().toString(Qt::ISODate)); }},
        {Extension::ValueTime, "valueTime", [](Extension &e) { e.setValueTime(QTime(13, 14, 15)); }, [](const Extension &e) { return QJsonValue(e.valueTime().toString(Qt::ISODate)); }},
        {Extension::ValueString, "valueString", [](Extension &e) { e.setValueString(QStringLiteral("s")); }, [](const Extension &e) { return QJsonValue(e.valueString()); }},
        {Extension::ValueUri, "valueUri", [](Extension &e) { e.setValueUri(QStringLiteral("http://u")); }, [](const Extension &e) { return QJsonValue(e.valueUri()); }},
        {Extension::ValueOid, "valueOid", [](Extension &e) { e.setValueOid(QStringLiteral("urn:oid:1.2")); }, [](const Extension &e) { return QJsonValue(e.valueOid()); }},
        {Extension::ValueId, "valueId", [](Extension &e) { e.setValueId(QStringLiteral("id-1")); }, [](const Extension &e) { return QJsonValue(e.valueId()); }},
        {Extension::ValueBoolean, "valueBoolean", [](Extension &e) { e.setValueBoolean(true); }, [](const Extension &e) { return QJsonValue(e.valueBoolean()); }},
        {Extension::ValueCode, "valueCode", [](Extension &e) { e.setValueCode(QStringLiteral("code")); }, [](const Extension &e) { return QJsonValue(e.valueCode()); }},
        {Extension::ValueCoding, "valueCoding", [&](Extension &e) { e.setValueCoding(coding); }, [](const Extension &e) { return QJsonValue(e.valueCoding().code()); }},
        {Extension::ValueCodeableConcept, "valueCodeableConcept", [&](Extension &e) { e.setValueCodeableConcept(concept); }, [](const Extension &e) { return QJsonValue(e.valueCodeableConcept().text()); }},
        {Extension::ValueIdentifier, "valueIdentifier", [](Extension &e) { e.setValueIdentifier(domain::Identifier(QStringLiteral("urn:x"), QStringLiteral("1"))); }, [](const Extension &e) { return QJsonValue(e.valueIdentifier().value()); }},
        {Extension::ValuePeriod, "valuePeriod", [&](Extension &e) { e.setValuePeriod(period); }, [](const Extension &e) { return QJsonValue(e.valuePeriod().end().toString(Qt::ISODate)); }},
        {Extension::ValueHumanName, "valueHumanName", [&](Extension &e) { e.setValueHumanName(name); }, [](const Extension &e) { return QJsonValue(e.valueHumanName().family()); }},
        {Extension::ValueAddress, "valueAddress", [&](Extension &e) { e.setValueAddress(address); }, [](const Extension &e) { return QJsonValue(e.valueAddress().city()); }},
        {Extension::ValueContactPoint, "valueContactPoint", [&](Extension &e) { e.setValueContactPoint(contact); }, [](const Extension &e) { return QJsonValue(e.valueContactPoint().value()); }},
        {Extension::ValueReference, "valueReference", [&](Extension &e) { e.setValueReference(reference); }, [](const Extension &e) { return QJsonValue(e.valueReference().reference()); }},
        {Extension::ValueMeta, "valueMeta", [&](Extension &e) { e.setValueMeta(meta); }, [](const Extension &e) { return QJsonValue(e.valueMeta().versionId()); }},
    };
    for (const auto &kind : kinds) {
        SCOPED_TRACE(kind.key);
        Extension extension;
        extension.setUrl(QStringLiteral("http://example.org/ext"));
        extension.setType(kind.type);
        kind.set(extension);
        const QJsonObject written = ExtensionToJson(extension).toJson();
        EXPECT_EQ(written.keys(), QStringList({"url", QString::fromLatin1(kind.key)}));

        Extension back;
        ExtensionFromJson(back, written).parse();
        EXPECT_EQ(back.url(), extension.url());
        EXPECT_EQ(back.type(), kind.type);
        EXPECT_EQ(kind.get(back), kind.get(extension));
        EXPECT_EQ(ExtensionToJson(back).toJson(), written);
    }
}

TEST(Extension, UnsupportedKindsAreRefused)
{
    Extension extension;
    extension.setUrl(QStringLiteral("old"));
    EXPECT_EQ(errorOf([&] { readInto(extension, R"({"url": "http://q", "valueQuantity": {"value": 1}})"); }), "Invalid type.");
    EXPECT_EQ(extension.url(), "http://q");
    EXPECT_EQ(extension.type(), Extension::ValueQuantity);

    EXPECT_EQ(errorOf([&] { readInto(extension, R"({"url": "http://n", "valueNothing": 1})"); }), "Unknown value type.");
    EXPECT_EQ(extension.url(), "http://n");
    EXPECT_EQ(errorOf([&] { readInto(extension, R"({"id": "x", "url": "http://n", "valueString": "s"})"); }), "Unknown value type.");

    for (int type : {int(Extension::ValueRange), int(Extension::ValueInstant), 34, -1}) {
        Extension unsupported;
        unsupported.setType(static_cast<Extension::Type>(type));
        EXPECT_EQ(errorOf([&] { ExtensionToJson(unsupported).toJson(); }), "Invalid type.") << type;
    }
}

TEST(Extension, LenientValuesAndKeyPositions)
{
    Extension extension;
    readInto(extension, R"({"url": "u", "valueInteger": 1.5})");
    EXPECT_EQ(extension.valueInteger(), 0);
    readInto(extension, R"({"url": "u", "valueString": 7})");
    EXPECT_EQ(extension.type(), Extension::ValueString);
    EXPECT_TRUE(extension.valueString().isEmpty());
    readInto(extension, R"({"url": "u", "valueUnsignedInt": -1})");
    EXPECT_EQ(extension.valueUnsignedInt(), 4294967295u);
    EXPECT_EQ(ExtensionToJson(extension).toJson().value("valueUnsignedInt").toDouble(), 4294967295.0) << "never negative";
    readInto(extension, R"({"url": "u", "valueInteger": 3000000000})");
    EXPECT_EQ(extension.valueInteger(), 0);

    // Only the second key in sorted order counts.
    readInto(extension, R"({"url": "u", "valueBoolean": true, "valueString": "ignored"})");
    EXPECT_EQ(extension.type(), Extension::ValueBoolean);
    EXPECT_TRUE(extension.valueBoolean());

    Extension held;
    held.setUrl(QStringLiteral("kept"));
    held.setType(Extension::ValueInteger);
    held.setValueInteger(9);
    readInto(held, R"({"valueString": "only one key"})");
    readInto(held, "{}");
    EXPECT_EQ(held.url(), "kept");
    EXPECT_EQ(held.type(), Extension::ValueInteger);
    readInto(held, R"({"url": "new"})");
    EXPECT_EQ(held.url(), "new");
    EXPECT_EQ(held.valueInteger(), 9);
    readInto(held, R"({"url": "", "valueCode": "x"})");
    EXPECT_EQ(held.url(), "new");
    EXPECT_EQ(held.type(), Extension::ValueCode);
    EXPECT_EQ(held.valueCode(), "x");

    EXPECT_EQ(ExtensionToJson(Extension()).toJson(), testjson::object(R"({"url": "", "valueString": ""})"));
}

// --- Immunization recommendation ---------------------------------------------

TEST(ImmunizationRecommendation, RoundTrip)
{
    const QJsonObject source = testjson::object(R"({
        "resourceType": "ImmunizationRecommendation", "id": "r1",
        "identifier": [{"system": "urn:x", "value": "1"}],
        "patient": {"reference": "Patient/1"},
        "recommendation": [
          {"date": "2024-01-01T00:00:00Z", "vaccineCode": {"coding": {"code": "MMR"}}, "doseNumber": 2,
           "targetDisease": {"text": "Masern"}, "forecastStatus": {"text": "due"},
           "dateCriterion": {"code": {"text": "earliest"}, "value": "2024-02-01T00:00:00Z"}},
          {}],
        "extension": [{"url": "http://example.org/order", "valueInteger": 3}]})");
    domain::ImmunizationRecommendation recommendation;
    ImmunizationRecommendationFromJson(recommendation, source).parse();
    ASSERT_EQ(recommendation.recommendation().size(), 2);
    const auto first = recommendation.recommendation().first();
    EXPECT_EQ(first.doseNumber(), 2u);
    EXPECT_EQ(first.dateCriterion().code().text(), "earliest");
    EXPECT_EQ(recommendation.extension().first().valueInteger(), 3);
    EXPECT_EQ(ImmunizationRecommendationToJson(recommendation).toJson(), source);

    std::unique_ptr<domain::Resource> clone(recommendation.clone());
    EXPECT_EQ(clone->resourceType(), domain::Resource::ImmunizationRecommendation);
    EXPECT_EQ(ImmunizationRecommendationToJson(*dynamic_cast<domain::ImmunizationRecommendation *>(clone.get())).toJson(), source);

    ImmunizationRecommendationFromJson(recommendation, testjson::object(R"({"id": "r2"})")).parse();
    EXPECT_TRUE(recommendation.identifier().isEmpty());
    EXPECT_TRUE(recommendation.patient().reference().isEmpty());
    EXPECT_TRUE(recommendation.recommendation().isEmpty());
    EXPECT_TRUE(recommendation.extension().isEmpty());
}

TEST(ImmunizationRecommendation, LenientRecommendationValues)
{
    for (const char *dose : {"0", "-1", "1.5", "\"2\""}) {
        const QByteArray json = QByteArray(R"({"recommendation": [{"doseNumber": )") + dose +
                                R"(, "date": "01.01.2024", "dateCriterion": [{"value": "2024-01-01T00:00:00Z"}]}]})";
        domain::ImmunizationRecommendation recommendation;
        ImmunizationRecommendationFromJson(recommendation, testjson::object(json.constData())).parse();
        const auto read = recommendation.recommendation().first();
        EXPECT_EQ(read.doseNumber(), 0u) << dose;
        EXPECT_TRUE(read.date().isNull());
        EXPECT_TRUE(read.dateCriterion().value().isNull());
        EXPECT_EQ(RecommendationToJson(read).toJson(), QJsonObject()) << dose;
    }
    domain::ImmunizationRecommendation::Recommendation::DateCriterion codeOnly;
    domain::CodableConcept code;
    code.setText(QStringLiteral("latest"));
    codeOnly.setCode(code);
    domain::ImmunizationRecommendation::Recommendation recommendation;
    recommendation.setDateCriterion(codeOnly);
    EXPECT_EQ(RecommendationToJson(recommendation).toJson(), testjson::object(R"({"dateCriterion": {"code": {"text": "latest"}}})"));
}

TEST(ImmunizationRecommendation, RefusedExtensionLeavesTheOldOnes)
{
    domain::ImmunizationRecommendation recommendation;
    Extension kept;
    kept.setUrl(QStringLiteral("kept"));
    recommendation.setExtension({kept});
    const QJsonObject source = testjson::object(R"({"patient": {"reference": "Patient/2"},
        "extension": [{"url": "u", "valueRatio": {}}]})");
    EXPECT_EQ(errorOf([&] { ImmunizationRecommendationFromJson(recommendation, source).parse(); }), "Invalid type.");
    EXPECT_EQ(recommendation.patient().reference(), "Patient/2");
    ASSERT_EQ(recommendation.extension().size(), 1);
    EXPECT_EQ(recommendation.extension().first().url(), "kept");
}

} // namespace
