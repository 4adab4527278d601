// The answer rules of every service-status request to the local service,
// from the test plug-in's scripted routes in a daemon over HTTPS that has no
// other plug-in, so the scripts also answer the routes of the real ones.
#include "statusrequesttest.h"

#include <VumoUILib/webservice/localservice.h>

#include <testsupport/testcertificates.h>

#include <QNetworkReply>
#include <QTemporaryDir>

using statustest::Outcome;
using statustest::withReplyText;
using testsupport::ScriptedAnswer;

namespace {

// The middle entry is no object. The expected "done [m1,m3]" shows that such an entry is skipped,
// while its neighbours are kept in their order.
const QByteArray messageArray = R"([{"id": "m1", "title": "T1", "text": "x", "timestamp": "2024-03-01T10:00:00"},
    5, {"id": "m3", "title": "T3", "text": "z", "timestamp": "2024-03-01T10:00:00"}])";
// Read as "plugin=3 task=3" in the expected outcome: "ready" and "finished" both appear there as
// the number 3.
const QByteArray myvStatus =
    R"({"plugin": "ready", "checksettings": {"status": "finished", "startdatetime": "2020-03-01T10:15:30"},
        "synchronizing": false})";
const QByteArray configuration = R"({"softwarestatus": "mediwincbfound",
    "communicationstatus": "communicationfilesinstalled", "communicationfolder": "/c", "inputfolder": "/i",
    "outputfolder": "/o"})";
// The outcome prints the two states as numbers: "mediwincbfound" is 1 and
// "communicationfilesinstalled" is 5. The folders follow in the order communication, input,
// output.
const QString configurationDone = "done software=1 communication=5 folders=/c|/i|/o";
const QString malformedConfiguration =
    "error Unexpected malformed response from service. Response is not of correct format.";

// One kind of request: route, how often a transport failure reports, its
// outcome for a readable answer and for a body that is no JSON, and how to
// start one (a transfer time-out when not 0).
struct Kind
{
    // More than a label: the tests compare it to pick out special cases, and its lower-case form
    // must match the end of the request's logging category.
    QString name;
    QString method;
    QString path;
    // Either 1 or 2. It is also the number of outcome lines that a failed connection must produce,
    // so a request that starts to report twice needs a new value here.
    int transportErrors;
    QByteArray validBody;
    QStringList validOutcome;
    QStringList unreadableOutcome;
    std::function<void(const QString &base, QNetworkAccessManager *, Outcome &, int timeoutMs)> start;
};

// A template, so that each request type can be passed with its own signals and setters. The
// outcome follows the request before send, so that no signal is missed.
template<typename Request>
void started(Request *request, Outcome &outcome, int timeoutMs)
{
    // With 0 the request keeps its own default time-out.
    if (timeoutMs > 0)
        request->setTransferTimeout(timeoutMs);
    outcome.follow(request);
    request->send();
}

domain::Patient patient()
{
    domain::Patient result;
    domain::Identifier identifier;
    identifier.setSystem("urn:oid:2.16.756.5.32");
    identifier.setValue("7561234567897");
    result.setIdentifier({identifier});
    return result;
}

// The order matters: NoRequestReachesAnUntrustedPeer takes the message poll by its index 1. A new
// kind is best added at the end. The list is built anew at each call.
QList<Kind> kinds()
{
    using Manager = QNetworkAccessManager;
    return {
        {"GetReaderStatus", "GET", "/vumo/reader/", 1, R"({"readers": [{"name": "Vumo Reader"}]})",
         {R"(done {"readers":[{"name":"Vumo Reader"}]})"}, {"done {}"},
         [](const QString &base, Manager *manager, Outcome &outcome, int timeoutMs) {
             started(new GetReaderStatus(base, manager, nullptr), outcome, timeoutMs);
         }},
        {"PollMessageEvent", "GET", "/message/event", 2, messageArray, {"done [m1,m3]"},
         {"error Could not parse response from service."},
         [](const QString &base, Manager *manager, Outcome &outcome, int timeoutMs) {
             started(new PollMessageEvent(base, manager, nullptr), outcome, timeoutMs);
         }},
        {"SynchronizeMessages", "POST", "/message", 1, messageArray, {"done [m1,m3]"},
         {"error Could not parse response from service."},
         [](const QString &base, Manager *manager, Outcome &outcome, int timeoutMs) {
             // The id sent, m0, is not in the scripted answer, so the expected m1 and m3 can only
             // come from the answer.
             started(new SynchronizeMessages(base, {{"m0"}}, manager, nullptr), outcome, timeoutMs);
         }},
        {"GetMyvStatus", "GET", "/myvaccines/status/", 2, myvStatus,
         {"success plugin=3 task=3 start=2020-03-01T10:15:30 synchronizing=false"},
         {"error Could not parse status from content."},
         [](const QString &base, Manager *manager, Outcome &outcome, int timeoutMs) {
             started(new GetMyvStatus(base, manager, nullptr), outcome, timeoutMs);
         }},
        {"CreateMyvDossier", "POST", "/myvaccines/patient/", 1,
         R"({"resourceType": "Patient", "id": "new", "identifier": [{"system": "urn:a", "value": "1"},
            {"system": "urn:b", "value": "2"}]})",
         {R"(done {"active":false,"id":"new","identifier":[{"system":"urn:a","value":"1"},{"system":"urn:b","value":"2"}],"resourceType":"Patient"})"},
         {R"(done {"active":false,"resourceType":"Patient"})"},
         [](const QString &base, Manager *manager, Outcome &outcome, int timeoutMs) {
             // The expected object has "active":false, which the scripted body lacks, so done does
             // not carry the raw body. That is also why a body that is no JSON still gives a bare
             // Patient and no error.
             started(new CreateMyvDossier(base, manager, patient(), nullptr), outcome, timeoutMs);
         }},
        {"RequestMyvAccess", "POST", "/myvaccines/$authorize", 2,
         R"({"resourceType": "Parameters", "parameter": [{"name": "status", "valueString": "authorized"}]})",
         {R"(done {"parameter":[{"name":"status","valueString":"authorized"}],"resourceType":"Parameters"})", "success"},
         {"done {}", "error Response unexpectedly did not contain a confirmation."},
         [](const QString &base, Manager *manager, Outcome &outcome, int timeoutMs) {
             // The strings are the context id, dossier id, organisation id, GLN and card number.
             // Since all have the same type, a swapped pair would still compile.
             started(new RequestMyvAccess(base, manager, "ctx", "M1", "O1", "7601000000000", "80756000000000000000",
                                          nullptr),
                     outcome, timeoutMs);
         }},
        {"GetMediWinCBConfiguration", "GET", "/mediwincb/configuration", 1, configuration, {configurationDone},
         {malformedConfiguration},
         [](const QString &base, Manager *manager, Outcome &outcome, int timeoutMs) {
             started(new GetMediWinCBConfiguration(base, manager, nullptr), outcome, timeoutMs);
         }},
        {"SetMediWinCBConfiguration", "PUT", "/mediwincb/configuration", 1, configuration, {configurationDone},
         {malformedConfiguration},
         [](const QString &base, Manager *manager, Outcome &outcome, int timeoutMs) {
             // An empty configuration is enough, because the outcome is checked against the
             // scripted answer and not against what was sent.
             started(new SetMediWinCBConfiguration(base, manager, {}, nullptr), outcome, timeoutMs);
         }},
    };
}

ScriptedAnswer answer(int status, const QByteArray &contentType, const QByteArray &body)
{
    ScriptedAnswer scripted;
    scripted.status = status;
    // Only a null type leaves the header out; an empty but non-null one would still send it. The
    // case with QByteArray() relies on this to get an answer without a content type.
    if (!contentType.isNull())
        scripted.headers = {qMakePair(QStringLiteral("Content-Type"), QString::fromLatin1(contentType))};
    scripted.body = body;
    return scripted;
}

class AnswerRulesTest : public requesttest::ServiceTest
{
protected:
    // The service runs with the test plug-in, whose scripts give the answers that the tests set by
    // method and path.
    AnswerRulesTest() : ServiceTest(testsupport::ServiceProcess::TestPlugin) {}

    // Runs one request to its end and returns its signals as lines, in the order they came. The
    // outcome is a local that the request reports to, so the wait must come before the return. A
    // failed wait is recorded with EXPECT, as ASSERT cannot be used in a function that returns a
    // value.
    QStringList run(const Kind &kind, const QString &base, int timeoutMs = 0)
    {
        Outcome outcome;
        kind.start(base, &manager, outcome, timeoutMs);
        EXPECT_TRUE(outcome.waitForEnd()) << kind.name.toStdString();
        return outcome.lines;
    }
};

} // namespace

TEST_F(AnswerRulesTest, EveryRequestByTheSharedRules)
{
    // "REPLY" stands for the network layer's text of an HTTP failure; the
    // requests that report transport failures twice give it first.
    struct Case
    {
        ScriptedAnswer answer;
        QString outcome;
    };
    const QByteArray json = "application/json; charset=utf-8";
    // The status is judged before the format: 302 with text/html is reported as a status. The
    // format is compared with regard to case, but a charset after it does no harm. For 404 and 500
    // the text of a JSON "error" field wins, and without one the network layer's text is used; 403
    // has a fixed text, whatever its body says.
    const QList<Case> cases{
        {answer(204, json, ""), "error Unexpected response 204."},
        {answer(302, "text/html", "moved"), "error Unexpected response 302."},
        {answer(200, "text/plain", "{}"), "error Unexpected response format text/plain."},
        {answer(200, "Application/JSON", "{}"), "error Unexpected response format Application/JSON."},
        {answer(200, QByteArray(), "{}"), "error Unexpected response format ."},
        {answer(403, json, R"({"error": "not you"})"), "error Access to server forbidden"},
        {answer(404, json, R"({"error": "gone"})"), "error gone"},
        {answer(500, json, R"({"error": "gone"})"), "error gone"},
        {answer(404, "text/plain", "Not here."), "error REPLY"},
        {answer(500, json, R"({"other": "x"})"), "error REPLY"},
    };

    for (const Kind &kind : kinds()) {
        for (const Case &testCase : cases) {
            ASSERT_TRUE(routes.script(kind.method, kind.path, testCase.answer));
            SCOPED_TRACE(QStringLiteral("%1 answered %2 %3")
                             .arg(kind.name)
                             .arg(testCase.answer.status)
                             .arg(QString::fromUtf8(testCase.answer.body))
                             .toStdString());
            // For a 404 with "gone", GetMyvStatus must give "error REPLY" and then "error gone",
            // while GetReaderStatus gives only "error gone". The 204 and 302 cases lie below 400
            // and are no transport failures, so they give one line even for the requests that
            // report twice.
            QStringList expected;
            if (testCase.answer.status >= 400 && kind.transportErrors == 2)
                expected << "error REPLY";
            // The dossier creation reads its own error bodies ("code", "message").
            expected << (kind.name == "CreateMyvDossier" && testCase.outcome == "error gone" ? "error REPLY"
                                                                                            : testCase.outcome);
            EXPECT_EQ(withReplyText(run(kind, base())), expected);
        }

        // Readable answers, with 200 and 201 alike, and a body that is no JSON.
        SCOPED_TRACE(kind.name.toStdString());
        for (int status : {200, 201}) {
            ASSERT_TRUE(routes.script(kind.method, kind.path, ScriptedAnswer::json(kind.validBody, status)));
            EXPECT_EQ(run(kind, base()), kind.validOutcome) << status;
        }
        // The cut-off JSON passes the rules for status and format, so this reaches each request's
        // own reading of the body.
        ASSERT_TRUE(routes.script(kind.method, kind.path, ScriptedAnswer::json("{\"a\": ")));
        EXPECT_EQ(run(kind, base()), kind.unreadableOutcome);
    }
}

TEST_F(AnswerRulesTest, TransportFailures)
{
    // Nothing listening.
    const testsupport::ReservedPort port;
    const QString closed = QStringLiteral("https://localhost:%1").arg(port.port());
    for (const Kind &kind : kinds()) {
        SCOPED_TRACE(kind.name.toStdString());
        const QStringList lines = run(kind, closed);
        // This has to be an ASSERT: first and last below need a list that is not empty.
        ASSERT_EQ(lines.size(), kind.transportErrors);
        EXPECT_TRUE(lines.first().startsWith("error ") && lines.first().contains("refused")) << lines.first().toStdString();
        // Where a failure is reported twice, both reports must carry the same text. For the
        // requests with one line this holds by itself.
        EXPECT_EQ(lines.last(), lines.first());
    }

    // A host that cannot be found is named (Qt's own text leaves it out).
    const QString unknown = QStringLiteral("https://absent.vumo.invalid:%1").arg(port.port());
    for (const Kind &kind : kinds()) {
        SCOPED_TRACE(kind.name.toStdString());
        const QStringList lines = run(kind, unknown);
        ASSERT_EQ(lines.size(), kind.transportErrors);
        EXPECT_EQ(lines.first(), "error Host absent.vumo.invalid not found");
        EXPECT_EQ(lines.last(), lines.first());
    }

    // An answer later than the shortened time-out: a transport failure, but
    // the long poll just expires.
    ScriptedAnswer late = ScriptedAnswer::json("[]");
    // The delay of 5000 ms is far above the 300 ms time-out used below, so the answer cannot win
    // the race.
    late.delayMs = 5000;
    for (const Kind &kind : kinds())
        ASSERT_TRUE(routes.script(kind.method, kind.path, late));
    for (const Kind &kind : kinds()) {
        SCOPED_TRACE(kind.name.toStdString());
        QStringList expected;
        // Each transport report names the time-out, so a request with a count of 2 gives the line
        // twice. The long poll would be one of these, but its expectation is replaced as a whole.
        for (int i = 0; i < kind.transportErrors; ++i)
            expected << "error Request timed out.";
        if (kind.name == "PollMessageEvent")
            expected = QStringList{"expired"};
        EXPECT_EQ(run(kind, base(), 300), expected);
    }
}

TEST_F(AnswerRulesTest, NoRequestReachesAnUntrustedPeer)
{
    // A second chain, unrelated to the certificate the service presents. Its root serves below as
    // the only authority the later requests get to trust.
    QTemporaryDir other;
    const testsupport::TestChainFiles chain = testsupport::makeTestChain(other.path());
    ASSERT_TRUE(chain.ok) << chain.error.toStdString();
    // All routes have valid answers, so a request that got through would end in done or success
    // and not pass as an error by chance.
    for (const Kind &kind : kinds())
        ASSERT_TRUE(routes.script(kind.method, kind.path, ScriptedAnswer::json(kind.validBody)));
    ScriptedAnswer waiting = ScriptedAnswer::json(messageArray);
    // The poll must still be open when the loop over all kinds is through, so this delay has to be
    // longer than the whole loop takes.
    waiting.delayMs = 10000;
    ASSERT_TRUE(routes.script("GET", "/message/event", waiting));

    // A message poll trusting the service's own authority is outstanding on
    // the same manager while the others trust another one. Qt keeps one
    // connection per host with the trust of the request that opened it, so
    // the poll goes by another of the service's names.
    Outcome poll;
    // Index 1 is PollMessageEvent. The time-out of 0 leaves its default in place, so that the poll
    // outlasts the delay of its answer.
    kinds().at(1).start(base("127.0.0.1"), &manager, poll, 0);
    // The setting may change only after the service has seen the poll. Otherwise the poll's
    // connection might still be opening when the trust is swapped.
    ASSERT_TRUE(requesttest::waitUntil([this] { return !routes.requests("GET", "/message/event").isEmpty(); }));

    setUserSetting(webservice::localServiceAuthorityKey(), chain.rootCertificate);
    testsupport::LogCapture log;
    for (const Kind &kind : kinds()) {
        SCOPED_TRACE(kind.name.toStdString());
        const QStringList lines = run(kind, base());
        EXPECT_EQ(lines.size(), kind.transportErrors) << lines.join('\n').toStdString();
        for (const QString &line : lines)
            EXPECT_TRUE(line.startsWith("error ")) << line.toStdString();
        // The name in lower case ends the category, so RequestMyvAccess must log under
        // "ch.orlaxe.vumo.vumoui.requestmyvaccess". The log is not cleared between kinds, but each
        // kind has a category of its own.
        EXPECT_TRUE(log.contains(QtDebugMsg, "SSL error: ", "ch.orlaxe.vumo.vumoui." + kind.name.toLower()))
            << log.dump().toStdString();
    }
    // The poll is still waiting after the others failed, which shows that their failures did not
    // end it. It must then finish with its normal answer.
    EXPECT_FALSE(poll.ended());
    ASSERT_TRUE(poll.waitForEnd());
    EXPECT_EQ(poll.lines, QStringList{"done [m1,m3]"});
    // The one request recorded is the poll. The eight sent under the other authority were stopped
    // before the service saw them.
    EXPECT_EQ(routes.requests().size(), 1);
}

TEST_F(AnswerRulesTest, RepliesAreReleased)
{
    ASSERT_TRUE(routes.script("GET", "/vumo/reader/", ScriptedAnswer::json(R"({"readers": []})")));
    ASSERT_TRUE(routes.script("GET", "/missing/vumo/reader/", answer(404, "text/plain", "Not found.")));
    int sent = 0;
    int reported = 0;
    // Twenty batches of 50 make 1000 requests. Both counters rise in the inner loop, so each batch
    // has five requests with sent % 10 equal to 9, and 100 fail in all.
    while (sent < 1000) {
        std::vector<std::unique_ptr<Outcome>> batch;
        for (int i = 0; i < 50; ++i, ++sent) {
            // Outcomes are held by pointer, so their addresses stay the same while the vector
            // grows and the requests report to them.
            batch.push_back(std::make_unique<Outcome>());
            // Every tenth one fails.
            auto *request = new GetReaderStatus(sent % 10 == 9 ? base() + "/missing" : base(), &manager, nullptr);
            batch.back()->follow(request);
            request->send();
        }
        // The whole batch is waited for before its outcomes go out of scope, as requests still
        // running would report to destroyed objects.
        for (const auto &outcome : batch) {
            ASSERT_TRUE(outcome->waitForEnd());
            reported += outcome->lines.size();
        }
    }
    // GetReaderStatus reports once in success and in failure alike, so 1000 requests must give
    // exactly 1000 lines.
    EXPECT_EQ(reported, 1000);
    // Replies are children of the manager, so one that was never deleted would still be found
    // here. The wait leaves time for deletions that are carried out in the event loop.
    EXPECT_TRUE(requesttest::waitUntil([this] { return manager.findChildren<QNetworkReply *>().isEmpty(); }, 5000))
        << manager.findChildren<QNetworkReply *>().size();
}
