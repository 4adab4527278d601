// Meta, period, patient communication, identifier, human name, contact point,
// reference and address.
#include "jsontestutil.h"

#include "fhir/stu3/serialization/addressfromjson.h"
#include "fhir/stu3/serialization/addresstojson.h"
#include "fhir/stu3/serialization/contactpointfromjson.h"
#include "fhir/stu3/serialization/contactpointtojson.h"
#include "fhir/stu3/serialization/humannamefromjson.h"
#include "fhir/stu3/serialization/humannametojson.h"
#include "fhir/stu3/serialization/identifierfromjson.h"
#include "fhir/stu3/serialization/identifiertojson.h"
#include "fhir/stu3/serialization/metafromjson.h"
#include "fhir/stu3/serialization/metatojson.h"
#include "fhir/stu3/serialization/patientcommunicationfromjson.h"
#include "fhir/stu3/serialization/patientcommunicationtojson.h"
#include "fhir/stu3/serialization/periodfromjson.h"
#include "fhir/stu3/serialization/periodtojson.h"
#include "fhir/stu3/serialization/referencefromjson.h"
#include "fhir/stu3/serialization/referencetojson.h"

#include <testsupport/qtprinters.h>

using namespace fhir::stu3;

namespace {

// Both ends are in UTC, so the expected texts, such as 2020-01-01T08:00:00Z, do not depend on the
// zone of the machine that runs the tests.
const QDateTime kStart(QDate(2020, 1, 1), QTime(8, 0), Qt::UTC);
const QDateTime kEnd(QDate(2025, 12, 31), QTime(0, 0), Qt::UTC);

// Either end may be a null QDateTime, which leaves that side of the period open.
domain::Period period(const QDateTime &start, const QDateTime &end)
{
    domain::Period p;
    p.setStart(start);
    p.setEnd(end);
    return p;
}

// Version, display and userSelected stay unset, so the written form has just the keys "system" and
// "code".
domain::Coding coding(const char *system, const char *code)
{
    domain::Coding c;
    c.setSystem(QString::fromUtf8(system));
    c.setCode(QString::fromUtf8(code));
    return c;
}

// --- Meta -----------------------------------------------------------------

TEST(Meta, RoundTripKeepsFieldsAndOrder)
{
    domain::Meta meta;
    meta.setVersionId(QStringLiteral("3"));
    meta.setLastUpdated(kStart);
    meta.setProfile(QStringLiteral("http://example.org/profile"));
    // Two entries with the same system and different codes make a change of order visible after
    // the round trip.
    meta.setSecurity({coding("s", "a"), coding("s", "b")});
    // appendTag() hands back the entry stored in the meta, so a display set on it must appear in
    // the written tag. If it returned a copy, the text would be missing at the end of this test.
    meta.appendTag(coding("t", "x")).setDisplay(QStringLiteral("set through the returned reference"));

    const QJsonObject written = MetaToJson(meta).toJson();
    // The profile is one plain string here, not an array as in standard FHIR; the next test shows
    // that the array form is not read.
    EXPECT_EQ(written.value("profile").toString(), "http://example.org/profile");
    EXPECT_EQ(written.value("lastUpdated").toString(), "2020-01-01T08:00:00Z");

    domain::Meta back;
    QJsonObject source = written;
    MetaFromJson(back, source).parse();
    EXPECT_EQ(back.versionId(), "3");
    EXPECT_EQ(back.lastUpdated(), kStart);
    EXPECT_EQ(back.profile(), meta.profile());
    // The sizes are asserted because at() must not be called with an index beyond the list.
    ASSERT_EQ(back.security().size(), 2);
    EXPECT_EQ(back.security().at(0).code(), "a");
    EXPECT_EQ(back.security().at(1).code(), "b");
    ASSERT_EQ(back.tag().size(), 1);
    EXPECT_EQ(back.tag().at(0).display(), "set through the returned reference");
}

TEST(Meta, EmptyValuesAndLenientReading)
{
    EXPECT_EQ(MetaToJson(domain::Meta()).toJson(), QJsonObject());

    domain::Meta withDefaultTag;
    // An empty coding in a list keeps its place as {}, so the array has as many entries as the
    // list. A default meta, by contrast, writes no "tag" key.
    withDefaultTag.setTag({domain::Coding()});
    EXPECT_EQ(MetaToJson(withDefaultTag).toJson(), testjson::object(R"({"tag": [{}]})"));

    // Every field is replaced; a profile array and non-object tags read as empty.
    domain::Meta meta;
    meta.setVersionId(QStringLiteral("old"));
    meta.setLastUpdated(kStart);
    meta.setSecurity({coding("s", "a")});
    // The number 5 becomes an empty coding instead of being dropped, so three entries give three
    // tags and "c" stays at index 2. Version, update time and security have no key in the source,
    // and their old values must be gone.
    testjson::read<MetaFromJson>(meta, R"({"profile": ["http://example.org/p"], "tag": [{"code": "a"}, 5, {"code": "c"}]})");
    EXPECT_TRUE(meta.versionId().isEmpty());
    EXPECT_TRUE(meta.lastUpdated().isNull());
    EXPECT_TRUE(meta.profile().isEmpty());
    EXPECT_TRUE(meta.security().isEmpty());
    ASSERT_EQ(meta.tag().size(), 3);
    EXPECT_TRUE(meta.tag().at(1).isEmpty());
    EXPECT_EQ(meta.tag().at(2).code(), "c");
}

// --- Period and patient communication ---------------------------------------

TEST(Period, WritesSetEndsOnly)
{
    EXPECT_EQ(PeriodToJson(domain::Period()).toJson(), QJsonObject());
    // With only an end set there must be no "start" key, neither null nor an empty text.
    EXPECT_EQ(PeriodToJson(period(QDateTime(), kEnd)).toJson(), testjson::object(R"({"end": "2025-12-31T00:00:00Z"})"));
    EXPECT_EQ(PeriodToJson(period(kStart, kEnd)).toJson(),
              testjson::object(R"({"start": "2020-01-01T08:00:00Z", "end": "2025-12-31T00:00:00Z"})"));
}

// A period is read in place: an end changes only if its text gives a usable date-time. That
// differs from Meta, whose lastUpdated is cleared when the key is missing.
TEST(Period, UnusableTextsKeepWhatWasHeld)
{
    domain::Period held = period(kStart, kEnd);
    // One end has a date in another notation and the other a number; neither may clear what is
    // there.
    testjson::read<PeriodFromJson>(held, R"({"start": "01.01.2021", "end": 17})");
    EXPECT_EQ(held.start(), kStart);
    EXPECT_EQ(held.end(), kEnd);
    testjson::read<PeriodFromJson>(held, "{}");
    EXPECT_EQ(held.start(), kStart);
    // Only the start is given, so the result joins the new start of June 2021 with the old end of
    // 2025. A caller who wants just what the source says has to begin with a default period.
    testjson::read<PeriodFromJson>(held, R"({"start": "2021-06-01T00:00:00Z"})");
    EXPECT_EQ(held.start(), QDateTime(QDate(2021, 6, 1), QTime(0, 0), Qt::UTC));
    EXPECT_EQ(held.end(), kEnd);
}

TEST(PatientCommunication, PreferenceNeedsALanguage)
{
    domain::CodableConcept german;
    german.setCoding(coding("urn:ietf:bcp:47", "de-CH"));
    domain::PatientCommunication communication;
    communication.setLanguage(german);
    // The flag is still false here and leaves no key; it is written only when true, as the next
    // step shows.
    EXPECT_EQ(PatientCommunicationToJson(communication).toJson(),
              testjson::object(R"({"language": {"coding": {"system": "urn:ietf:bcp:47", "code": "de-CH"}}})"));
    communication.setPrefered(true);
    const QJsonObject written = PatientCommunicationToJson(communication).toJson();
    EXPECT_TRUE(written.value("prefered").toBool());

    domain::PatientCommunication back;
    PatientCommunicationFromJson(back, written).parse();
    EXPECT_EQ(back.language().coding().code(), "de-CH");
    EXPECT_TRUE(back.prefered());

    domain::PatientCommunication noLanguage;
    // Without a language the flag is not written either, so a preference set alone is lost when
    // the value is written and read back.
    noLanguage.setPrefered(true);
    EXPECT_EQ(PatientCommunicationToJson(noLanguage).toJson(), QJsonObject());
}

TEST(PatientCommunication, ReadsOnlyTheOneRSpelling)
{
    domain::PatientCommunication standardSpelling;
    // Standard FHIR spells this key "preferred". It is ignored here while the language beside it
    // is read, so data from other systems arrives without its preference.
    testjson::read<PatientCommunicationFromJson>(standardSpelling, R"({"language": {"text": "Deutsch"}, "preferred": true})");
    EXPECT_EQ(standardSpelling.language().text(), "Deutsch");
    EXPECT_FALSE(standardSpelling.prefered());

    domain::PatientCommunication held;
    held.setLanguage(standardSpelling.language());
    held.setPrefered(true);
    // The text "true" does not count as true, and the missing language clears the old one. Both
    // fields are replaced on each read, unlike the ends of a period.
    testjson::read<PatientCommunicationFromJson>(held, R"({"prefered": "true"})");
    EXPECT_FALSE(held.prefered());
    EXPECT_TRUE(held.language().isEmpty());
}

// --- Identifier --------------------------------------------------------------

TEST(Identifier, WritesOnlyNonEmptyParts)
{
    domain::CodableConcept textOnly;
    textOnly.setText(QStringLiteral("Versichertennummer"));
    // The value is a null string, so the expected JSON has no "value" key.
    domain::Identifier typed(QStringLiteral("urn:x"), QString());
    typed.setType(textOnly);
    domain::Identifier withEnd(QStringLiteral("urn:x"), QStringLiteral("1"));
    withEnd.setPeriod(period(QDateTime(), kEnd));
    domain::Identifier full(QStringLiteral("urn:x"), QStringLiteral("1"));
    full.setUse(QStringLiteral("official"));

    // "what" names the case in the failure message, since the identifiers are built in different
    // places above and would be hard to tell apart.
    const struct {
        const char *what;
        domain::Identifier identifier;
        const char *expected;
    } cases[] = {
        {"default", domain::Identifier(), "{}"},
        {"system and value", domain::Identifier(QStringLiteral("urn:x"), QStringLiteral("1")), R"({"system": "urn:x", "value": "1"})"},
        {"type with text only", typed, R"({"system": "urn:x", "type": {"text": "Versichertennummer"}})"},
        {"period with end only", withEnd, R"({"system": "urn:x", "value": "1", "period": {"end": "2025-12-31T00:00:00Z"}})"},
        {"use", full, R"({"use": "official", "system": "urn:x", "value": "1"})"},
    };
    for (const auto &c : cases)
        EXPECT_EQ(IdentifierToJson(c.identifier).toJson(), testjson::object(c.expected)) << c.what;

    // The list writer does not filter: two default identifiers give two empty objects, and an
    // empty list gives an empty array. A caller that wants no empty entries has to leave them out
    // before writing.
    EXPECT_EQ(IdentifiersToJson({domain::Identifier(), domain::Identifier()}).toJson(), QJsonArray({QJsonObject(), QJsonObject()}));
    EXPECT_EQ(IdentifiersToJson({}).toJson(), QJsonArray());
}

// Use, type and period do not take part in ==, so two identifiers that differ only in those count
// as the same one.
TEST(Identifier, EqualityIsSystemAndValueOnly)
{
    domain::Identifier a(QStringLiteral("urn:oid:2.51.1.3"), QStringLiteral("7601000000000"));
    domain::Identifier b = a;
    b.setUse(QStringLiteral("official"));
    b.setPeriod(period(kStart, kEnd));
    domain::CodableConcept type;
    type.setText(QStringLiteral("GLN"));
    b.setType(type);
    EXPECT_TRUE(a == b);
    EXPECT_FALSE(a == domain::Identifier(QStringLiteral("urn:oid:2.51.1.4"), a.value()));
    // System texts are compared exactly, so a difference in upper and lower case alone makes two
    // identifiers unequal.
    EXPECT_FALSE(a == domain::Identifier(QStringLiteral("URN:OID:2.51.1.3"), a.value()));
    EXPECT_FALSE(a == domain::Identifier(a.system(), QStringLiteral("7601000000001")));
    // QVector::contains() relies on ==, so the search for a finds b despite its use, type and
    // period. Widening the comparison would change the outcome of such searches.
    EXPECT_TRUE(QVector<domain::Identifier>({b}).contains(a));
}

TEST(Identifier, ReadKeepsStringsButReplacesTypeAndPeriod)
{
    domain::Identifier numberValue;
    // A JSON number is not turned into text. The value stays empty although the digits are there,
    // while the system beside it is read.
    testjson::read<IdentifierFromJson>(numberValue, R"({"system": "urn:oid:2.51.1.3", "value": 7601000000000})");
    EXPECT_EQ(numberValue.system(), "urn:oid:2.51.1.3");
    EXPECT_TRUE(numberValue.value().isEmpty());

    domain::Identifier held(QStringLiteral("urn:x"), QStringLiteral("kept"));
    held.setUse(QStringLiteral("usual"));
    domain::CodableConcept type;
    type.setText(QStringLiteral("old type"));
    held.setType(type);
    held.setPeriod(period(kStart, kEnd));
    // Two rules meet in one read. System, value and use change only for a non-empty string, so the
    // empty "value" and the missing "use" leave the old texts. Type and period are replaced in any
    // case, here by empty ones. The result pairs the new system urn:y with the old value "kept",
    // so a reused target can hold a mixture of both sources.
    testjson::read<IdentifierFromJson>(held, R"({"system": "urn:y", "value": "", "type": []})");
    EXPECT_EQ(held.system(), "urn:y");
    EXPECT_EQ(held.value(), "kept");
    EXPECT_EQ(held.use(), "usual");
    EXPECT_TRUE(held.type().isEmpty());
    EXPECT_TRUE(held.period().start().isNull());
    EXPECT_TRUE(held.period().end().isNull());

    domain::Identifier written(QStringLiteral("urn:x"), QStringLiteral("1"));
    written.setUse(QStringLiteral("secondary"));
    // Starting from a default identifier means that what is found afterwards can only come from
    // the JSON.
    domain::Identifier back;
    IdentifierFromJson(back, IdentifierToJson(written).toJson()).parse();
    EXPECT_EQ(back.use(), "secondary");
    EXPECT_EQ(back.system(), "urn:x");
    EXPECT_EQ(back.value(), "1");
}

// --- Human name --------------------------------------------------------------

TEST(HumanName, SkipsEmptyPartsWhenWriting)
{
    EXPECT_EQ(HumanNameToJson(domain::HumanName()).toJson(), QJsonObject());
    domain::HumanName name;
    // The empty name in the middle is dropped and the others close up in order. A prefix list with
    // nothing but empty texts leaves no "prefix" key, not an empty array.
    name.setGiven({QStringLiteral("A"), QString(), QStringLiteral("B")});
    name.setPrefix({QString()});
    EXPECT_EQ(HumanNameToJson(name).toJson(), testjson::object(R"({"given": ["A", "B"]})"));
}

// The fields are compared one by one, and the lists as whole vectors, so both the number and the
// order of the names count.
TEST(HumanName, RoundTrip)
{
    domain::HumanName name;
    name.setUse(QStringLiteral("official"));
    name.setText(QStringLiteral("Dr. med. Anna Maria Muster-Beispiel"));
    name.setFamily(QStringLiteral("Muster-Beispiel"));
    name.setGiven({QStringLiteral("Anna"), QStringLiteral("Maria")});
    name.setPrefix({QStringLiteral("Dr. med.")});
    name.setSuffix({QStringLiteral("MSc")});
    name.setPeriod(period(kStart, QDateTime()));

    domain::HumanName back;
    HumanNameFromJson(back, HumanNameToJson(name).toJson()).parse();
    EXPECT_EQ(back.use(), name.use());
    EXPECT_EQ(back.text(), name.text());
    EXPECT_EQ(back.family(), name.family());
    EXPECT_EQ(back.given(), name.given());
    EXPECT_EQ(back.prefix(), name.prefix());
    EXPECT_EQ(back.suffix(), name.suffix());
    EXPECT_EQ(back.period().start(), kStart);
}

// Entries that are not strings become empty strings, so three entries give a list of three.
// Written again, the name would have only "Anna", because the writer skips empty parts.
TEST(HumanName, ReadOnlyEverReplacesWithSomething)
{
    domain::HumanName mixed;
    testjson::read<HumanNameFromJson>(mixed, R"({"given": ["Anna", 3, null]})");
    EXPECT_EQ(mixed.given(), QVector<QString>({QStringLiteral("Anna"), QString(), QString()}));

    domain::HumanName held;
    held.setFamily(QStringLiteral("Muster"));
    held.setGiven({QStringLiteral("Anna")});
    held.setPeriod(period(kStart, kEnd));
    // An empty list, an empty text and an empty period each leave the old value alone. The period
    // behaves differently in an identifier or an address, where a missing one clears what was
    // held.
    testjson::read<HumanNameFromJson>(held, R"({"given": [], "family": "", "period": {}})");
    EXPECT_EQ(held.family(), "Muster");
    EXPECT_EQ(held.given(), QVector<QString>({QStringLiteral("Anna")}));
    EXPECT_EQ(held.period().start(), kStart);
    EXPECT_EQ(held.period().end(), kEnd);
}

// --- Contact point -----------------------------------------------------------

TEST(ContactPoint, RankAndPeriodAreNotMapped)
{
    domain::ContactPoint modelOnly;
    // Both fields can be set on the model but have no JSON form, so a contact point holding
    // nothing else writes an empty object.
    modelOnly.setRank(2);
    modelOnly.setPeriod(period(kStart, QDateTime()));
    EXPECT_EQ(ContactPointToJson(modelOnly).toJson(), QJsonObject());

    domain::ContactPoint read1;
    // The source has a usable rank and period, so the defaults found afterwards show that the
    // reader passes them over.
    testjson::read<ContactPointFromJson>(read1, R"({"system": "phone", "value": "+41 44 000 00 00", "rank": 1,
                                          "period": {"start": "2020-01-01"}})");
    EXPECT_EQ(read1.system(), "phone");
    EXPECT_EQ(read1.value(), "+41 44 000 00 00");
    EXPECT_EQ(read1.rank(), 0);
    EXPECT_TRUE(read1.period().start().isNull());
    // Reading and writing again therefore loses the rank and the period; only system and value
    // come back.
    EXPECT_EQ(ContactPointToJson(read1).toJson(), testjson::object(R"({"system": "phone", "value": "+41 44 000 00 00"})"));
}

TEST(ContactPoint, EmptyOrWrongTypedValuesKeepFields)
{
    domain::ContactPoint held;
    held.setValue(QStringLiteral("kept"));
    held.setUse(QStringLiteral("work"));
    // The number is not taken as text and the missing "use" changes nothing, so both old values
    // stay.
    testjson::read<ContactPointFromJson>(held, R"({"value": 441234567})");
    EXPECT_EQ(held.value(), "kept");
    EXPECT_EQ(held.use(), "work");
}

// --- Reference ---------------------------------------------------------------

TEST(Reference, IdentifierNeedsSystemOrValue)
{
    domain::CodableConcept type;
    type.setText(QStringLiteral("type only"));
    domain::Identifier typeOnly;
    // A type does not make an identifier worth writing: with neither system nor value, the
    // reference omits the identifier and its type.
    typeOnly.setType(type);
    domain::Identifier valueOnly;
    // A value alone is enough, even without a system, and the type is then written along with it.
    valueOnly.setValue(QStringLiteral("80756000000000000000"));
    valueOnly.setType(type);

    domain::Reference reference;
    EXPECT_EQ(ReferenceToJson(reference).toJson(), QJsonObject());
    reference.setIdentifier(typeOnly);
    EXPECT_EQ(ReferenceToJson(reference).toJson(), QJsonObject());
    // The same reference object is used again, so only the identifier decides between the empty
    // result above and the full one here.
    reference.setIdentifier(valueOnly);
    EXPECT_EQ(ReferenceToJson(reference).toJson(),
              testjson::object(R"({"identifier": {"value": "80756000000000000000", "type": {"text": "type only"}}})"));

    domain::Reference displayOnly;
    displayOnly.setDisplay(QStringLiteral("Muster AG"));
    EXPECT_EQ(ReferenceToJson(displayOnly).toJson(), testjson::object(R"({"display": "Muster AG"})"));
}

TEST(Reference, ReadReplacesEveryField)
{
    domain::Reference held;
    held.setDisplay(QStringLiteral("old"));
    held.setIdentifier(domain::Identifier(QStringLiteral("urn:x"), QStringLiteral("1")));
    // The source gives only "reference", so the display and identifier set before must be cleared.
    // Otherwise the new target would carry the name and number of the old one.
    testjson::read<ReferenceFromJson>(held, R"({"reference": "Organization/1"})");
    EXPECT_EQ(held.reference(), "Organization/1");
    EXPECT_TRUE(held.display().isEmpty());
    EXPECT_TRUE(held.identifier().system().isEmpty());
    EXPECT_TRUE(held.identifier().value().isEmpty());

    // An array is not accepted where one identifier object belongs, even though it holds a
    // complete one. The target still has "Organization/1" from the read before, and this source
    // has no such key, so that text must go as well.
    testjson::read<ReferenceFromJson>(held, R"({"identifier": [{"system": "urn:x", "value": "1"}]})");
    EXPECT_TRUE(held.identifier().system().isEmpty());
    EXPECT_TRUE(held.reference().isEmpty());
}

TEST(Reference, CopiesAreIndependent)
{
    domain::Reference original;
    original.setIdentifier(domain::Identifier(QStringLiteral("urn:x"), QStringLiteral("1")));
    domain::Reference copy = original;
    // This is a copy, so changing it does nothing to the reference until setIdentifier() puts it
    // back. After that only the copied reference may have value 2; the original must not share the
    // identifier.
    domain::Identifier changed = copy.identifier();
    changed.setValue(QStringLiteral("2"));
    copy.setIdentifier(changed);
    EXPECT_EQ(original.identifier().value(), "1");
    EXPECT_EQ(copy.identifier().value(), "2");
}

// --- Address -----------------------------------------------------------------

TEST(Address, WritesNonEmptyLinesAndParts)
{
    EXPECT_EQ(AddressToJson(domain::Address()).toJson(), QJsonObject());

    domain::Address address;
    // The empty first line is dropped, so the written array starts with the street.
    address.setLine({QString(), QStringLiteral("Bahnhofstrasse 1")});
    address.setPeriod(period(kStart, QDateTime()));
    EXPECT_EQ(AddressToJson(address).toJson(),
              testjson::object(R"({"line": ["Bahnhofstrasse 1"], "period": {"start": "2020-01-01T08:00:00Z"}})"));
    // With nothing but empty lines the "line" key is left out. The period is reset as well,
    // because it would otherwise still be written and the object would not be empty.
    address.setLine({QString(), QString()});
    address.setPeriod(domain::Period());
    EXPECT_EQ(AddressToJson(address).toJson(), QJsonObject());
}

TEST(Address, ReadKeepsStringsButReplacesLinesAndPeriod)
{
    domain::Address mixed;
    // Lines that are not strings become empty strings and keep their places. "use" is taken over
    // as it stands, so the reader does not check it against the FHIR codes.
    testjson::read<AddressFromJson>(mixed, R"({"line": ["Bahnhofstrasse 1", 12, null], "use": "not-a-fhir-code"})");
    EXPECT_EQ(mixed.line(), QVector<QString>({QStringLiteral("Bahnhofstrasse 1"), QString(), QString()}));
    EXPECT_EQ(mixed.use(), "not-a-fhir-code");

    domain::Address held;
    held.setCity(QStringLiteral("Zürich"));
    held.setLine({QStringLiteral("Bahnhofstrasse 1")});
    held.setPeriod(period(kStart, kEnd));
    // Only the postal code is given. The city survives because a missing string changes nothing,
    // while the lines and the period are replaced by empty ones. The address is then the old city
    // with the new postal code and no street.
    testjson::read<AddressFromJson>(held, R"({"postalCode": "8001"})");
    EXPECT_EQ(held.city(), "Zürich");
    EXPECT_EQ(held.postalCode(), "8001");
    EXPECT_TRUE(held.line().isEmpty());
    EXPECT_TRUE(held.period().start().isNull());
    EXPECT_TRUE(held.period().end().isNull());
}

TEST(Address, RoundTrip)
{
    domain::Address address;
    address.setUse(QStringLiteral("home"));
    address.setType(QStringLiteral("both"));
    address.setText(QStringLiteral("Bahnhofstrasse 1, 8001 Zürich"));
    address.setLine({QStringLiteral("c/o Muster"), QStringLiteral("Bahnhofstrasse 1")});
    address.setCity(QStringLiteral("Zürich"));
    address.setDistrict(QStringLiteral("Kreis 1"));
    address.setState(QStringLiteral("ZH"));
    address.setPostalCode(QStringLiteral("8001"));
    address.setCountry(QStringLiteral("CH"));
    address.setPeriod(period(kStart, kEnd));
    const QJsonObject written = AddressToJson(address).toJson();
    domain::Address back;
    AddressFromJson(back, written).parse();
    // Comparing the two JSON objects covers the fields together, but a field that the writer
    // leaves out would be absent on both sides and go unnoticed.
    EXPECT_EQ(AddressToJson(back).toJson(), written);
    // Ten fields are set above, so ten keys must be there; this catches the omission that the
    // comparison cannot see. A new address field has to be set above and counted here.
    EXPECT_EQ(written.size(), 10);
}

} // namespace
