// What each service-status request sends, and the answers only one of them
// reads, from the test plug-in's scripted routes.
#include "statusrequesttest.h"

#include <VumoUILib/buildconstants.h>

#include <fhir/stu3/serialization/patienttojson.h>

#include <QJsonArray>
#include <QJsonDocument>

using statustest::Outcome;
using statustest::run;
using statustest::withReplyText;
using testsupport::ScriptedAnswer;
namespace buildconstants = VumoUILib::buildconstants;

namespace {

class RequestsAndAnswersTest : public requesttest::ServiceTest
{
protected:
    RequestsAndAnswersTest() : ServiceTest(testsupport::ServiceProcess::TestPlugin) {}

    // For a route that the test has called exactly once so far. A different count is reported
    // through EXPECT, since ASSERT cannot be used in a function that returns a value. With no
    // request found, value(0) yields an empty object, so the caller's checks fail instead of
    // reading past the end of the list.
    QJsonObject only(const QString &method, const QString &path)
    {
        const QList<QJsonObject> found = routes.requests(method, path);
        EXPECT_EQ(found.size(), 1) << method.toStdString() << ' ' << path.toStdString();
        return found.value(0);
    }
    // A missing header gives an empty string, which the checks on the plain reads further down
    // rely on.
    static QString contentType(const QJsonObject &request)
    {
        return request.value("headers").toObject().value("content-type").toString();
    }
    static QByteArray body(const QJsonObject &request) { return request.value("body").toString().toUtf8(); }
};

// Reduces a FHIR resource to its [system, value] pairs in document order, so a comparison also
// fails when the identifiers are swapped. A resource without identifiers gives an empty array.
QJsonArray identifiers(const QJsonObject &resource)
{
    QJsonArray pairs;
    for (const QJsonValue &identifier : resource.value("identifier").toArray())
        pairs.append(QJsonArray{identifier["system"], identifier["value"]});
    return pairs;
}

} // namespace

TEST_F(RequestsAndAnswersTest, RecordedRequests)
{
    // The answers are mere placeholders. This test looks at what was sent and ignores the lines
    // that run returns, so an empty object will do even where a request reports it as an error.
    ASSERT_TRUE(routes.script("POST", "/myvaccines/patient/", ScriptedAnswer::json("{}")));
    ASSERT_TRUE(routes.script("POST", "/myvaccines/$authorize", ScriptedAnswer::json("{}")));
    ASSERT_TRUE(routes.script("PUT", "/mediwincb/configuration", ScriptedAnswer::json("{}")));
    ASSERT_TRUE(routes.script("GET", "/mediwincb/configuration", ScriptedAnswer::json("{}")));
    // The empty list of message ids gets a path of its own, so that each of the two POSTs is the
    // single one on its route and can be fetched with only().
    for (const QString path : {"/message", "/empty/message"})
        ASSERT_TRUE(routes.script("POST", path, ScriptedAnswer::json("[]")));
    for (const QString path : {"/vumo/reader/", "/message/event", "/myvaccines/status/"})
        ASSERT_TRUE(routes.script("GET", path, ScriptedAnswer::json("{}")));

    // The caller's patient is gone before the request is sent.
    auto patient = std::make_unique<domain::Patient>();
    domain::Identifier ahv;
    ahv.setSystem("urn:oid:2.16.756.5.32");
    ahv.setValue("7561234567897");
    patient->setIdentifier({ahv});
    // Serialized while the patient still exists. The body is later compared byte for byte, so the
    // full serialization and QJsonDocument's default indented format are both part of the
    // expectation.
    const QByteArray patientJson =
        QJsonDocument(fhir::stu3::PatientToJson(*patient).toJson(fhir::stu3::FhirSerializer::Full)).toJson();
    auto *dossier = new CreateMyvDossier(base(), &manager, *patient, nullptr);
    // A request that kept a reference to the patient and serialized it on sending would read freed
    // memory here, so everything needed has to be taken over in the constructor.
    patient.reset();
    run(dossier);
    QJsonObject request = only("POST", "/myvaccines/patient/");
    EXPECT_EQ(contentType(request), "application/json");
    EXPECT_EQ(body(request), patientJson);

    // The two calls differ in every value, and the second passes a null context. As run returns
    // after the request has ended, the recorded order is the call order: at(0) belongs to ctx1,
    // at(1) to the call without a context.
    run(new RequestMyvAccess(base(), &manager, "ctx1", "M1", "O1", "7601000000000", "80756000000000000001", nullptr));
    run(new RequestMyvAccess(base(), &manager, QString(), "M2", "O2", "7601000000001", "80756000000000000002", nullptr));
    const QList<QJsonObject> access = routes.requests("POST", "/myvaccines/$authorize");
    ASSERT_EQ(access.size(), 2);
    EXPECT_EQ(contentType(access.at(0)), "application/json");
    const QJsonDocument parameters = QJsonDocument::fromJson(body(access.at(0)));
    // Parsing the body and writing it again must give the same bytes, which pins the indented
    // format without spelling out the whole document.
    EXPECT_EQ(body(access.at(0)), parameters.toJson());
    EXPECT_EQ(parameters["resourceType"].toString(), "Parameters");
    const QJsonArray list = parameters["parameter"].toArray();
    ASSERT_EQ(list.size(), 3);
    EXPECT_EQ(list.at(0)["name"].toString(), "patient");
    // The constructor's arguments are spread over two resources: "M1" and the last argument,
    // 80756000000000000001, identify the patient, while 7601000000000 and "O1" identify the
    // practitioner.
    EXPECT_EQ(identifiers(list.at(0)["resource"].toObject()),
              (QJsonArray{QJsonArray{buildconstants::myvPatientSystem(), "M1"},
                          QJsonArray{"urn:oid:2.16.756.5.30.1.123.100.1.1.1", "80756000000000000001"}}));
    EXPECT_EQ(list.at(1)["name"].toString(), "practitioner");
    EXPECT_EQ(list.at(1)["resource"]["resourceType"].toString(), "Practitioner");
    EXPECT_EQ(identifiers(list.at(1)["resource"].toObject()),
              (QJsonArray{QJsonArray{"urn:oid:2.51.1.3", "7601000000000"},
                          QJsonArray{buildconstants::myvOrganizationSystem(), "O1"}}));
    EXPECT_EQ(list.at(2).toObject(), (QJsonObject{{"name", "contextId"}, {"valueString", "ctx1"}}));
    // Without a context yet, only the name.
    EXPECT_EQ(QJsonDocument::fromJson(body(access.at(1)))["parameter"][2].toObject(), (QJsonObject{{"name", "contextId"}}));

    // Both status members stay at their defaults, which the expected document below shows as
    // "mediwincbnotfound" and "notconfigured".
    j4plugin::mediwincb::Configuration configuration;
    configuration.communicationFolder = "/comm";
    configuration.inputFolder = "/comm/in";
    configuration.outputFolder = "/comm/out";
    run(new SetMediWinCBConfiguration(base(), &manager, configuration, nullptr));
    request = only("PUT", "/mediwincb/configuration");
    EXPECT_EQ(contentType(request), "application/json");
    // QJsonObject keeps its keys sorted, so the order written here does not matter for the byte
    // comparison.
    const QJsonObject written{{"softwarestatus", "mediwincbnotfound"},
                              {"communicationstatus", "notconfigured"},
                              {"communicationfolder", "/comm"},
                              {"inputfolder", "/comm/in"},
                              {"outputfolder", "/comm/out"}};
    EXPECT_EQ(body(request), QJsonDocument(written).toJson());

    // The read carries a content type although it has no body.
    run(new GetMediWinCBConfiguration(base(), &manager, nullptr));
    // The same path was already used for the PUT. Requests are looked up by method and path
    // together, so this still finds a single one.
    request = only("GET", "/mediwincb/configuration");
    EXPECT_EQ(contentType(request), "application/json");
    EXPECT_EQ(body(request), "");

    run(new SynchronizeMessages(base(), {{"a", "b"}}, &manager, nullptr));
    // The request appends "/message" to whatever base it is given, so this one arrives at
    // /empty/message.
    run(new SynchronizeMessages(base() + "/empty", {}, &manager, nullptr));
    request = only("POST", "/message");
    EXPECT_EQ(contentType(request), "application/json");
    // The exact text includes the indentation by four spaces and the final newline of Qt's
    // indented JSON.
    EXPECT_EQ(body(request), "[\n    \"a\",\n    \"b\"\n]\n");
    // With no ids the request is still sent, and carries an empty array rather than an empty body.
    EXPECT_EQ(QJsonDocument::fromJson(body(only("POST", "/empty/message"))), QJsonDocument(QJsonArray()));

    run(new GetReaderStatus(base(), &manager, nullptr));
    run(new PollMessageEvent(base(), &manager, nullptr));
    run(new GetMyvStatus(base(), &manager, nullptr));
    // Unlike the configuration read above, these three send no content type.
    for (const QString path : {"/vumo/reader/", "/message/event", "/myvaccines/status/"}) {
        request = only("GET", path);
        EXPECT_EQ(contentType(request), "") << path.toStdString();
        EXPECT_EQ(body(request), "") << path.toStdString();
    }
}

TEST_F(RequestsAndAnswersTest, AccessIsConfirmedOnlyByAnAuthorizedStatus)
{
    const auto parameters = [](const QByteArray &list) {
        return ScriptedAnswer::json(R"({"resourceType": "Parameters", "parameter": )" + list + "}");
    };
    // One body carries both a plain "error" text and an issue with a details text, so the expected
    // lines show which of them ends up in the message and which in the operation outcome.
    const QByteArray outcomeBody = R"({"resourceType": "OperationOutcome", "error": "Refused by the service.",
        "issue": [{"severity": "error", "code": "forbidden", "details": {"text": "No consent."}}]})";
    // The same body under two statuses: 403 replaces the message with the fixed text for forbidden
    // access, 502 lets the body's "error" through. The issue's text is kept in both.
    ScriptedAnswer forbidden = ScriptedAnswer::json(outcomeBody, 403);
    ScriptedAnswer badGateway = ScriptedAnswer::json(outcomeBody, 502);

    // Each error as code, message and the issues' details texts.
    struct Case
    {
        ScriptedAnswer answer;
        QStringList lines;
        QStringList errors;
    };
    const QString unconfirmed = "error Response unexpectedly did not contain a confirmation.";
    // The first list holds a pending status, then "authorized" under another name, then the entry
    // that counts, so the search must go on past the first status. Name and value are both
    // case-sensitive. A 200 without confirmation still reports "done" and then an error with code
    // 500, which is not the HTTP status. An unexpected 202 gives one error, while 403 and 502 give
    // two: the general one without issues, then the one read from the body.
    const QList<Case> cases{
        {parameters(R"([{"name": "status", "valueString": "pending"}, {"name": "other", "valueString": "authorized"},
                        {"name": "status", "valueString": "authorized"}])"),
         {"done", "success"},
         {}},
        {parameters(R"([{"name": "status", "valueString": "Authorized"}])"), {"done", unconfirmed},
         {"500 Response unexpectedly did not contain a confirmation. []"}},
        {parameters(R"([{"name": "Status", "valueString": "authorized"}])"), {"done", unconfirmed},
         {"500 Response unexpectedly did not contain a confirmation. []"}},
        {ScriptedAnswer::json("{}"), {"done", unconfirmed},
         {"500 Response unexpectedly did not contain a confirmation. []"}},
        {ScriptedAnswer::json("{}", 202), {"error Unexpected response 202."}, {"202 Unexpected response 202. []"}},
        {forbidden, {"error REPLY", "error Access to server forbidden"},
         {"403 REPLY []", "403 Access to server forbidden [No consent.]"}},
        {badGateway, {"error REPLY", "error Refused by the service."},
         {"502 REPLY []", "502 Refused by the service. [No consent.]"}},
    };
    for (const Case &testCase : cases) {
        SCOPED_TRACE(testCase.answer.body.toStdString() + " " + std::to_string(testCase.answer.status));
        ASSERT_TRUE(routes.script("POST", "/myvaccines/$authorize", testCase.answer));
        // The outcome is followed by hand instead of through run, because the test also needs the
        // collected accessErrors and not just the lines.
        Outcome outcome;
        auto *request = new RequestMyvAccess(base(), &manager, "ctx", "M", "O", "G", "C", nullptr);
        outcome.follow(request);
        request->send();
        ASSERT_TRUE(outcome.waitForEnd());
        QStringList lines = withReplyText(outcome.lines);
        // Whatever follows "done " is cut off, so the table can expect a bare "done" for each
        // answer.
        for (QString &line : lines) {
            if (line.startsWith("done "))
                line = "done";
        }
        EXPECT_EQ(lines, testCase.lines);
        QStringList errors;
        for (const RequestMyvAccess::Error &error : outcome.accessErrors) {
            QStringList issues;
            for (const domain::OperationOutcome::Issue &issue : error.operationOutcome.issues())
                issues << issue.details().text();
            // withReplyText is given whole lines as the outcome records them, so the "error "
            // prefix is put on for the call and its six characters are taken off again.
            const QString message = withReplyText({"error " + error.message}).first().mid(6);
            // The code is filled in first, then message and issues in a single two-argument call,
            // so a percent sign in the message cannot be taken for a placeholder. A result reads
            // "403 Access to server forbidden [No consent.]".
            errors << QStringLiteral("%1 %2 [%3]").arg(error.httpCode).arg(message, issues.join(','));
        }
        EXPECT_EQ(errors, testCase.errors);
    }

    // No answer at all: code 0, twice.
    Outcome refused;
    const testsupport::ReservedPort closed;
    auto *request = new RequestMyvAccess(QStringLiteral("https://localhost:%1").arg(closed.port()),
                                         &manager, "ctx", "M", "O", "G", "C", nullptr);
    refused.follow(request);
    request->send();
    ASSERT_TRUE(refused.waitForEnd());
    // Without this check the loop below would pass on an empty list.
    ASSERT_EQ(refused.accessErrors.size(), 2);
    for (const RequestMyvAccess::Error &error : refused.accessErrors) {
        EXPECT_EQ(error.httpCode, 0);
        EXPECT_TRUE(error.operationOutcome.issues().isEmpty());
    }
}

TEST_F(RequestsAndAnswersTest, DossierErrorsFromTheServiceBody)
{
    // Code 6 selects the text that names the service, but just as a JSON number: as the string "6"
    // it is passed over and the body's "message" is shown. An "error" member is not read on this
    // route, so the code 7 answer falls back to the reply's own text, as does an empty body. A 403
    // takes precedence even over code 6.
    const QList<QPair<ScriptedAnswer, QString>> cases{
        {ScriptedAnswer::json(R"({"code": 6, "message": "exists"})", 409),
         "error Patient already exists on " + buildconstants::myvServiceDisplayName() + "."},
        {ScriptedAnswer::json(R"({"code": "6", "message": "exists"})", 409), "error exists"},
        {ScriptedAnswer::json(R"({"code": 7, "error": "not read"})", 400), "error REPLY"},
        {ScriptedAnswer::json("", 400), "error REPLY"},
        {ScriptedAnswer::json(R"({"code": 6})", 403), "error Access to server forbidden"},
    };
    for (const auto &testCase : cases) {
        SCOPED_TRACE(testCase.first.body.toStdString());
        ASSERT_TRUE(routes.script("POST", "/myvaccines/patient/", testCase.first));
        EXPECT_EQ(withReplyText(run(new CreateMyvDossier(base(), &manager, domain::Patient(), nullptr))),
                  QStringList{testCase.second});
    }
}

TEST_F(RequestsAndAnswersTest, StatusDocuments)
{
    const QString unreadable = "error Could not parse status from content.";
    // "pending" reads as plugin 2 and "nosettings" as 0; "start" reads as task 1 and "error" as 2.
    // An extra member is ignored, and a date that does not parse gives an invalid start without
    // failing the document. The rest is rejected as a whole: a plugin value in the wrong case,
    // "synchronizing" missing or given as a string, "checksettings" that is no object or lacks its
    // status, and a top-level array.
    const QList<QPair<QByteArray, QString>> cases{
        {R"({"plugin": "pending", "checksettings": {"status": "start", "startdatetime": "2020-03-01T10:15:30"},
             "synchronizing": true, "more": 1})",
         "success plugin=2 task=1 start=2020-03-01T10:15:30 synchronizing=true"},
        {R"({"plugin": "nosettings", "checksettings": {"status": "error", "startdatetime": "yesterday"},
             "synchronizing": false})",
         "success plugin=0 task=2 start=invalid synchronizing=false"},
        {R"({"plugin": "Ready", "checksettings": {"status": "finished", "startdatetime": ""}, "synchronizing": false})",
         unreadable},
        {R"({"plugin": "ready", "checksettings": {"status": "finished", "startdatetime": ""}})", unreadable},
        {R"({"plugin": "ready", "checksettings": {"status": "finished", "startdatetime": ""}, "synchronizing": "true"})",
         unreadable},
        {R"({"plugin": "ready", "checksettings": "finished", "synchronizing": false})", unreadable},
        {R"({"plugin": "ready", "checksettings": {"startdatetime": ""}, "synchronizing": false})", unreadable},
        {"[]", unreadable},
    };
    for (const auto &testCase : cases) {
        SCOPED_TRACE(testCase.first.toStdString());
        ASSERT_TRUE(routes.script("GET", "/myvaccines/status/", ScriptedAnswer::json(testCase.first)));
        EXPECT_EQ(run(new GetMyvStatus(base(), &manager, nullptr)), QStringList{testCase.second});
    }
}

TEST_F(RequestsAndAnswersTest, MediWinCBConfigurations)
{
    const QString malformed = "error Unexpected malformed response from service. Response is not of correct format.";
    // Unknown status words such as "installed" are accepted here and read as 0, unlike in the
    // vaccination-record status. What makes an answer malformed is a missing member, a member that
    // is no string, or a body that is no JSON object. In the raw string the doubled backslash is
    // JSON's escape, so the folder comes out with a single one.
    const QList<QPair<QByteArray, QString>> cases{
        {R"({"softwarestatus": "mediwincbfound", "communicationstatus": "communicationfoldernotreadablewritable",
             "communicationfolder": "C:\\MediWin", "inputfolder": "in", "outputfolder": "out", "extra": 1})",
         R"(done software=1 communication=2 folders=C:\MediWin|in|out)"},
        {R"({"softwarestatus": "installed", "communicationstatus": "unknown", "communicationfolder": "",
             "inputfolder": "", "outputfolder": ""})",
         "done software=0 communication=0 folders=||"},
        {R"({"softwarestatus": "mediwincbfound", "communicationstatus": "notconfigured", "communicationfolder": "",
             "inputfolder": ""})",
         malformed},
        {R"({"softwarestatus": 1, "communicationstatus": "notconfigured", "communicationfolder": "",
             "inputfolder": "", "outputfolder": ""})",
         malformed},
        {"", malformed},
        {"[{}]", malformed},
    };
    for (const auto &testCase : cases) {
        SCOPED_TRACE(testCase.first.toStdString());
        // Read and write get the same answer and must report the same line, so each case is
        // checked for both requests.
        ASSERT_TRUE(routes.script("GET", "/mediwincb/configuration", ScriptedAnswer::json(testCase.first)));
        ASSERT_TRUE(routes.script("PUT", "/mediwincb/configuration", ScriptedAnswer::json(testCase.first)));
        EXPECT_EQ(run(new GetMediWinCBConfiguration(base(), &manager, nullptr)), QStringList{testCase.second});
        // The write reports the answered configuration, not the one it sent.
        j4plugin::mediwincb::Configuration sent;
        // Values that appear in none of the expected lines: a write that echoed its own
        // configuration would fail each case.
        sent.communicationStatus = j4plugin::mediwincb::Configuration::CommunicationFilesInstalled;
        sent.communicationFolder = "/sent";
        EXPECT_EQ(run(new SetMediWinCBConfiguration(base(), &manager, sent, nullptr)), QStringList{testCase.second});
    }
}

// A status the document cannot carry is a failure of the poll's run: a
// warning with its reason when it starts the run, Debug when it repeats; the
// next readable status ends the run once.
TEST(StatusPollRun, AnUnreadableStatusIsLoggedWhenItStartsAndTheNextStatusEndsTheRun)
{
    // Repeated failures are logged at Debug level, so without this rule they might be filtered out
    // and the count of two below would not hold.
    QLoggingCategory::setFilterRules(QStringLiteral("ch.orlaxe.*.debug=true"));
    // A shared_ptr calls its deleter even for a null pointer, so the filter rules are reset
    // however the test is left, including by a failed assertion.
    const std::shared_ptr<void> rules(nullptr, [](void *) { QLoggingCategory::setFilterRules(QString()); });
    webservice::request::FailureRun failures(QStringLiteral("Querying the vaccination-record status"));
    qint64 now = 0;
    // The run takes its time in milliseconds from this variable, so the test moves the clock by
    // hand and needs no waiting.
    failures.setClock([&now] { return now; });
    const auto answer = [](const QByteArray &body) {
        webservice::request::Received received;
        received.status = 200;
        received.contentType = "application/json";
        received.body = body;
        return received;
    };
    // The run's name appears with a small first letter inside this sentence, but with its capital
    // at the start of the recovery line further down.
    const QString line =
        "Error encountered querying the vaccination-record status. Reason: Could not parse status from content.";
    testsupport::LogCapture log;
    // The failures fall at 30000, 60000 and 90000 ms.
    for (int i = 0; i < 3; ++i) {
        now += 30000;
        EXPECT_FALSE(GetMyvStatus::readAnswer(answer("[]"), &failures).ok);
    }
    // Counts messages that match in both level and full text, so the same line at Warning and at
    // Debug is told apart.
    const auto count = [&log](QtMsgType type, const QString &text) {
        int found = 0;
        for (const testsupport::CapturedMessage &message : log.messages())
            found += message.type == type && message.text == text;
        return found;
    };
    EXPECT_EQ(count(QtWarningMsg, line), 1) << log.dump().toStdString();
    EXPECT_EQ(count(QtDebugMsg, line), 2);

    // The clock now stands at 120000 ms. The 90 s in the expected line run from the first failure
    // at 30000 to this first readable status.
    now += 30000;
    const QByteArray status = R"({"plugin": "ready", "checksettings": {"status": "finished",
        "startdatetime": "2020-03-01T10:15:30"}, "synchronizing": false})";
    EXPECT_TRUE(GetMyvStatus::readAnswer(answer(status), &failures).ok);
    // The second readable status finds no run to end and must add no further line.
    EXPECT_TRUE(GetMyvStatus::readAnswer(answer(status), &failures).ok);
    EXPECT_EQ(count(QtInfoMsg, "Querying the vaccination-record status works again after 90 s and 3 failed tries."), 1)
        << log.dump().toStdString();
    // Searches for a part of the text without naming a level, so a second recovery line with other
    // figures would also be noticed.
    EXPECT_EQ(log.count("works again"), 1);
}
