// Resource base, cloning and ownership of held resources, dispatch by type.
#include "jsontestutil.h"

#include "fhir/stu3/bundle.h"
#include "fhir/stu3/coverage.h"
#include "fhir/stu3/organization.h"
#include "fhir/stu3/patient.h"
#include "fhir/stu3/serialization/fhirtojson.h"
#include "fhir/stu3/serialization/metatojson.h"
#include "fhir/stu3/serialization/patientfromjson.h"
#include "fhir/stu3/serialization/patienttojson.h"
#include "fhir/stu3/serialization/resourcefromjson.h"
#include "fhir/stu3/serialization/resourcetojson.h"

#include <testsupport/logcapture.h>
#include <testsupport/qtprinters.h>

#include <QVariant>

#include <typeinfo>

using namespace fhir::stu3;
using testsupport::LogCapture;

namespace {

using testjson::kFull;

const char kResourceCategory[] = "ch.orlaxe.vumo-service.fhir.stu3.resource";
const char kCloneWarning[] = "Only Resource is copied. Maybe you want to override clone in your derived class.";

TEST(Resource, DefaultsAndTypeOfEveryConcreteClass)
{
    const domain::Resource resource;
    EXPECT_EQ(resource.resourceType(), domain::Resource::Unknown);
    EXPECT_TRUE(resource.id().isEmpty());
    EXPECT_TRUE(resource.implicitRules().isEmpty());
    EXPECT_TRUE(resource.language().isEmpty());
    EXPECT_EQ(MetaToJson(resource.meta()).toJson(), QJsonObject());

    EXPECT_EQ(domain::Bundle().resourceType(), 0);
    EXPECT_EQ(domain::Coverage().resourceType(), 2);
    EXPECT_EQ(domain::Organization().resourceType(), 6);
    EXPECT_EQ(domain::Patient().resourceType(), 8);
}

TEST(Resource, CardResourcesTravelInVariants)
{
    domain::Patient patient;
    patient.setId(QStringLiteral("p"));
    patient.addContained(domain::Organization());
    const QVariant single = QVariant::fromValue(patient);
    EXPECT_EQ(single.value<domain::Patient>().contained().size(), 1);
    const QVariant list = QVariant::fromValue(QVector<domain::Coverage>{domain::Coverage(), domain::Coverage()});
    EXPECT_EQ(list.value<QVector<domain::Coverage>>().size(), 2);
    EXPECT_EQ(QVariant::fromValue(QList<domain::Organization>{domain::Organization()}).value<QList<domain::Organization>>().size(), 1);
    domain::Resource *pointer = &patient;
    EXPECT_EQ(QVariant::fromValue(pointer).value<domain::Resource *>(), pointer);
    EXPECT_STREQ(QMetaType::typeName(qMetaTypeId<domain::Patient>()), "domain::Patient");
}

TEST(Resource, SharedKeysWritten)
{
    EXPECT_EQ(ResourceToJson(domain::Resource()).toJson(), testjson::object(R"({"resourceType": "Unknown"})"));

    domain::Resource resource;
    resource.setId(QStringLiteral("r1"));
    resource.setLanguage(QStringLiteral("de-CH"));
    EXPECT_EQ(ResourceToJson(resource).toJson(), testjson::object(R"({"id": "r1", "resourceType": "Unknown", "language": "de-CH"})"));

    // setResourceType changes the number only; the name follows it.
    const struct {
        int type;
        const char *name;
    } names[] = {{0, "Bundle"}, {1, "Consent"}, {2, "Coverage"}, {3, "DocumentReference"}, {4, "Group"},
                 {5, "ImmunizationRecommendation"}, {6, "Organization"}, {7, "Parameters"}, {8, "Patient"},
                 {9, "Practitioner"}, {10, "Questionnaire"}, {11, "QuestionnaireResponse"}, {12, "Unknown"}, {13, ""}};
    for (const auto &n : names) {
        domain::Resource typed;
        typed.setResourceType(static_cast<domain::Resource::Type>(n.type));
        EXPECT_EQ(ResourceToJson(typed).toJson().value("resourceType").toString(), n.name) << n.type;
    }
}

TEST(Resource, SharedKeysReadIntoAnyResource)
{
    domain::Patient patient;
    patient.setId(QStringLiteral("old"));
    patient.setLanguage(QStringLiteral("fr"));
    const QJsonObject source = testjson::object(
        R"({"resourceType": "Organization", "implicitRules": "http://example.org/rules",
            "meta": {"versionId": "2", "tag": [{"code": "card"}]}})");
    ResourceFromJson(patient, source).parse();
    EXPECT_EQ(patient.resourceType(), domain::Resource::Patient) << "the reader never changes the type";
    EXPECT_TRUE(patient.id().isEmpty());
    EXPECT_TRUE(patient.language().isEmpty());
    EXPECT_EQ(patient.implicitRules(), "http://example.org/rules");
    EXPECT_EQ(patient.meta().versionId(), "2");
    ASSERT_EQ(patient.meta().tag().size(), 1);

    patient.setId(QStringLiteral("p"));
    QString id = patient.id();
    id.append(QStringLiteral("-changed"));
    EXPECT_EQ(patient.id(), "p");
}

TEST(Resource, BaseCloneWarnsAndCopiesTheBase)
{
    domain::Resource resource;
    resource.setResourceType(domain::Resource::QuestionnaireResponse);
    resource.setId(QStringLiteral("q"));
    LogCapture log;
    std::unique_ptr<domain::Resource> copy(resource.clone());
    EXPECT_EQ(typeid(*copy), typeid(domain::Resource));
    EXPECT_EQ(copy->resourceType(), domain::Resource::QuestionnaireResponse);
    EXPECT_EQ(copy->id(), "q");
    EXPECT_EQ(log.count(kCloneWarning, kResourceCategory), 1);
}

TEST(Resource, ConcreteClonesAreFullCopies)
{
    domain::Patient patient;
    patient.setId(QStringLiteral("p"));
    patient.setGender(QStringLiteral("female"));
    domain::Coverage coverage;
    coverage.setStatus(domain::Coverage::Draft);
    domain::Organization organization;
    organization.setName(QStringLiteral("Muster Versicherung"));
    domain::Bundle bundle;
    bundle.setType(domain::Bundle::Collection);
    domain::Bundle::Entry entry;
    entry.setResource(patient);
    bundle.setEntry({entry});

    LogCapture log;
    for (const domain::Resource *resource : std::initializer_list<const domain::Resource *>{&patient, &coverage, &organization, &bundle}) {
        std::unique_ptr<domain::Resource> copy(resource->clone());
        EXPECT_EQ(typeid(*copy), typeid(*resource));
        EXPECT_EQ(FhirToJson(*copy).toJson(kFull), FhirToJson(*resource).toJson(kFull));
    }
    EXPECT_EQ(log.count(kCloneWarning), 0) << log.dump().toStdString();
}

TEST(Dispatch, UnknownTypesWriteNothing)
{
    LogCapture log;
    EXPECT_EQ(FhirToJson(domain::Resource()).toJson(kFull), QJsonObject());
    domain::Resource outOfRange;
    outOfRange.setResourceType(static_cast<domain::Resource::Type>(42));
    EXPECT_EQ(FhirToJson(outOfRange).toJson(kFull), QJsonObject());
    EXPECT_EQ(log.count("Cannot convert type Unknown.", "ch.orlaxe.fhir.stu3.serialization.fhirtojson"), 2);

    EXPECT_EQ(FhirToJson(domain::Patient()).toJson(kFull), testjson::object(R"({"resourceType": "Patient", "active": true})"));
}

TEST(Dispatch, ObjectNotOfItsTypesClassThrowsBadCast)
{
    domain::Resource pretender;
    pretender.setResourceType(domain::Resource::Patient);
    EXPECT_THROW(FhirToJson(pretender).toJson(kFull), std::bad_cast);

    domain::Patient holder;
    holder.addContained(pretender);
    EXPECT_THROW(PatientToJson(holder).toJson(kFull), std::bad_cast);
}

// --- Patient ownership of contained resources ------------------------------

domain::Patient patientWithContained()
{
    domain::Patient patient;
    patient.setId(QStringLiteral("p1"));
    domain::Reference organization;
    organization.setReference(QStringLiteral("#org"));
    patient.setManagingOrganization(organization);
    domain::Organization insurer;
    insurer.setId(QStringLiteral("org"));
    patient.addContained(insurer);
    patient.addContained(std::make_unique<domain::Coverage>());
    return patient;
}

TEST(PatientOwnership, CopiesCloneContainedResources)
{
    const domain::Patient source = patientWithContained();
    const domain::Patient copy(source);
    ASSERT_EQ(copy.contained().size(), 2);
    for (int i = 0; i < 2; ++i) {
        EXPECT_NE(copy.contained().at(i), source.contained().at(i));
        EXPECT_EQ(typeid(*copy.contained().at(i)), typeid(*source.contained().at(i)));
    }
    EXPECT_EQ(copy.managingOrganization().reference(), "#org");
    EXPECT_EQ(PatientToJson(copy).toJson(kFull), PatientToJson(source).toJson(kFull));

    domain::Patient assigned;
    assigned.addContained(domain::Patient());
    assigned = source;
    ASSERT_EQ(assigned.contained().size(), 2);
    EXPECT_EQ(assigned.resourceType(), domain::Resource::Patient);
    EXPECT_EQ(PatientToJson(assigned).toJson(kFull), PatientToJson(source).toJson(kFull));
}

TEST(PatientOwnership, CopyOutlivesItsSource)
{
    std::unique_ptr<domain::Patient> source = std::make_unique<domain::Patient>(patientWithContained());
    const QJsonObject expected = PatientToJson(*source).toJson(kFull);
    domain::Patient copy = *source;
    std::unique_ptr<domain::Resource> clone(source->clone());
    source.reset();
    EXPECT_EQ(PatientToJson(copy).toJson(kFull), expected);
    EXPECT_EQ(FhirToJson(*clone).toJson(kFull), expected);
}

TEST(PatientOwnership, SelfAssignmentKeepsContainedResources)
{
    domain::Patient patient = patientWithContained();
    const QJsonObject before = PatientToJson(patient).toJson(kFull);
    domain::Patient &alias = patient;
    patient = alias;
    ASSERT_EQ(patient.contained().size(), 2);
    EXPECT_EQ(PatientToJson(patient).toJson(kFull), before);
}

TEST(PatientOwnership, AssigningFromAContainedPatientIsSafe)
{
    // The source lives inside the target: it must be copied before it is dropped.
    domain::Patient outer;
    domain::Patient inner = patientWithContained();
    outer.addContained(inner);
    const QJsonObject expected = PatientToJson(inner).toJson(kFull);
    outer = *static_cast<domain::Patient *>(outer.contained().first());
    EXPECT_EQ(PatientToJson(outer).toJson(kFull), expected);
}

TEST(PatientOwnership, MovesTakeThePointers)
{
    domain::Patient source = patientWithContained();
    const domain::Resource *first = source.contained().first();
    domain::Patient moved(std::move(source));
    EXPECT_EQ(moved.contained().first(), first);
    EXPECT_TRUE(source.contained().isEmpty());

    domain::Patient target;
    target = std::move(moved);
    EXPECT_EQ(target.contained().first(), first);
    EXPECT_TRUE(moved.contained().isEmpty());

    auto owned = std::make_unique<domain::Organization>();
    domain::Organization *raw = owned.get();
    target.addContained(std::move(owned));
    EXPECT_EQ(owned, nullptr);
    EXPECT_EQ(target.contained().last(), raw);
}

// --- Embedded resources -----------------------------------------------------

TEST(ContainedResources, ReadsSupportedTypesAndSkipsOthers)
{
    domain::Patient patient;
    patient.addContained(domain::Organization());
    const QJsonObject source = testjson::object(R"({"contained": [
        {"resourceType": "Coverage", "id": "cov"},
        {"resourceType": "Bundle", "type": "collection"},
        {"resourceType": "Group"},
        {"resourceType": "patient"},
        {},
        42,
        {"resourceType": "Organization", "name": "Muster Versicherung"}]})");
    LogCapture log;
    PatientFromJson(patient, source).parse();
    EXPECT_EQ(log.count("Unimplemented code."), 1);

    const QVector<domain::Resource *> contained = patient.contained();
    ASSERT_EQ(contained.size(), 3) << "kept the one held before and appended two";
    EXPECT_EQ(contained.at(1)->resourceType(), domain::Resource::Coverage);
    EXPECT_EQ(contained.at(1)->id(), "cov");
    EXPECT_EQ(static_cast<domain::Organization *>(contained.at(2))->name(), "Muster Versicherung");
}

TEST(ContainedResources, NestedPatientsRoundTrip)
{
    const QJsonObject source = testjson::object(R"({
        "resourceType": "Patient", "id": "outer", "active": true,
        "contained": [{"resourceType": "Patient", "id": "inner", "active": false,
                       "contained": [{"resourceType": "Organization", "id": "org", "active": true}]}]})");
    domain::Patient patient;
    PatientFromJson(patient, source).parse();
    ASSERT_EQ(patient.contained().size(), 1);
    const auto *inner = dynamic_cast<const domain::Patient *>(patient.contained().first());
    ASSERT_NE(inner, nullptr);
    ASSERT_EQ(inner->contained().size(), 1);
    EXPECT_EQ(inner->contained().first()->id(), "org");
    EXPECT_EQ(PatientToJson(patient).toJson(kFull), source);
}

TEST(ContainedResources, UnknownContainedTypeIsWrittenAsEmptyObject)
{
    domain::Patient patient;
    patient.addContained(domain::Resource());
    EXPECT_EQ(PatientToJson(patient).toJson(kFull),
              testjson::object(R"({"resourceType": "Patient", "active": true, "contained": [{}]})"));
}

} // namespace
