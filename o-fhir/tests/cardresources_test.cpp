// Patient, Organization and Coverage: the resources an insurance card becomes.
#include "jsontestutil.h"

#include "fhir/stu3/serialization/coveragefromjson.h"
#include "fhir/stu3/serialization/coveragetojson.h"
#include "fhir/stu3/serialization/organizationfromjson.h"
#include "fhir/stu3/serialization/organizationtojson.h"
#include "fhir/stu3/serialization/patientfromjson.h"
#include "fhir/stu3/serialization/patienttojson.h"
#include "fhir/stu3/util/identifier.h"

#include <testsupport/logcapture.h>
#include <testsupport/qtprinters.h>

using namespace fhir::stu3;
using testsupport::LogCapture;

namespace {

using testjson::kFull;

const char kPatientCategory[] = "ch.orlaxe.vumo-service.form.fhir.stu3.patienttojson";


// --- Patient -----------------------------------------------------------------

TEST(Patient, DefaultAndActiveFlag)
{
    domain::Patient patient;
    EXPECT_EQ(PatientToJson(patient).toJson(kFull), testjson::object(R"({"resourceType": "Patient", "active": true})"));
    patient.setActive(false);
    EXPECT_EQ(PatientToJson(patient).toJson(kFull).value("active"), QJsonValue(false));

    domain::Patient fromEmpty;
    testjson::read<PatientFromJson>(fromEmpty, "{}");
    EXPECT_FALSE(fromEmpty.isActive()) << "a missing flag reads as false";
}

TEST(Patient, DeceasedWritesOneKeyAtMost)
{
    domain::Patient flagOnly;
    flagOnly.setDeceased(true);
    {
        LogCapture log;
        const QJsonObject written = PatientToJson(flagOnly).toJson(kFull);
        EXPECT_EQ(written.value("deceasedBoolean"), QJsonValue(true));
        EXPECT_FALSE(written.contains("deceasedDateTime"));
        EXPECT_TRUE(log.contains(QtDebugMsg, "Patient is deceased", kPatientCategory));
    }
    for (bool flag : {false, true}) {
        domain::Patient withDate;
        withDate.setDeceased(flag);
        withDate.setDeceasedDateTime(QDateTime(QDate(2024, 2, 29), QTime(23, 59, 59), Qt::UTC));
        LogCapture log;
        const QJsonObject written = PatientToJson(withDate).toJson(kFull);
        EXPECT_EQ(written.value("deceasedDateTime").toString(), "2024-02-29T23:59:59Z");
        EXPECT_FALSE(written.contains("deceasedBoolean"));
        EXPECT_TRUE(log.contains(QtDebugMsg, "Deceased date time is valid", kPatientCategory));
    }
    EXPECT_FALSE(PatientToJson(domain::Patient()).toJson(kFull).contains("deceasedBoolean"));

    // The reader takes each key by itself.
    domain::Patient both;
    testjson::read<PatientFromJson>(both, R"({"deceasedBoolean": true, "deceasedDateTime": "2024-02-29T23:59:59Z"})");
    EXPECT_TRUE(both.deceased());
    EXPECT_TRUE(both.deceasedDateTime().isValid());
}

TEST(Patient, UnusableValuesKeepWhatWasHeld)
{
    domain::Patient patient;
    patient.setGender(QStringLiteral("female"));
    patient.setBirthDate(QDate(1980, 4, 12));
    patient.setDeceased(true);
    patient.setDeceasedDateTime(QDateTime(QDate(2024, 1, 1), QTime(0, 0), Qt::UTC));
    testjson::read<PatientFromJson>(patient, R"({"gender": "", "birthDate": "1980-13-12", "deceasedBoolean": "false",
                                        "deceasedDateTime": "yesterday"})");
    EXPECT_EQ(patient.gender(), "female");
    EXPECT_EQ(patient.birthDate(), QDate(1980, 4, 12));
    EXPECT_TRUE(patient.deceased());
    EXPECT_EQ(patient.deceasedDateTime(), QDateTime(QDate(2024, 1, 1), QTime(0, 0), Qt::UTC));

    testjson::read<PatientFromJson>(patient, R"({"deceasedBoolean": false})");
    EXPECT_FALSE(patient.deceased());
    EXPECT_EQ(patient.gender(), "female");
}

TEST(Patient, WriterDropsEmptyElementsReaderKeepsThem)
{
    domain::PatientCommunication noLanguage;
    noLanguage.setPrefered(true);
    domain::Patient patient;
    patient.setName({domain::HumanName()});
    patient.setTelecom({domain::ContactPoint()});
    patient.setAddress({domain::Address()});
    patient.setCommunication({noLanguage});
    patient.setManagingOrganization(domain::Reference());
    EXPECT_EQ(PatientToJson(patient).toJson(kFull), testjson::object(R"({"resourceType": "Patient", "active": true})"));

    domain::Patient back;
    testjson::read<PatientFromJson>(back, R"({"name": [{}, {"family": "Muster"}], "address": [{}], "telecom": [{}, {}, {}],
                                     "communication": [{}]})");
    EXPECT_EQ(back.name().size(), 2);
    EXPECT_EQ(back.address().size(), 1);
    EXPECT_EQ(back.telecom().size(), 3);
    EXPECT_EQ(back.communication().size(), 1);
}

TEST(Patient, ListsAndReferenceAreReplacedByTheReader)
{
    domain::Patient patient;
    patient.addIdentifier(domain::util::createAhvIdentifier(QStringLiteral("7561234567897")));
    domain::Reference organization;
    organization.setReference(QStringLiteral("#org"));
    patient.setManagingOrganization(organization);
    patient.setName({domain::HumanName()});
    testjson::read<PatientFromJson>(patient, R"({"identifier": "not an array"})");
    EXPECT_TRUE(patient.identifier().isEmpty());
    EXPECT_TRUE(patient.name().isEmpty());
    EXPECT_TRUE(patient.managingOrganization().reference().isEmpty());
}

TEST(Patient, FullPatientRoundTrips)
{
    const QJsonObject source = testjson::fixture(QStringLiteral("patient-full.json"));
    domain::Patient patient;
    PatientFromJson(patient, source).parse();

    EXPECT_EQ(patient.id(), "full-patient");
    EXPECT_EQ(domain::util::findAhv(patient.identifier()), QStringList{"7561234567897"});
    EXPECT_EQ(domain::util::findVekaNr(patient.identifier()), QStringList{"80756012340000012345"});
    EXPECT_EQ(patient.identifier().at(1).period().end(), QDateTime(QDate(2027, 12, 30), QTime(23, 0), Qt::UTC));
    ASSERT_EQ(patient.name().size(), 2);
    EXPECT_EQ(patient.name().first().given(), QVector<QString>({QStringLiteral("Anna"), QStringLiteral("Maria")}));
    EXPECT_EQ(patient.birthDate(), QDate(1980, 4, 12));
    EXPECT_FALSE(patient.isActive());
    EXPECT_TRUE(patient.communication().first().prefered());
    EXPECT_EQ(patient.managingOrganization().reference(), "#practice");
    ASSERT_EQ(patient.contained().size(), 2);

    EXPECT_EQ(PatientToJson(patient).toJson(kFull), source);

    domain::Patient copy;
    PatientFromJson(copy, PatientToJson(patient).toJson(kFull)).parse();
    EXPECT_EQ(PatientToJson(copy).toJson(kFull), source);
}

// --- Organization --------------------------------------------------------------

TEST(Organization, ActiveIsAlwaysWrittenAndReadsFalseWhenMissing)
{
    EXPECT_EQ(OrganizationToJson(domain::Organization()).toJson(),
              testjson::object(R"({"resourceType": "Organization", "active": true})"));
    domain::Organization organization;
    organization.setName(QStringLiteral("kept?"));
    organization.setTelecom({domain::ContactPoint()});
    testjson::read<OrganizationFromJson>(organization, R"({"resourceType": "Organization"})");
    EXPECT_FALSE(organization.isActive());
    EXPECT_TRUE(organization.name().isEmpty());
    EXPECT_TRUE(organization.telecom().isEmpty());
    EXPECT_EQ(OrganizationToJson(organization).toJson().value("active"), QJsonValue(false));
}

TEST(Organization, ReaderKeepsEveryElementWriterDropsEmptyOnes)
{
    domain::Organization organization;
    testjson::read<OrganizationFromJson>(organization, R"({
        "type": [{"coding": [{"code": "ins"}]}, {"text": "Krankenversicherer"}],
        "address": [{}, {"city": "Bern"}],
        "identifier": [{"system": "urn:oid:2.51.1.3", "value": "7601003000115"}, 1]})");
    ASSERT_EQ(organization.type().size(), 2);
    EXPECT_TRUE(organization.type().first().isEmpty()) << "the array form of coding reads as empty";
    EXPECT_EQ(organization.address().size(), 2);
    EXPECT_EQ(organization.identifier().size(), 2);
    EXPECT_EQ(domain::util::findGln(organization.identifier()), QStringList{"7601003000115"});

    const QJsonObject written = OrganizationToJson(organization).toJson();
    EXPECT_EQ(written.value("type").toArray(), QJsonArray({QJsonObject({{"text", "Krankenversicherer"}})}));
    EXPECT_EQ(written.value("address").toArray(), QJsonArray({QJsonObject({{"city", "Bern"}})}));
    EXPECT_EQ(written.value("identifier").toArray().size(), 2) << "identifiers are written whole";
}

// --- Coverage --------------------------------------------------------------------

TEST(Coverage, NewCoverageIsActive)
{
    const domain::Coverage coverage;
    EXPECT_EQ(coverage.status(), domain::Coverage::Active);
    EXPECT_EQ(CoverageToJson(coverage).toJson(), testjson::object(R"({"resourceType": "Coverage", "status": "active"})"));
}

TEST(Coverage, StatusCodes)
{
    const struct {
        domain::Coverage::Status status;
        const char *code;
    } codes[] = {
        {domain::Coverage::Active, "active"},
        {domain::Coverage::Cancelled, "cancelled"},
        {domain::Coverage::Draft, "draft"},
        {domain::Coverage::EnteredInError, "entered-in-error"},
        {static_cast<domain::Coverage::Status>(7), ""},
    };
    for (const auto &c : codes) {
        domain::Coverage coverage;
        coverage.setStatus(c.status);
        const QJsonObject written = CoverageToJson(coverage).toJson();
        EXPECT_EQ(written.value("status").toString(), c.code);
        if (*c.code) {
            domain::Coverage back;
            back.setStatus(domain::Coverage::Cancelled);
            CoverageFromJson(back, written).parse();
            EXPECT_EQ(back.status(), c.status) << c.code;
        }
    }
    // Unknown, differently cased or missing codes keep the status.
    for (const char *json : {R"({"status": "Active"})", R"({"status": "unknown"})", R"({"status": 1})", "{}"}) {
        domain::Coverage coverage;
        coverage.setStatus(domain::Coverage::Draft);
        testjson::read<CoverageFromJson>(coverage, json);
        EXPECT_EQ(coverage.status(), domain::Coverage::Draft) << json;
    }
}

TEST(Coverage, PayorIsOneObject)
{
    domain::Coverage coverage;
    testjson::read<CoverageFromJson>(coverage, R"({"payor": [{"reference": "Organization/1"}],
                                         "type": {"coding": [{"code": "x"}], "text": "KVG"}})");
    EXPECT_TRUE(coverage.payor().reference().isEmpty());
    EXPECT_TRUE(coverage.type().coding().isEmpty());
    EXPECT_EQ(coverage.type().text(), "KVG");
    const QJsonObject written = CoverageToJson(coverage).toJson();
    EXPECT_FALSE(written.contains("payor"));
    EXPECT_EQ(written, testjson::object(R"({"resourceType": "Coverage", "status": "active", "type": {"text": "KVG"}})"));
}

TEST(Coverage, RoundTrip)
{
    domain::Coverage coverage;
    coverage.setId(QStringLiteral("c1"));
    coverage.setStatus(domain::Coverage::EnteredInError);
    coverage.setIdentifier({domain::Identifier(QStringLiteral("urn:x"), QStringLiteral("1"))});
    domain::CodableConcept type;
    type.setText(QStringLiteral("KVG"));
    coverage.setType(type);
    domain::Reference beneficiary;
    beneficiary.setIdentifier(domain::util::createVekaNrIdentifier(QStringLiteral("80756012340000012345")));
    coverage.setBeneficiary(beneficiary);
    domain::Period period;
    period.setEnd(QDateTime(QDate(2027, 12, 31), QTime(0, 0), Qt::UTC));
    coverage.setPeriod(period);
    domain::Reference payor;
    payor.setDisplay(QStringLiteral("Muster Krankenversicherung AG"));
    coverage.setPayor(payor);

    const QJsonObject written = CoverageToJson(coverage).toJson();
    EXPECT_EQ(written.value("status").toString(), "entered-in-error");
    domain::Coverage back;
    CoverageFromJson(back, written).parse();
    EXPECT_EQ(back.status(), domain::Coverage::EnteredInError);
    EXPECT_EQ(back.beneficiary().identifier(), beneficiary.identifier());
    EXPECT_EQ(back.period().end(), period.end());
    EXPECT_EQ(back.payor().display(), payor.display());
    EXPECT_EQ(CoverageToJson(back).toJson(), written);
}

} // namespace
