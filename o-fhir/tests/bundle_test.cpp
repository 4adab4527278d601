// Bundles: entry ownership, the JSON form and the insurance-card collection.
#include "jsontestutil.h"

#include "fhir/stu3/bundle.h"
#include "fhir/stu3/coverage.h"
#include "fhir/stu3/organization.h"
#include "fhir/stu3/patient.h"
#include "fhir/stu3/serialization/bundletojson.h"
#include "fhir/stu3/serialization/coveragefromjson.h"
#include "fhir/stu3/serialization/coveragetojson.h"
#include "fhir/stu3/serialization/fhirtojson.h"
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


domain::Bundle::Entry entryWith(const domain::Resource &resource, const QString &fullUrl = QString())
{
    domain::Bundle::Entry entry;
    entry.setFullUrl(fullUrl);
    entry.setResource(resource);
    return entry;
}

TEST(Bundle, NewAndSearchsetForms)
{
    LogCapture log;
    domain::Bundle bundle;
    EXPECT_EQ(BundleToJson(bundle).toJson(kFull), testjson::object(R"({"resourceType": "Bundle", "type": "unknown", "entry": []})"));
    EXPECT_TRUE(log.contains(QtDebugMsg, "Convert bundle to json.", "ch.orlaxe.vumo-service.fhir.stu3.bundletojson"));

    bundle.setType(domain::Bundle::Searchset);
    EXPECT_EQ(BundleToJson(bundle).toJson(kFull),
              testjson::object(R"({"resourceType": "Bundle", "type": "searchset", "total": 0, "entry": []})"));

    // An empty entry still counts and is written as {}.
    bundle.setEntry({domain::Bundle::Entry(), entryWith(domain::Organization(), QStringLiteral("urn:uuid:1"))});
    EXPECT_EQ(bundle.total(), 2);
    EXPECT_EQ(FhirToJson(bundle).toJson(kFull), testjson::object(R"({
        "resourceType": "Bundle", "type": "searchset", "total": 2,
        "entry": [{}, {"fullUrl": "urn:uuid:1", "resource": {"resourceType": "Organization", "active": true}}]})"));
}

TEST(Bundle, TypeTexts)
{
    const char *texts[] = {"document", "message", "transaction", "transaction-response", "batch",
                           "batch-response", "history", "searchset", "collection", "unknown"};
    for (int type = 0; type < 10; ++type) {
        domain::Bundle bundle;
        bundle.setType(static_cast<domain::Bundle::Type>(type));
        const QJsonObject written = BundleToJson(bundle).toJson(kFull);
        EXPECT_EQ(written.value("type").toString(), texts[type]);
        EXPECT_EQ(written.contains("total"), type == domain::Bundle::Searchset);
    }
}

TEST(BundleEntry, SetResourceCopiesOrTakesOver)
{
    domain::Patient patient;
    patient.setGender(QStringLiteral("male"));
    domain::Bundle::Entry copied;
    copied.setResource(patient);
    patient.setGender(QStringLiteral("female"));
    EXPECT_EQ(static_cast<domain::Patient *>(copied.resource())->gender(), "male");

    auto owned = std::make_unique<domain::Patient>();
    domain::Patient *raw = owned.get();
    domain::Bundle::Entry taken;
    taken.setResource(std::move(owned));
    EXPECT_EQ(taken.resource(), raw);
    EXPECT_EQ(owned, nullptr);
}

TEST(BundleEntry, CopiesOwnTheirResources)
{
    domain::Organization organization;
    organization.setName(QStringLiteral("Muster AG"));
    auto first = std::make_unique<domain::Bundle::Entry>(entryWith(organization, QStringLiteral("urn:a")));
    domain::Bundle::Entry second(*first);
    EXPECT_NE(second.resource(), first->resource());
    first.reset();
    EXPECT_EQ(static_cast<domain::Organization *>(second.resource())->name(), "Muster AG");

    // Copies inside a shared list that is then changed stay independent.
    QVector<domain::Bundle::Entry> list = {second};
    QVector<domain::Bundle::Entry> shared = list;
    shared[0].setFullUrl(QStringLiteral("urn:b"));
    EXPECT_NE(shared[0].resource(), list[0].resource());
    list.clear();
    EXPECT_EQ(static_cast<domain::Organization *>(shared[0].resource())->name(), "Muster AG");

    // Assigning an entry without resource drops the target's resource.
    domain::Bundle::Entry empty;
    empty.setFullUrl(QStringLiteral("urn:empty"));
    second = empty;
    EXPECT_EQ(second.resource(), nullptr);
    EXPECT_EQ(second.fullUrl(), "urn:empty");

    domain::Bundle::Entry self = entryWith(organization);
    domain::Bundle::Entry &alias = self;
    self = alias;
    ASSERT_NE(self.resource(), nullptr);
    EXPECT_EQ(static_cast<domain::Organization *>(self.resource())->name(), "Muster AG");
}

TEST(Bundle, CopiesAndClonesKeepTypeAndEntries)
{
    domain::Bundle inner;
    inner.setType(domain::Bundle::Searchset);
    inner.setEntry({entryWith(domain::Patient())});
    domain::Bundle outer;
    outer.setType(domain::Bundle::Collection);
    outer.setEntry({entryWith(inner)});

    LogCapture log;
    const QJsonObject expected = testjson::object(R"({
        "resourceType": "Bundle", "type": "collection",
        "entry": [{"resource": {"resourceType": "Bundle", "type": "searchset", "total": 1,
                                "entry": [{"resource": {"resourceType": "Patient", "active": true}}]}}]})");
    EXPECT_EQ(BundleToJson(outer).toJson(kFull), expected);

    auto copy = std::make_unique<domain::Bundle>(outer);
    std::unique_ptr<domain::Resource> clone(outer.clone());
    outer = domain::Bundle();
    EXPECT_EQ(BundleToJson(*copy).toJson(kFull), expected);
    EXPECT_EQ(FhirToJson(*clone).toJson(kFull), expected);
    EXPECT_FALSE(log.contains("Only Resource is copied."));

    domain::Patient holder;
    holder.addContained(*copy);
    EXPECT_EQ(PatientToJson(holder).toJson(kFull).value("contained").toArray().first().toObject(), expected);
}

// --- The insurance-card collection -----------------------------------------------

struct CardResources {
    domain::Patient patient;
    domain::Organization insurer;
    domain::Coverage coverage;
};

CardResources cardResources()
{
    const QString vekaNr = QStringLiteral("80756012340000012345");
    const QDateTime expiry(QDate(2027, 12, 31), QTime(0, 0), Qt::UTC);
    domain::Period validity;
    validity.setEnd(expiry);

    CardResources card;
    card.patient.setId(QStringLiteral("card-patient"));
    card.patient.addIdentifier(domain::util::createAhvIdentifier(QStringLiteral("7561234567897")));
    domain::Identifier cardNumber = domain::util::createVekaNrIdentifier(vekaNr);
    cardNumber.setPeriod(validity);
    card.patient.addIdentifier(cardNumber);
    domain::HumanName name;
    name.setFamily(QStringLiteral("Muster"));
    name.setGiven({QStringLiteral("Anna"), QStringLiteral("Maria")});
    card.patient.setName({name});
    card.patient.setGender(QStringLiteral("female"));
    card.patient.setBirthDate(QDate(1980, 4, 12));
    domain::Address address;
    address.setLine({QStringLiteral("Bahnhofstrasse 1")});
    address.setCity(QStringLiteral("Zürich"));
    address.setPostalCode(QStringLiteral("8001"));
    address.setCountry(QStringLiteral("CH"));
    card.patient.setAddress({address});

    const QString insurerName = QStringLiteral("Muster Krankenversicherung AG");
    const domain::Identifier insurerGln = domain::util::createGlnIdentifier(QStringLiteral("7601003000115"));
    card.insurer.setId(QStringLiteral("card-insurer"));
    card.insurer.setIdentifier({insurerGln});
    card.insurer.setName(insurerName);

    card.coverage.setId(QStringLiteral("card-coverage"));
    domain::Coding coding;
    coding.setSystem(QStringLiteral("http://hl7.org/fhir/v3/ActCode"));
    coding.setCode(QStringLiteral("PUBLICPOL"));
    coding.setDisplay(QStringLiteral("public healthcare"));
    domain::CodableConcept type;
    type.setCoding(coding);
    type.setText(QStringLiteral("KVG"));
    card.coverage.setType(type);
    domain::Reference beneficiary;
    beneficiary.setReference(QStringLiteral("Patient/card-patient"));
    beneficiary.setIdentifier(domain::util::createVekaNrIdentifier(vekaNr));
    card.coverage.setBeneficiary(beneficiary);
    card.coverage.setPeriod(validity);
    domain::Reference payor;
    payor.setReference(QStringLiteral("Organization/card-insurer"));
    payor.setIdentifier(insurerGln);
    payor.setDisplay(insurerName);
    card.coverage.setPayor(payor);
    return card;
}

TEST(InsuranceCardBundle, WritesTheCollectionFixture)
{
    const CardResources card = cardResources();
    domain::Bundle bundle;
    bundle.setType(domain::Bundle::Collection);
    bundle.setEntry({entryWith(card.patient), entryWith(card.insurer), entryWith(card.coverage)});

    const QJsonObject fixture = testjson::fixture(QStringLiteral("insurance-card-bundle.json"));
    EXPECT_EQ(FhirToJson(bundle).toJson(kFull), fixture);
}

TEST(InsuranceCardBundle, EntriesReadBackEqual)
{
    const CardResources card = cardResources();
    const QJsonArray entries = testjson::fixture(QStringLiteral("insurance-card-bundle.json")).value("entry").toArray();
    ASSERT_EQ(entries.size(), 3);
    const QJsonObject patientJson = entries.at(0).toObject().value("resource").toObject();
    const QJsonObject insurerJson = entries.at(1).toObject().value("resource").toObject();
    const QJsonObject coverageJson = entries.at(2).toObject().value("resource").toObject();

    domain::Patient patient;
    PatientFromJson(patient, patientJson).parse();
    EXPECT_EQ(patient.identifier(), card.patient.identifier());
    EXPECT_EQ(patient.identifier().at(1).period().end(), card.patient.identifier().at(1).period().end());
    EXPECT_EQ(patient.name().first().family(), "Muster");
    EXPECT_EQ(patient.name().first().given(), card.patient.name().first().given());
    EXPECT_EQ(patient.gender(), "female");
    EXPECT_EQ(patient.birthDate(), QDate(1980, 4, 12));
    EXPECT_EQ(patient.address().first().city(), "Zürich");
    EXPECT_EQ(PatientToJson(patient).toJson(kFull), PatientToJson(card.patient).toJson(kFull));

    domain::Organization insurer;
    OrganizationFromJson(insurer, insurerJson).parse();
    EXPECT_EQ(insurer.name(), card.insurer.name());
    EXPECT_EQ(insurer.identifier(), card.insurer.identifier());
    EXPECT_TRUE(insurer.isActive());
    EXPECT_EQ(OrganizationToJson(insurer).toJson(), OrganizationToJson(card.insurer).toJson());

    domain::Coverage coverage;
    CoverageFromJson(coverage, coverageJson).parse();
    EXPECT_EQ(coverage.status(), domain::Coverage::Active);
    EXPECT_EQ(coverage.beneficiary().identifier(), card.coverage.beneficiary().identifier());
    EXPECT_EQ(domain::util::findVekaNr({coverage.beneficiary().identifier()}), domain::util::findVekaNr(patient.identifier()));
    EXPECT_EQ(coverage.payor().identifier(), insurer.identifier().first());
    EXPECT_EQ(coverage.type().coding().code(), "PUBLICPOL");
    EXPECT_EQ(CoverageToJson(coverage).toJson(), CoverageToJson(card.coverage).toJson());
}

} // namespace
