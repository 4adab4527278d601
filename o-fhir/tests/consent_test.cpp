#include "jsontestutil.h"

#include "fhir/stu3/consent.h"
#include "fhir/stu3/patient.h"
#include "fhir/stu3/serialization/consentfromjson.h"
#include "fhir/stu3/serialization/consenttojson.h"
#include "fhir/stu3/serialization/patienttojson.h"
#include "fhir/stu3/util/identifier.h"

#include <testsupport/qtprinters.h>

using namespace fhir::stu3;

namespace {

template <typename T>
void read(T &target, const char *json)
{
    const QJsonObject source = testjson::object(json);
    ConsentFromJson(target, source).parse();
}

// The consent the store builds for a dossier request: no status set.
domain::Consent dossierConsent()
{
    domain::Consent consent;
    domain::Reference patient;
    patient.setIdentifier(domain::util::createVekaNrIdentifier(QStringLiteral("80756012340000012345")));
    consent.setPatient(patient);
    domain::Consent::Actor actor;
    domain::Reference organization;
    organization.setIdentifier(domain::Identifier(QStringLiteral("urn:example:org"), QStringLiteral("org-7")));
    actor.setReference(organization);
    consent.setActor(actor);
    domain::Coding purpose;
    purpose.setCode(QStringLiteral("TREAT"));
    consent.setPurpose({purpose});
    domain::CodableConcept action;
    action.setText(QStringLiteral("access"));
    consent.setAction({action});
    return consent;
}

TEST(Consent, DefaultAndDossierForms)
{
    EXPECT_EQ(ConsentToJson(domain::Consent()).toJson(),
              testjson::object(R"({"resourceType": "Consent", "status": "entered-in-error"})"));

    domain::Patient patient;
    patient.addContained(dossierConsent());
    EXPECT_EQ(PatientToJson(patient).toJson(FhirSerializer::Full).value("contained").toArray().first().toObject(),
              testjson::object(R"({"resourceType": "Consent", "status": "entered-in-error",
                  "patient": {"identifier": {"system": "urn:oid:2.16.756.5.30.1.123.100.1.1.1", "value": "80756012340000012345"}},
                  "actor": {"reference": {"identifier": {"system": "urn:example:org", "value": "org-7"}}},
                  "action": [{"text": "access"}], "purpose": [{"code": "TREAT"}]})"));
}

TEST(Consent, RoundTrip)
{
    domain::Consent consent = dossierConsent();
    consent.setId(QStringLiteral("c1"));
    consent.setStatus(domain::Consent::Active);
    consent.setIdentifier({domain::Identifier(QStringLiteral("urn:x"), QStringLiteral("1"))});
    domain::CodableConcept category;
    category.setText(QStringLiteral("vaccination"));
    consent.setCategory({category, domain::CodableConcept()});
    consent.setDateTime(QDateTime(QDate(2024, 5, 1), QTime(12, 0), Qt::UTC));
    domain::Reference party;
    party.setDisplay(QStringLiteral("Anna Muster"));
    consent.setConsentingParty({party});
    domain::Reference organization;
    organization.setReference(QStringLiteral("Organization/1"));
    consent.setOrganization(organization);
    domain::Period period;
    period.setStart(QDateTime(QDate(2024, 5, 1), QTime(0, 0), Qt::UTC));
    consent.setPeriod(period);

    const QJsonObject written = ConsentToJson(consent).toJson();
    EXPECT_EQ(written.value("category").toArray().size(), 2) << "empty elements stay in the arrays";
    domain::Consent back;
    ConsentFromJson(back, written).parse();
    EXPECT_EQ(ConsentToJson(back).toJson(), written);
    EXPECT_EQ(back.status(), domain::Consent::Active);
    EXPECT_EQ(back.actor().reference().identifier(), consent.actor().reference().identifier());
}

TEST(Consent, StatusCodes)
{
    const struct {
        const char *json;
        domain::Consent::ConsentState expected;
    } cases[] = {
        {R"({"status": "draft"})", domain::Consent::Draft},
        {R"({"status": "rejected"})", domain::Consent::Rejected},
        {R"({"status": "Active"})", domain::Consent::EnteredInError},
        {R"({"status": "whatever"})", domain::Consent::EnteredInError},
        {R"({"status": ""})", domain::Consent::Inactive},
        {R"({"status": 2})", domain::Consent::Inactive},
    };
    for (const auto &c : cases) {
        domain::Consent consent;
        consent.setStatus(domain::Consent::Inactive);
        read(consent, c.json);
        EXPECT_EQ(consent.status(), c.expected) << c.json;
    }
    domain::Consent outside;
    outside.setStatus(static_cast<domain::Consent::ConsentState>(6));
    EXPECT_EQ(ConsentToJson(outside).toJson().value("status").toString(), "");
}

TEST(Consent, ReaderRules)
{
    domain::Consent consent = dossierConsent();
    consent.setId(QStringLiteral("kept"));
    read(consent, "{}");
    EXPECT_EQ(consent.id(), "kept") << "an empty object changes nothing";

    // An array actor is ignored; an object actor replaces the whole actor.
    read(consent, R"({"actor": [{"role": {"text": "x"}}]})");
    EXPECT_EQ(consent.actor().reference().identifier().value(), "org-7");
    read(consent, R"({"actor": {"role": {"text": "custodian"}}})");
    EXPECT_EQ(consent.actor().role().text(), "custodian");
    EXPECT_TRUE(consent.actor().reference().identifier().value().isEmpty());
    read(consent, R"({"actor": {"other": 1}})");
    EXPECT_TRUE(consent.actor().role().isEmpty());

    // Identifiers and parties are always replaced; category, action and purpose only by something.
    consent = dossierConsent();
    consent.setIdentifier({domain::Identifier(QStringLiteral("urn:x"), QStringLiteral("1"))});
    consent.setConsentingParty({domain::Reference()});
    read(consent, R"({"category": [3, {"text": "b"}], "dateTime": "yesterday"})");
    EXPECT_TRUE(consent.identifier().isEmpty());
    EXPECT_TRUE(consent.consentingParty().isEmpty());
    ASSERT_EQ(consent.category().size(), 2);
    EXPECT_TRUE(consent.category().first().isEmpty());
    EXPECT_EQ(consent.action().size(), 1);
    EXPECT_EQ(consent.purpose().size(), 1);
    EXPECT_TRUE(consent.dateTime().isNull());
    EXPECT_FALSE(ConsentToJson(consent).toJson().contains("dateTime"));
    EXPECT_FALSE(ConsentToJson(domain::Consent()).toJson().contains("actor"));
}

TEST(Consent, CopiesKeepTheType)
{
    domain::Consent consent = dossierConsent();
    domain::Consent other;
    other.setResourceType(domain::Resource::Unknown);
    other = consent;
    EXPECT_EQ(other.resourceType(), domain::Resource::Consent);
    std::unique_ptr<domain::Resource> clone(consent.clone());
    EXPECT_EQ(ConsentToJson(*dynamic_cast<domain::Consent *>(clone.get())).toJson(), ConsentToJson(consent).toJson());
}

} // namespace
