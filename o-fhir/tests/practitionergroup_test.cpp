// Practitioners and the user-profile group with its quantities and ranges.
#include "jsontestutil.h"

#include "fhir/stu3/group.h"
#include "fhir/stu3/organization.h"
#include "fhir/stu3/practitioner.h"
#include "fhir/stu3/serialization/fhirtojson.h"
#include "fhir/stu3/serialization/grouptojson.h"
#include "fhir/stu3/serialization/practitionerfromjson.h"
#include "fhir/stu3/serialization/practitionertojson.h"
#include "fhir/stu3/serialization/quantitytojson.h"
#include "fhir/stu3/serialization/rangetojson.h"
#include "fhir/stu3/util/identifier.h"

#include <testsupport/qtprinters.h>

using namespace fhir::stu3;

namespace {

using testjson::kFull;



domain::HumanName nameWithText(const char *text)
{
    domain::HumanName name;
    name.setText(QString::fromUtf8(text));
    return name;
}

// A practitioner as the profile builds one per credential.
domain::Practitioner credentialPractitioner(const char *name, const char *gln, const char *organization = nullptr)
{
    domain::Practitioner practitioner;
    practitioner.setName({nameWithText(name)});
    practitioner.addIdentifier(domain::util::createGlnIdentifier(QString::fromUtf8(gln)));
    if (organization) {
        domain::Organization contained;
        contained.setId(QStringLiteral("org"));
        contained.setName(QString::fromUtf8(organization));
        practitioner.addContained(contained);
    }
    return practitioner;
}

domain::Group profileGroup()
{
    domain::Group group;
    group.setId(QStringLiteral("profile-1"));
    group.setName(QStringLiteral("Praxis Muster"));
    group.setActive(true);
    group.setActual(true);
    group.addContained(credentialPractitioner("Dr. Anna Muster", "7601000000001"));
    group.addContained(credentialPractitioner("Dr. Beat Beispiel", "7601000000002", "Impfzentrum Muster"));
    return group;
}

// --- Practitioner ------------------------------------------------------------

TEST(Practitioner, DefaultAndEmptyObject)
{
    EXPECT_EQ(PractitionerToJson(domain::Practitioner()).toJson(kFull),
              testjson::object(R"({"resourceType": "Practitioner", "active": true})"));

    domain::Practitioner practitioner;
    practitioner.setId(QStringLiteral("kept"));
    testjson::read<PractitionerFromJson>(practitioner, "{}");
    EXPECT_TRUE(practitioner.isActive());
    EXPECT_EQ(practitioner.id(), "kept");
    testjson::read<PractitionerFromJson>(practitioner, R"({"id": "p"})");
    EXPECT_FALSE(practitioner.isActive());
}

TEST(Practitioner, ReadingTwiceDoublesContainedOnly)
{
    const char *json = R"({"contained": [{"resourceType": "Organization", "name": "A"}],
                           "identifier": [{"system": "urn:oid:2.51.1.3", "value": "7601000000001"}],
                           "name": [{"text": "Dr. A"}], "telecom": [{"system": "phone", "value": "1"}],
                           "address": [{"city": "Bern"}], "communication": [{"text": "Deutsch"}]})";
    domain::Practitioner practitioner;
    testjson::read<PractitionerFromJson>(practitioner, json);
    testjson::read<PractitionerFromJson>(practitioner, json);
    EXPECT_EQ(practitioner.contained().size(), 2);
    EXPECT_EQ(practitioner.identifier().size(), 1);
    EXPECT_EQ(practitioner.name().size(), 1);
    EXPECT_EQ(practitioner.telecom().size(), 1);
    EXPECT_EQ(practitioner.address().size(), 1);
    EXPECT_EQ(practitioner.communication().size(), 1);

    // communication is read but never written.
    const QJsonObject written = PractitionerToJson(practitioner).toJson(kFull);
    EXPECT_FALSE(written.contains("communication"));
    domain::Practitioner back;
    PractitionerFromJson(back, written).parse();
    EXPECT_TRUE(back.communication().isEmpty());
    EXPECT_EQ(back.telecom().first().value(), "1");
    EXPECT_EQ(back.address().first().city(), "Bern");
    EXPECT_EQ(domain::util::findGln(back.identifier()), QStringList{"7601000000001"});
}

TEST(Practitioner, WritesNonEmptyNamesAndKeepsTelecomOrder)
{
    domain::HumanName family;
    family.setFamily(QStringLiteral("Muster"));
    domain::Practitioner practitioner;
    practitioner.setName({domain::HumanName(), family});
    domain::ContactPoint phone, mail;
    phone.setSystem(QStringLiteral("phone"));
    phone.setValue(QStringLiteral("+41 31 000 00 00"));
    mail.setSystem(QStringLiteral("email"));
    mail.setValue(QStringLiteral("a@example.org"));
    practitioner.setTelecom({phone, mail});

    const QJsonObject written = PractitionerToJson(practitioner).toJson(kFull);
    EXPECT_EQ(written.value("name").toArray(), QJsonArray({QJsonObject({{"family", "Muster"}})}));
    domain::Practitioner back;
    PractitionerFromJson(back, written).parse();
    ASSERT_EQ(back.telecom().size(), 2);
    EXPECT_EQ(back.telecom().at(0).system(), "phone");
    EXPECT_EQ(back.telecom().at(1).value(), "a@example.org");

    practitioner.setName({domain::HumanName()});
    EXPECT_FALSE(PractitionerToJson(practitioner).toJson(kFull).contains("name"));
}

TEST(Practitioner, CopiesOwnTheirContainedResources)
{
    auto source = std::make_unique<domain::Practitioner>(credentialPractitioner("Dr. A", "1", "Org"));
    domain::Practitioner copy(*source);
    EXPECT_EQ(copy.resourceType(), domain::Resource::Practitioner);
    EXPECT_NE(copy.contained().first(), source->contained().first());
    domain::Practitioner assigned;
    assigned = *source;
    domain::Practitioner &alias = assigned;
    assigned = alias;
    const QJsonObject expected = PractitionerToJson(*source).toJson(kFull);
    source.reset();
    EXPECT_EQ(PractitionerToJson(copy).toJson(kFull), expected);
    EXPECT_EQ(PractitionerToJson(assigned).toJson(kFull), expected);
    EXPECT_EQ(static_cast<domain::Organization *>(copy.contained().first())->name(), "Org");
}

// --- Quantity and range ----------------------------------------------------

TEST(Quantity, Forms)
{
    EXPECT_EQ(QuantityToJson(domain::Quantity()).toJson(), testjson::object(R"({"value": 0, "comparator": "<"})"));
    domain::Quantity quantity;
    quantity.setValue(2.5);
    quantity.setUnit(QStringLiteral("ml"));
    quantity.setComparator(domain::Quantity::GreaterOrEqual);
    EXPECT_EQ(QuantityToJson(quantity).toJson(), testjson::object(R"({"value": 2.5, "unit": "ml", "comparator": ">="})"));
    quantity.setCode(QStringLiteral("mL"));
    quantity.setComparator(static_cast<domain::Quantity::QuantityComparator>(9));
    EXPECT_EQ(QuantityToJson(quantity).toJson(),
              testjson::object(R"({"value": 2.5, "unit": "ml", "code": "mL", "comparator": ""})"));
    EXPECT_EQ(RangeToJson(domain::Range()).toJson(),
              testjson::object(R"({"low": {"value": 0, "comparator": "<"}, "high": {"value": 0, "comparator": "<"}})"));
}

// --- Group -------------------------------------------------------------------

TEST(Group, DefaultForm)
{
    EXPECT_EQ(GroupToJson(domain::Group()).toJson(kFull),
              testjson::object(R"({"resourceType": "Group", "active": false, "type": "practitioner", "actual": false, "quantity": 0})"));
    domain::Group group;
    group.setType(static_cast<domain::Group::GroupType>(17));
    group.setIdentifier({domain::Identifier()});
    EXPECT_EQ(GroupToJson(group).toJson(kFull).value("type").toString(), "");
    EXPECT_EQ(GroupToJson(group).toJson(kFull).value("identifier").toArray(), QJsonArray({QJsonObject()}));
}

TEST(Group, ProfileWritesItsPractitionersAndQuantity)
{
    domain::Group group = profileGroup();
    const QJsonObject written = FhirToJson(group).toJson(kFull);
    EXPECT_EQ(written, testjson::object(R"({
        "resourceType": "Group", "id": "profile-1", "name": "Praxis Muster",
        "active": true, "actual": true, "type": "practitioner", "quantity": 2,
        "contained": [
          {"resourceType": "Practitioner", "active": true, "name": [{"text": "Dr. Anna Muster"}],
           "identifier": [{"system": "urn:oid:2.51.1.3", "value": "7601000000001"}]},
          {"resourceType": "Practitioner", "active": true, "name": [{"text": "Dr. Beat Beispiel"}],
           "identifier": [{"system": "urn:oid:2.51.1.3", "value": "7601000000002"}],
           "contained": [{"resourceType": "Organization", "id": "org", "active": true, "name": "Impfzentrum Muster"}]}]})"));
    group.setQuantity(5);
    EXPECT_EQ(GroupToJson(group).toJson(kFull).value("quantity").toInt(), 5);
    group.setQuantity(4000000000u);
    EXPECT_EQ(GroupToJson(group).toJson(kFull).value("quantity").toDouble(), 4000000000.0);
}

TEST(Group, EqualGroupsAndCopiesWriteEqualJson)
{
    const QJsonObject expected = GroupToJson(profileGroup()).toJson(kFull);
    EXPECT_EQ(GroupToJson(profileGroup()).toJson(kFull), expected);

    auto source = std::make_unique<domain::Group>(profileGroup());
    domain::Group copy(*source);
    domain::Group assigned;
    assigned.addContained(domain::Practitioner());
    assigned = *source;
    std::unique_ptr<domain::Resource> clone(source->clone());
    source.reset();
    EXPECT_EQ(GroupToJson(copy).toJson(kFull), expected);
    EXPECT_EQ(GroupToJson(assigned).toJson(kFull), expected);
    EXPECT_EQ(FhirToJson(*clone).toJson(kFull), expected);

    domain::Group &alias = copy;
    copy = alias;
    EXPECT_EQ(GroupToJson(copy).toJson(kFull), expected);

    domain::Group moved(std::move(copy));
    EXPECT_TRUE(copy.contained().isEmpty());
    EXPECT_EQ(GroupToJson(moved).toJson(kFull), expected);
}

TEST(Group, CharacteristicsAndMembers)
{
    using Characteristic = domain::Group::Characteristic;
    domain::CodableConcept concept;
    concept.setText(QStringLiteral("role"));

    Characteristic quantity;
    quantity.setValueType(Characteristic::Quantity);
    quantity.setValueBoolean(true);
    Characteristic emptyConcept;
    emptyConcept.setValueType(Characteristic::CodeableConcept);
    emptyConcept.setCode(concept);
    Characteristic range;
    range.setValueType(Characteristic::Range);
    range.setExclude(true);
    Characteristic unknownKind;
    unknownKind.setValueType(static_cast<Characteristic::ValueType>(8));

    domain::Group::Member member;
    domain::Group::Member withEntity;
    domain::Reference entity;
    entity.setReference(QStringLiteral("Practitioner/1"));
    withEntity.setEntity(entity);
    withEntity.setInactive(true);

    domain::Group group;
    group.setCharacteristic({Characteristic(), quantity, emptyConcept, range, unknownKind});
    group.setMember({member, withEntity});
    const QJsonObject written = GroupToJson(group).toJson(kFull);
    EXPECT_EQ(written.value("characteristic").toArray(), testjson::object(R"({"a": [
        {"valueBoolean": false, "exclude": false},
        {"valueQuantity": {"value": 0, "comparator": "<"}, "exclude": false},
        {"code": {"text": "role"}, "exclude": false},
        {"valueRange": {"low": {"value": 0, "comparator": "<"}, "high": {"value": 0, "comparator": "<"}}, "exclude": true},
        {"exclude": false}]})").value("a").toArray());
    EXPECT_EQ(written.value("member").toArray(), testjson::object(R"({"a": [
        {"inactive": false}, {"entity": {"reference": "Practitioner/1"}, "inactive": true}]})").value("a").toArray());
}

} // namespace
