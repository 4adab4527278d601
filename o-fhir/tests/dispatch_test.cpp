// Writing any resource by its type, and resources embedded in holders.
#include "jsontestutil.h"

#include "fhir/stu3/bundle.h"
#include "fhir/stu3/consent.h"
#include "fhir/stu3/coverage.h"
#include "fhir/stu3/documentreference.h"
#include "fhir/stu3/group.h"
#include "fhir/stu3/immunizationrecommendation.h"
#include "fhir/stu3/metatypes.h"
#include "fhir/stu3/organization.h"
#include "fhir/stu3/parameters.h"
#include "fhir/stu3/patient.h"
#include "fhir/stu3/practitioner.h"
#include "fhir/stu3/questionnaire.h"
#include "fhir/stu3/questionnaireresponse.h"
#include "fhir/stu3/serialization/fhirtojson.h"
#include "fhir/stu3/serialization/grouptojson.h"
#include "fhir/stu3/serialization/patientfromjson.h"
#include "fhir/stu3/serialization/patienttojson.h"
#include "fhir/stu3/serialization/practitionerfromjson.h"
#include "fhir/stu3/serialization/practitionertojson.h"
#include "fhir/stu3/serialization/questionnairefromjson.h"
#include "fhir/stu3/serialization/questionnairetojson.h"

#include <testsupport/logcapture.h>
#include <testsupport/qtprinters.h>

#include <QVariant>

#include <typeinfo>

using namespace fhir::stu3;
using testsupport::LogCapture;

namespace {

using testjson::kFull;


TEST(FullDispatch, EveryTypeReachesItsWriter)
{
    // The order matters: the index of each entry must be the number of its resourceType(), and the
    // names below run in the same order. A new type needs an entry in both lists and a higher loop
    // limit.
    const std::unique_ptr<domain::Resource> resources[] = {
        std::make_unique<domain::Bundle>(), std::make_unique<domain::Consent>(), std::make_unique<domain::Coverage>(),
        std::make_unique<domain::DocumentReference>(), std::make_unique<domain::Group>(),
        std::make_unique<domain::ImmunizationRecommendation>(), std::make_unique<domain::Organization>(),
        std::make_unique<domain::Parameters>(), std::make_unique<domain::Patient>(), std::make_unique<domain::Practitioner>(),
        std::make_unique<domain::Questionnaire>(), std::make_unique<domain::QuestionnaireResponse>(),
    };
    const char *names[] = {"Bundle", "Consent", "Coverage", "DocumentReference", "Group", "ImmunizationRecommendation",
                           "Organization", "Parameters", "Patient", "Practitioner", "Questionnaire", "QuestionnaireResponse"};
    // Capturing starts before the first clone, so the check after the loop covers the clones of
    // the twelve types.
    LogCapture log;
    for (int type = 0; type < 12; ++type) {
        const domain::Resource &resource = *resources[type];
        EXPECT_EQ(resource.resourceType(), type);
        EXPECT_EQ(FhirToJson(resource).toJson(kFull).value("resourceType").toString(), names[type]);
        // Every clone is complete and writes the same.
        std::unique_ptr<domain::Resource> clone(resource.clone());
        // typeid on a dereferenced pointer gives the real class of the object. A clone that copied
        // only the Resource part would differ here, even if its common fields were right.
        EXPECT_EQ(typeid(*clone), typeid(resource)) << names[type];
        EXPECT_EQ(FhirToJson(*clone).toJson(kFull), FhirToJson(resource).toJson(kFull)) << names[type];
    }
    EXPECT_FALSE(log.contains("Only Resource is copied.")) << log.dump().toStdString();
}

TEST(FullDispatch, ContainedReadingFollowsTheEmbeddedTable)
{
    // Ten entries go in and five come out: Coverage, Consent, ImmunizationRecommendation,
    // Practitioner and Questionnaire, in that order. Those left out stand between them, which
    // shows that they leave no gap. The source has no resourceType of its own, so the same object
    // serves both holders.
    const QJsonObject source = testjson::object(R"({"contained": [
        {"resourceType": "Coverage", "id": "cov"},
        {"resourceType": "Bundle"},
        {"resourceType": "Group"},
        {"resourceType": "Consent", "status": "active"},
        {"resourceType": "ImmunizationRecommendation"},
        {"resourceType": "Practitioner", "contained": [{"resourceType": "Organization"}]},
        {"resourceType": "Questionnaire", "title": "Q"},
        {"resourceType": "DocumentReference"},
        {"resourceType": "Parameters"},
        {"resourceType": "QuestionnaireResponse"}]})");
    for (int holder = 0; holder < 2; ++holder) {
        LogCapture log;
        QVector<domain::Resource *> contained;
        // Both holders are declared outside the branches so that they outlive the pointers taken
        // from them and the resources can still be looked at below.
        domain::Patient patient;
        domain::Practitioner practitioner;
        if (holder == 0) {
            PatientFromJson(patient, source).parse();
            contained = patient.contained();
        } else {
            PractitionerFromJson(practitioner, source).parse();
            contained = practitioner.contained();
        }
        // Five entries are left out, yet the message must appear just once for the whole read. The
        // capture is new for each holder, so the counts do not add up.
        EXPECT_EQ(log.count("Unimplemented code."), 1);
        // The indexes and casts that follow depend on this size, so the test stops here if it is
        // wrong.
        ASSERT_EQ(contained.size(), 5);
        EXPECT_EQ(contained.at(0)->id(), "cov");
        // static_cast does not check the class; it is right only because Consent is the second
        // entry that is kept.
        EXPECT_EQ(static_cast<domain::Consent *>(contained.at(1))->status(), domain::Consent::Active);
        EXPECT_EQ(contained.at(2)->resourceType(), domain::Resource::ImmunizationRecommendation);
        // The Organization inside the Practitioner is read too, so contained resources are
        // followed below the first level.
        EXPECT_EQ(static_cast<domain::Practitioner *>(contained.at(3))->contained().size(), 1);
        EXPECT_EQ(static_cast<domain::Questionnaire *>(contained.at(4))->title(), "Q");
    }
}

TEST(FullDispatch, NestedContainedPatientsRoundTrip)
{
    // The inner patient is inactive because a default patient is active: only false proves that
    // the value was read at that depth. The flags and types are spelled out so that the full
    // output can equal the source.
    const QJsonObject source = testjson::object(R"({"resourceType": "Practitioner", "active": true, "contained": [
        {"resourceType": "Patient", "id": "outer", "active": true, "contained": [
          {"resourceType": "Patient", "id": "inner", "active": false, "contained": [
            {"resourceType": "Consent", "status": "draft"}]}]}]})");
    domain::Practitioner practitioner;
    PractitionerFromJson(practitioner, source).parse();
    EXPECT_EQ(PractitionerToJson(practitioner).toJson(kFull), source);
    const domain::Practitioner copy = practitioner;
    // Overwriting the original drops its contained resources. The copy must still write
    // everything, down to the Consent on the lowest level, so it needs resources of its own.
    practitioner = domain::Practitioner();
    EXPECT_EQ(PractitionerToJson(copy).toJson(kFull), source);
}

TEST(FullDispatch, HoldersOfCopiedBundlesAndResponsesWrite)
{
    domain::Bundle bundle;
    bundle.setType(domain::Bundle::Searchset);
    domain::QuestionnaireResponse response;
    response.addItem().setValue(3);
    domain::Group group;
    // Bundle and QuestionnaireResponse are left out when contained resources are read, but a
    // holder must still write them when they were added in code.
    group.addContained(bundle);
    group.addContained(response);
    domain::Parameters::Parameter parameter;
    parameter.setResource(response);
    domain::Parameters parameters;
    parameters.setParameter({parameter});
    const QJsonObject written = GroupToJson(group).toJson(kFull);
    EXPECT_EQ(written.value("contained").toArray().at(0).toObject().value("type").toString(), "searchset");
    EXPECT_EQ(written.value("contained").toArray().at(1).toObject().value("item").toArray().size(), 1);
    // The parameter goes through the dispatch by type, while the group above uses its writer
    // directly; both ways must reach the writer of the embedded resource.
    EXPECT_EQ(FhirToJson(parameters).toJson(kFull).value("parameter").toArray().first().toObject()
                  .value("resource").toObject().value("resourceType").toString(), "QuestionnaireResponse");
}

TEST(FullDispatch, MetaTypesCarryResourcesAndLists)
{
    // Putting a value into a QVariant and taking it out again copies it both ways, so these checks
    // need the types to be declared to Qt and their copies to be complete.
    EXPECT_EQ(QVariant::fromValue(QList<domain::ImmunizationRecommendation>{domain::ImmunizationRecommendation()})
                  .value<QList<domain::ImmunizationRecommendation>>().size(), 1);
    EXPECT_EQ(QVariant::fromValue(QVector<domain::Consent>{domain::Consent(), domain::Consent()}).value<QVector<domain::Consent>>().size(), 2);
    domain::Group group;
    group.addContained(domain::Practitioner());
    EXPECT_EQ(QVariant::fromValue(group).value<domain::Group>().quantity(), 1u);
    EXPECT_TRUE(QVariant::fromValue(domain::Practitioner()).value<domain::Practitioner>().isActive());
    // The registered name has no fhir::stu3 in front. Lookups by text must use this spelling, as
    // the list of names below does.
    EXPECT_STREQ(QMetaType::typeName(qMetaTypeId<domain::ImmunizationRecommendation>()), "domain::ImmunizationRecommendation");

    // Registered, the types are found by name, as queued signals need.
    domain::registerMetaTypes();
    // The second call is deliberate: registering again must leave the types usable by name.
    domain::registerMetaTypes();
    for (const char *name : {"domain::Consent", "domain::Coverage", "domain::Group", "domain::ImmunizationRecommendation", "domain::OperationOutcome",
                             "domain::Organization", "domain::Patient", "domain::Practitioner", "domain::Resource*",
                             "QList<domain::ImmunizationRecommendation>", "QVector<domain::Patient>"}) {
        EXPECT_NE(QMetaType::type(name), int(QMetaType::UnknownType)) << name;
    }
    // With a null pointer QVariant default-constructs the type it is given by number. The patient
    // is then active, as a default patient is, which shows that the name led to a working
    // constructor.
    const QVariant byName(QMetaType::type("domain::Patient"), nullptr);
    EXPECT_TRUE(byName.value<domain::Patient>().isActive());
}

} // namespace

namespace {

// As deep as Qt's JSON parser lets a document nest.
TEST(FullDispatch, DeeplyNestedInputIsReadAndWritten)
{
    // Each level opens an object and an array, so the patients nest 500 * 2 + 1 = 1001 deep. The
    // questionnaire adds its own object and "item" array and comes to 1003. Raising the number
    // could make the parser refuse the text.
    const int levels = 500;
    QByteArray patients;
    QByteArray items;
    for (int i = 0; i < levels; ++i) {
        patients += R"({"resourceType": "Patient", "active": true, "contained": [)";
        items += R"({"linkId": "x", "type": "group", "required": false, "item": [)";
    }
    patients += R"({"resourceType": "Patient", "active": true})";
    items += R"({"linkId": "x", "type": "group", "required": false})";
    for (int i = 0; i < levels; ++i) {
        patients += "]}";
        items += "]}";
    }

    const QJsonObject patientSource = QJsonDocument::fromJson(patients).object();
    // A text that the parser refuses gives an empty object. Stopping here shows that the input was
    // at fault and not the reader or the writer.
    ASSERT_FALSE(patientSource.isEmpty());
    domain::Patient patient;
    PatientFromJson(patient, patientSource).parse();
    // The copy makes the whole chain be duplicated, and later destroyed twice, so copying and
    // destruction must cope with this depth as well as reading and writing.
    const domain::Patient copy = patient;
    EXPECT_EQ(PatientToJson(copy).toJson(kFull), patientSource);

    const QJsonObject questionnaireSource = QJsonDocument::fromJson(
        R"({"resourceType": "Questionnaire", "item": [)" + items + "]}").object();
    ASSERT_FALSE(questionnaireSource.isEmpty());
    domain::Questionnaire questionnaire;
    QuestionnaireFromJson(questionnaire, questionnaireSource).parse();
    // The other tests here write with kFull; this one shows that SummaryOnly must also give the
    // nested items in full, down to the last level.
    EXPECT_EQ(QuestionnaireToJson(questionnaire).toJson(FhirSerializer::SummaryOnly), questionnaireSource);
}

} // namespace
