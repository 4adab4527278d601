// Parameters and operation outcomes.
#include "jsontestutil.h"

#include "fhir/stu3/parameters.h"
#include "fhir/stu3/patient.h"
#include "fhir/stu3/serialization/operationoutcomefromjson.h"
#include "fhir/stu3/serialization/operationoutcometojson.h"
#include "fhir/stu3/serialization/parametersfromjson.h"
#include "fhir/stu3/serialization/parameterstojson.h"

#include <testsupport/logcapture.h>
#include <testsupport/qtprinters.h>

using namespace fhir::stu3;
using testsupport::LogCapture;

namespace {

using testjson::kFull;


TEST(Parameters, ReadsStringsAndResourcesAndDropsTheRest)
{
    domain::Parameters parameters;
    const QJsonObject source = testjson::object(R"({"resourceType": "Parameters", "parameter": [
        {"name": "action", "valueString": "open-browser"},
        {"name": "empty", "valueString": ""},
        {"name": "both", "valueString": "s", "resource": {"resourceType": "Patient"}},
        {"name": "patient", "resource": {"resourceType": "Patient", "gender": "male"}},
        {"name": "bundle", "resource": {"resourceType": "Bundle"}},
        {"name": "group", "resource": {"resourceType": "Group"}},
        {"name": "nameOnly"},
        {"name": "stringResource", "resource": "Patient"},
        {"name": "arrayResource", "resource": []},
        "not an object", 5]})");
    LogCapture log;
    ParametersFromJson(parameters, source).parse();
    EXPECT_EQ(log.count("Unimplemented code."), 1);

    const auto &list = parameters.parameter();
    ASSERT_EQ(list.size(), 6u);
    EXPECT_EQ(list[0].valueString(), "open-browser");
    EXPECT_EQ(list[0].resource().resourceType(), domain::Resource::Unknown);
    EXPECT_EQ(list[2].resource().resourceType(), domain::Resource::Unknown) << "a string value wins";
    const auto *patient = dynamic_cast<const domain::Patient *>(&list[3].resource());
    ASSERT_NE(patient, nullptr);
    EXPECT_EQ(patient->gender(), "male");
    EXPECT_EQ(list[4].resource().resourceType(), domain::Resource::Unknown);
    EXPECT_EQ(list[5].name(), "group");

    EXPECT_EQ(ParametersToJson(parameters).toJson(kFull), testjson::object(R"({"resourceType": "Parameters", "parameter": [
        {"name": "action", "valueString": "open-browser"}, {"name": "empty"}, {"name": "both", "valueString": "s"},
        {"name": "patient", "resource": {"resourceType": "Patient", "active": false, "gender": "male"}},
        {"name": "bundle"}, {"name": "group"}]})"));

    ParametersFromJson(parameters, testjson::object(R"({"parameter": {}})")).parse();
    EXPECT_TRUE(parameters.parameter().empty());
    EXPECT_EQ(ParametersToJson(parameters).toJson(kFull), testjson::object(R"({"resourceType": "Parameters"})"));
}

TEST(Parameters, CopiesOwnTheirResources)
{
    domain::Parameters::Parameter parameter;
    parameter.setName(QString());
    domain::Patient patient;
    patient.setId(QStringLiteral("p"));
    parameter.setResource(patient);
    domain::Parameters::Parameter copy(parameter);
    EXPECT_NE(&copy.resource(), &parameter.resource());
    copy = copy;
    EXPECT_EQ(copy.resource().id(), "p");

    parameter.setResource(std::unique_ptr<domain::Resource>());
    EXPECT_EQ(parameter.resource().resourceType(), domain::Resource::Unknown) << "never without a resource";

    domain::Parameters parameters;
    parameters.setParameter({copy});
    parameters.setParameter(parameters.parameter());
    std::unique_ptr<domain::Resource> clone(parameters.clone());
    const auto &cloned = dynamic_cast<domain::Parameters &>(*clone);
    EXPECT_NE(&cloned.parameter()[0].resource(), &parameters.parameter()[0].resource());
    EXPECT_EQ(ParametersToJson(cloned).toJson(kFull).value("parameter").toArray().first().toObject().value("name"),
              QJsonValue(QString()));
}

// --- Operation outcome ---------------------------------------------------------

TEST(OperationOutcome, TextsSurviveReadAndWrite)
{
    const QJsonObject source = testjson::object(R"({"resourceType": "OperationOutcome", "issue": [
        {"severity": "Error", "code": "unknown", "details": {"text": "Patient not found"},
         "diagnostics": "", "expression": ["Patient.identifier", 3]},
        {"severity": "error", "code": "unknowntype", "expression": "Patient"},
        7]})");
    domain::OperationOutcome outcome;
    domain::OperationOutcomeFromJson(outcome, source).parse();
    ASSERT_EQ(outcome.issues().size(), 3);
    const auto &first = outcome.issues().at(0);
    EXPECT_EQ(first.severity(), domain::OperationOutcome::Issue::UnknownSeverity);
    EXPECT_EQ(first.severityString(), "Error");
    EXPECT_EQ(first.code(), domain::OperationOutcome::Issue::Unknown);
    EXPECT_EQ(first.details().text(), "Patient not found");
    EXPECT_EQ(first.expression(), QStringList({"Patient.identifier", ""}));
    EXPECT_EQ(outcome.issues().at(1).severity(), domain::OperationOutcome::Issue::Error);
    EXPECT_EQ(outcome.issues().at(1).code(), domain::OperationOutcome::Issue::UnknownType);
    EXPECT_TRUE(outcome.issues().at(1).expression().isEmpty());

    EXPECT_EQ(OperationOutcomeToJson(outcome).toJson(), testjson::object(R"({"issue": [
        {"severity": "Error", "code": "unknown", "details": {"text": "Patient not found"},
         "expression": ["Patient.identifier", ""]},
        {"severity": "error", "code": "unknowntype", "details": {}},
        {"severity": "", "code": "", "details": {}}]})"));

    domain::OperationOutcomeFromJson(outcome, testjson::object("{}")).parse();
    EXPECT_EQ(OperationOutcomeToJson(outcome).toJson(), testjson::object(R"({"issue": []})"));
}

TEST(OperationOutcome, EnumSetters)
{
    using Issue = domain::OperationOutcome::Issue;
    Issue issue;
    issue.setSeverity(Issue::Warning);
    issue.setCode(Issue::NotFound);
    EXPECT_EQ(issue.severityString(), "warning");
    EXPECT_EQ(issue.codeString(), "not-found");
    issue.setSeverity(static_cast<Issue::Severity>(0));
    issue.setCode(static_cast<Issue::Type>(9));
    EXPECT_EQ(issue.severityString(), "unknownseverity");
    EXPECT_EQ(issue.codeString(), "unknowntype");
    EXPECT_EQ(Issue::SeverityMap.size(), 4);
    EXPECT_EQ(Issue::TypeMap.size(), 6);
}

} // namespace
