// Every request against answers the real service never gives, from the test
// plug-in's scripted routes in the daemon over HTTPS.
#include "requesttest.h"

#include <VumoUILib/webservice/request/createcontext.h>
#include <VumoUILib/webservice/request/getcontext.h>
#include <VumoUILib/webservice/request/getcontextevent.h>
#include <VumoUILib/webservice/request/publishcredentials.h>
#include <VumoUILib/webservice/request/setcontext.h>
#include <VumoUILib/webservice/localservice.h>

#include <testsupport/testcertificates.h>

#include <QJsonDocument>
#include <QNetworkReply>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTimer>

using namespace webservice::request;
using requesttest::Recorder;
using requesttest::waitUntil;
using testsupport::ScriptedAnswer;

namespace {

const QString contextId = QStringLiteral("ctx1");

// Fills all eight fields, so that RequestShapes can compare the complete set of keys. The secret
// goes into key, keyPass and token, the other values come from the service or are fixed:
// credential("adswiss", "two") has the token "TOKEN-two" and the certificate "CERT-adswiss".
structure::content::CredentialVariable credential(const QString &service, const QString &secret)
{
    structure::content::CredentialVariable variable;
    variable.service = service;
    variable.id = QStringLiteral("id-") + service;
    variable.secondaryIds = QStringList{QStringLiteral("second")};
    variable.key = QStringLiteral("KEY-") + secret;
    variable.cert = QStringLiteral("CERT-") + service;
    variable.keyPass = QStringLiteral("PASS-") + secret;
    variable.token = QStringLiteral("TOKEN-") + secret;
    variable.caCerts = QStringList{QStringLiteral("CA-") + service};
    return variable;
}

// One kind of request: its method and path, and how to make one.
struct Kind
{
    QString name;
    QString method;
    QString path;
    // Makes and sends the request and puts a new recorder into the given pointer. The request
    // returned deletes itself after its answer, so the pointer must not be used once the loop has
    // turned.
    std::function<QObject *(const QString &base, QNetworkAccessManager *, std::unique_ptr<Recorder> &)> make;
};

// A template because the recorder connects to the signals of the concrete request class, which a
// QObject pointer no longer offers.
template<typename Request>
QObject *started(Request *request, std::unique_ptr<Recorder> &recorder)
{
    // The recorder is attached before send(), so no report can be missed. Assigning it destroys
    // the recorder held before, whose connections carry its address and last as long as its
    // request does: that earlier request must have ended by now.
    recorder = std::make_unique<Recorder>(request);
    request->send();
    return request;
}

// The nested object matters: its indented and compact JSON differ, which lets RequestShapes tell
// which of the two forms was sent.
QJsonDocument document() { return QJsonDocument(QJsonObject{{"patient", QJsonObject{{"id", "P1"}}}, {"input", ""}}); }

// The table behind the loops over all requests: the name selects special cases and forms the
// logging category, and method and path are what scriptAll() scripts, so a path here has to match
// what the request class builds from the base address and the id.
QList<Kind> kinds()
{
    return {
        {"CreateContext", "POST", "/context/",
         [](const QString &base, QNetworkAccessManager *manager, std::unique_ptr<Recorder> &recorder) {
             return started(new CreateContext(base, document(), manager, nullptr), recorder);
         }},
        {"GetContextEvent", "GET", "/context/" + contextId + "/event/",
         [](const QString &base, QNetworkAccessManager *manager, std::unique_ptr<Recorder> &recorder) {
             auto *request = new GetContextEvent(base, contextId, manager, nullptr);
             QObject *sent = started(request, recorder);
             // The recorder's constructor connects done and error alone. Expiry is added here,
             // while the concrete type is still known.
             recorder->recordExpiry(request);
             return sent;
         }},
        {"SetContext", "PUT", "/context/" + contextId + "/",
         [](const QString &base, QNetworkAccessManager *manager, std::unique_ptr<Recorder> &recorder) {
             return started(new SetContext(base, contextId, document(), manager, nullptr), recorder);
         }},
        {"GetContext", "GET", "/context/" + contextId + "/",
         [](const QString &base, QNetworkAccessManager *manager, std::unique_ptr<Recorder> &recorder) {
             return started(new GetContext(base, contextId, manager, nullptr), recorder);
         }},
        {"PublishCredentials", "POST", "/context/" + contextId + "/credentials/",
         [](const QString &base, QNetworkAccessManager *manager, std::unique_ptr<Recorder> &recorder) {
             // Two entries with different services and secrets, so that a swapped order or a
             // mixed-up field shows in the body.
             const QVector<structure::content::CredentialVariable> credentials{credential("hin", "one"),
                                                                              credential("adswiss", "two")};
             return started(new PublishCredentials(base, contextId, credentials, manager, nullptr), recorder);
         }},
    };
}

class ScriptedAnswersTest : public requesttest::ServiceTest
{
protected:
    // The context plug-in is left out, so the /context/ paths are answered from the scripted
    // routes.
    ScriptedAnswersTest() : ServiceTest(testsupport::ServiceProcess::TestPlugin) {}

    void scriptAll(const ScriptedAnswer &answer)
    {
        // ASSERT_TRUE needs a function returning void, which is why this gives no result of its
        // own.
        for (const Kind &kind : kinds())
            ASSERT_TRUE(routes.script(kind.method, kind.path, answer));
    }

    // Sends one request of the kind and waits until it has deleted itself.
    QStringList run(const Kind &kind, const QString &base)
    {
        std::unique_ptr<Recorder> recorder;
        kind.make(base, &manager, recorder);
        // EXPECT_TRUE, since a function with a return value cannot use the ASSERT forms. After a
        // time-out the lines gathered so far are still returned.
        EXPECT_TRUE(recorder->waitForEnd()) << kind.name.toStdString();
        return recorder->lines();
    }
};

ScriptedAnswer answer(int status, const QByteArray &contentType, const QByteArray &body)
{
    ScriptedAnswer scripted;
    scripted.status = status;
    // A null type leaves the header out altogether, which is how AnswerRules gets its case without
    // a Content-Type; an empty but non-null type would send the header with an empty value.
    if (!contentType.isNull())
        scripted.headers = {qMakePair(QStringLiteral("Content-Type"), QString::fromLatin1(contentType))};
    scripted.body = body;
    return scripted;
}

} // namespace

// Runs 15 answers against five kinds of request, 75 exchanges in all, and expects the same outcome
// from each kind. The long poll alone differs, with one more error line in front when the status
// is 400 or above.
TEST_F(ScriptedAnswersTest, AnswerRules)
{
    // "REPLY" stands for the network layer's own text of the failure.
    struct Case
    {
        ScriptedAnswer answer;
        QString outcome;
    };
    const QByteArray json = "application/json; charset=utf-8";
    // The rules the table fixes: 200 and 201 with the type application/json succeed, parameters
    // such as a charset being ignored but letter case not. A body that is empty, cut off or an
    // array then gives {}. Other statuses below 400 are errors naming the number, and a redirect
    // is not followed. From 400 on, the "error" text of a JSON body is reported, or the network
    // layer's text if there is none; 403 has a fixed text of its own.
    const QList<Case> cases{
        {answer(200, json, R"({"a": 1})"), R"(done {"a":1})"},
        {answer(201, json, R"({"a": 1})"), R"(done {"a":1})"},
        {answer(200, "application/json", ""), "done {}"},
        {answer(200, json, "{\"a\": "), "done {}"},
        {answer(200, json, "[1, 2]"), "done {}"},
        {answer(204, json, ""), "error Unexpected response 204."},
        {answer(302, "text/html", "moved"), "error Unexpected response 302."},
        {answer(200, "text/plain", R"({"a": 1})"), "error Unexpected response format text/plain."},
        {answer(200, "APPLICATION/JSON", R"({"a": 1})"), "error Unexpected response format APPLICATION/JSON."},
        {answer(200, QByteArray(), R"({"a": 1})"), "error Unexpected response format ."},
        {answer(403, json, R"({"error": "not you"})"), "error Access to server forbidden"},
        {answer(404, json, R"({"error": "gone"})"), "error gone"},
        {answer(500, json, R"({"error": "gone"})"), "error gone"},
        {answer(404, "text/plain", "Not here."), "error REPLY"},
        {answer(500, json, R"({"other": "x"})"), "error REPLY"},
    };

    for (const Case &testCase : cases) {
        // The same five routes are scripted anew for each case, so the latest script has to
        // replace the one before.
        scriptAll(testCase.answer);
        // Qt reports statuses from 400 up as network errors. 302 is not among them, so the long
        // poll reports it once like the others.
        const bool networkError = testCase.answer.status >= 400;
        for (const Kind &kind : kinds()) {
            SCOPED_TRACE(QStringLiteral("%1 answered %2 %3")
                             .arg(kind.name)
                             .arg(testCase.answer.status)
                             .arg(QString::fromUtf8(testCase.answer.body))
                             .toStdString());
            QStringList lines = run(kind, base());
            // The long poll first passes on the network layer's text of any
            // failure; the other requests report once.
            if (kind.name == "GetContextEvent" && networkError) {
                ASSERT_EQ(lines.size(), 2) << lines.join('\n').toStdString();
                // mid(6) cuts off "error ". Taking the first line out leaves one line, so the
                // checks below serve all kinds: for 404 with "gone", the network layer's text goes
                // and "error gone" stays.
                const QString reply = lines.takeFirst().mid(6);
                EXPECT_TRUE(reply.contains("server replied")) << reply.toStdString();
                if (testCase.outcome == "error REPLY") {
                    // Without a usable text in the body both lines carry the same message.
                    EXPECT_EQ(lines.first(), "error " + reply);
                }
            }
            ASSERT_EQ(lines.size(), 1) << lines.join('\n').toStdString();
            if (testCase.outcome == "error REPLY") {
                EXPECT_TRUE(lines.first().startsWith("error ") && lines.first().contains("server replied"))
                    << lines.first().toStdString();
                EXPECT_FALSE(lines.first().contains("gone"));
            } else {
                EXPECT_EQ(lines.first(), testCase.outcome);
            }
        }
    }
}

// Sends one request of each kind and then reads back from the daemon what arrived: headers, body
// and number.
TEST_F(ScriptedAnswersTest, RequestShapes)
{
    scriptAll(ScriptedAnswer::json("{}"));

    // The caller's document changes after construction; the body does not.
    QJsonDocument sent = document();
    std::unique_ptr<Recorder> recorder;
    // Constructed here but sent only after the document has been replaced, so a request that read
    // the caller's document at send() would post "changed".
    auto *set = new SetContext(base(), contextId, sent, &manager, nullptr);
    sent = QJsonDocument(QJsonObject{{"changed", true}});
    started(set, recorder);
    ASSERT_TRUE(recorder->waitForEnd());
    for (const Kind &kind : kinds()) {
        // SetContext has already been sent above; a second one would break the check for exactly
        // one request per route.
        if (kind.name != "SetContext")
            run(kind, base());
    }

    const auto only = [this](const QString &method, const QString &path) {
        const QList<QJsonObject> found = routes.requests(method, path);
        EXPECT_EQ(found.size(), 1) << method.toStdString() << ' ' << path.toStdString();
        // value(0) gives an empty object when nothing was found, so a missing request fails the
        // checks that follow instead of reading past the list.
        return found.value(0);
    };
    const auto headers = [](const QJsonObject &request) { return request.value("headers").toObject(); };

    QJsonObject request = only("POST", "/context/");
    EXPECT_EQ(headers(request).value("content-type").toString(), "application/json");
    // toJson() without an argument gives the indented form, and the body has to match it byte for
    // byte. The comparison with the compact form below makes sure that the two really differ for
    // this document.
    EXPECT_EQ(request.value("body").toString().toUtf8(), document().toJson());
    EXPECT_NE(request.value("body").toString().toUtf8(), document().toJson(QJsonDocument::Compact));

    request = only("GET", "/context/" + contextId + "/event/");
    // The recorded header names are in lower case, as the content-type check above confirms; with
    // another spelling these checks for absence would pass without testing anything.
    for (const char *absent : {"prefer", "content-type", "accept"})
        EXPECT_FALSE(headers(request).contains(absent)) << absent;
    EXPECT_EQ(request.value("body").toString(), "");

    request = only("PUT", "/context/" + contextId + "/");
    EXPECT_EQ(headers(request).value("content-type").toString(), "application/json");
    EXPECT_EQ(request.value("body").toString().toUtf8(), document().toJson());

    request = only("GET", "/context/" + contextId + "/");
    EXPECT_FALSE(headers(request).contains("content-type"));

    request = only("POST", "/context/" + contextId + "/credentials/");
    EXPECT_EQ(headers(request).value("content-type").toString(), "application/json");
    const QJsonArray credentials = QJsonDocument::fromJson(request.value("body").toString().toUtf8()).array();
    ASSERT_EQ(credentials.size(), 2);
    // QJsonObject::keys() returns the names sorted, so this list has to stay in alphabetical
    // order. A field added to the credentials has to be added here too.
    const QStringList keys{"caCerts", "cert", "id", "key", "keyPass", "secondaryIds", "service", "token"};
    for (const QJsonValue &value : credentials)
        EXPECT_EQ(value.toObject().keys(), keys);
    EXPECT_EQ(credentials.at(0).toObject().value("service").toString(), "hin");
    EXPECT_EQ(credentials.at(1).toObject().value("token").toString(), "TOKEN-two");
    // Rebuilding the array from its two parsed elements and printing it indented must give the
    // body again, which fixes its formatting as well as its content.
    EXPECT_EQ(request.value("body").toString().toUtf8(),
              QJsonDocument(QJsonArray{credentials.at(0), credentials.at(1)}).toJson());
}

TEST_F(ScriptedAnswersTest, EmptyCredentialListPostsAnEmptyArray)
{
    scriptAll(ScriptedAnswer::json(""));
    std::unique_ptr<Recorder> recorder;
    started(new PublishCredentials(base(), contextId, {}, &manager, nullptr), recorder);
    ASSERT_TRUE(recorder->waitForEnd());
    EXPECT_EQ(recorder->lines(), QStringList{"done {}"});
    const QList<QJsonObject> found = routes.requests("POST", "/context/" + contextId + "/credentials/");
    ASSERT_EQ(found.size(), 1);
    // An empty body would parse to a null document, which does not equal a document holding an
    // empty array; so this tells "[]" from nothing sent.
    EXPECT_EQ(QJsonDocument::fromJson(found.first().value("body").toString().toUtf8()), QJsonDocument(QJsonArray()));
}

// One slow request is held open under the service's own authority while the setting is switched to
// a foreign root. The requests sent after that must fail in the handshake, the slow one must still
// succeed, and the daemon must have seen that one alone.
TEST_F(ScriptedAnswersTest, NoRequestReachesAnUntrustedPeer)
{
    QTemporaryDir other;
    const testsupport::TestChainFiles chain = testsupport::makeTestChain(other.path());
    ASSERT_TRUE(chain.ok) << chain.error.toStdString();

    ScriptedAnswer slow = ScriptedAnswer::json(R"({"trusted": true})");
    // Long enough to keep the trusted request open while the others start.
    slow.delayMs = 1500;
    ASSERT_TRUE(routes.script("GET", "/context/trusted/", slow));
    // With these routes in place, a request that got through would be answered with success and
    // recorded, so a fault in the trust check could not pass as a missing route.
    scriptAll(ScriptedAnswer::json("{}"));

    // A request trusting the service's own authority (the default file) is
    // in flight on the same manager while the others trust another one. Qt
    // keeps one connection per host, and it carries the trust of the request
    // that opened it, so the two go by two of the service's names.
    std::unique_ptr<Recorder> trusted;
    started(new GetContext(base("127.0.0.1"), "trusted", &manager, nullptr), trusted);
    // The route lists the request on arrival, before its delayed answer. Waiting for that means
    // the handshake under the old authority is over before the setting changes.
    ASSERT_TRUE(waitUntil([this] { return !routes.requests("GET", "/context/trusted/").isEmpty(); }));

    setUserSetting(webservice::localServiceAuthorityKey(), chain.rootCertificate);
    testsupport::LogCapture log;
    for (const Kind &kind : kinds()) {
        SCOPED_TRACE(kind.name.toStdString());
        const QStringList lines = run(kind, base());
        ASSERT_FALSE(lines.isEmpty());
        for (const QString &line : lines)
            EXPECT_TRUE(line.startsWith("error ")) << line.toStdString();
        // The long poll reports the network failure twice, as it does for an error status.
        EXPECT_EQ(lines.size(), kind.name == "GetContextEvent" ? 2 : 1) << lines.join('\n').toStdString();
        // The category ends in the kind's name in lower case, for instance "createcontext", so the
        // names in kinds() cannot be changed freely.
        const QString category = "ch.orlaxe.vumo.vumoui." + kind.name.toLower();
        EXPECT_TRUE(log.contains(QtDebugMsg, "SSL error: ", category)) << log.dump().toStdString();
    }

    // Nor does the manager let a reply of its own through.
    QNetworkRequest bare(QUrl(base() + "/context/"));
    // The library's own configuration is used, but none of its request classes, so the failure
    // comes from the manager and the foreign root alone.
    bare.setSslConfiguration(webservice::localServiceSslConfiguration());
    QNetworkReply *reply = manager.get(bare);
    ASSERT_TRUE(waitUntil([reply] { return reply->isFinished(); }));
    EXPECT_EQ(reply->error(), QNetworkReply::SslHandshakeFailedError);
    // A reply from get() belongs to the caller, and no request class is here to release it.
    reply->deleteLater();

    ASSERT_TRUE(trusted->waitForEnd());
    EXPECT_EQ(trusted->lines(), QStringList{R"(done {"trusted":true})"});
    const QJsonArray received = routes.requests();
    // Counts across all routes, so a request that slipped through on an unexpected path would show
    // as well.
    ASSERT_EQ(received.size(), 1) << QJsonDocument(received).toJson().constData();
    EXPECT_EQ(received.at(0).toObject().value("path").toString(), "/context/trusted/");
}

// Covers three ways a wait can end: at once because the answer is already there, with a failure
// that arrives during the wait, and at its own limit while the request goes on.
TEST_F(ScriptedAnswersTest, WaitForFinished)
{
    scriptAll(ScriptedAnswer::json(R"({"a": 1})"));

    // Finished: the wait returns without handling a single event.
    std::unique_ptr<Recorder> recorder;
    auto *create = new CreateContext(base(), document(), &manager, nullptr);
    bool eventHandled = false;
    bool waitedInHandler = false;
    QObject::connect(create, &CreateContext::done, create, [&] {
        // The zero timer is due at the next turn of the event loop. If waitForFinished() turned
        // the loop even once, eventHandled would be true by the time it returns and
        // waitedInHandler would stay false.
        QTimer::singleShot(0, [&] { eventHandled = true; });
        create->waitForFinished(60000);
        waitedInHandler = !eventHandled;
    });
    started(create, recorder);
    ASSERT_TRUE(recorder->waitForEnd());
    EXPECT_TRUE(waitedInHandler);

    // A closed port: the wait ends with the failure (its limit lies beyond
    // the test's own time-out), and the request that deleted itself
    // meanwhile is not touched again.
    const int beyondTheTest = 10 * 60 * 1000;
    const testsupport::ReservedPort closed;
    const QString nowhere = QStringLiteral("https://localhost:%1").arg(closed.port());
    // Written out per class because waitForFinished() cannot be called through the QObject pointer
    // that kinds() hands back.
    const QList<std::function<void(std::unique_ptr<Recorder> &)>> failing{
        [&](std::unique_ptr<Recorder> &r) {
            auto *request = new CreateContext(nowhere, document(), &manager, nullptr);
            started(request, r);
            request->waitForFinished(beyondTheTest);
        },
        [&](std::unique_ptr<Recorder> &r) {
            auto *request = new SetContext(nowhere, contextId, document(), &manager, nullptr);
            started(request, r);
            request->waitForFinished(beyondTheTest);
        },
        [&](std::unique_ptr<Recorder> &r) {
            auto *request = new PublishCredentials(nowhere, contextId, {}, &manager, nullptr);
            started(request, r);
            request->waitForFinished(beyondTheTest);
        },
    };
    // Five rounds over three classes make 15 waits, each on a request that fails and may be gone
    // before its wait returns.
    for (int round = 0; round < 5; ++round) {
        for (const auto &sendAndWait : failing) {
            sendAndWait(recorder);
            // Looked at before the loop is turned again, so the error must have been delivered by
            // the wait itself and not by waitForEnd() below.
            ASSERT_EQ(recorder->events().size(), 1);
            EXPECT_EQ(recorder->events().first().kind, "error");
            EXPECT_TRUE(recorder->waitForEnd());
        }
    }

    // A delayed answer: the wait gives up at its limit, the answer still comes.
    ScriptedAnswer slow = ScriptedAnswer::json(R"({"late": true})");
    slow.delayMs = 1500;
    ASSERT_TRUE(routes.script("PUT", "/context/slow/", slow));
    auto *set = new SetContext(base(), "slow", document(), &manager, nullptr);
    started(set, recorder);
    // 100 ms against an answer delayed by 1500 ms: the wait returns first, with nothing reported
    // and the request still alive. Giving up must not abort the transfer, or the late answer below
    // would never come.
    set->waitForFinished(100);
    EXPECT_TRUE(recorder->events().isEmpty());
    EXPECT_FALSE(recorder->ended());
    ASSERT_TRUE(recorder->waitForEnd());
    EXPECT_EQ(recorder->lines(), QStringList{R"(done {"late":true})"});
}

// The answers take 5000 ms and the limits are 300 ms, so the limit comes first by a wide margin.
// The three classes report it differently: as an error, as an expiry and as an empty object.
TEST_F(ScriptedAnswersTest, TimeOuts)
{
    ScriptedAnswer slow = ScriptedAnswer::json(R"({"late": true})");
    slow.delayMs = 5000;
    ASSERT_TRUE(routes.script("PUT", "/context/slow/", slow));
    ASSERT_TRUE(routes.script("GET", "/context/slow/event/", slow));
    ASSERT_TRUE(routes.script("GET", "/context/slow/", slow));

    // An update ends in error at its shortened limit, within its own wait.
    std::unique_ptr<Recorder> recorder;
    auto *set = new SetContext(base(), "slow", document(), &manager, nullptr);
    // Set before send(), so that the limit is in force when the request goes out.
    set->setTransferTimeout(300);
    started(set, recorder);
    // The wait's own limit of ten minutes is out of reach, so what ends it is the transfer limit.
    // The lines are read straight afterwards, without another turn of the loop.
    set->waitForFinished(10 * 60 * 1000);
    EXPECT_EQ(recorder->lines(), QStringList{"error Request timed out."});

    // A long poll that runs into its limit expires, and that is no error.
    auto *poll = new GetContextEvent(base(), "slow", &manager, nullptr);
    poll->setTransferTimeout(300);
    // Built by hand instead of through started(), so that the expiry is connected before the
    // request is sent.
    recorder = std::make_unique<Recorder>(poll);
    recorder->recordExpiry(poll);
    poll->send();
    ASSERT_TRUE(recorder->waitForEnd());
    // Comparing the whole list also rules out an error reported beside the expiry.
    EXPECT_EQ(recorder->lines(), QStringList{"expired"});

    // A synchronous read gives {} at its limit.
    auto *get = new GetContext(base(), "slow", &manager, nullptr);
    get->setTransferTimeout(300);
    // execute() sends the request and waits for it by itself, so neither started() nor a recorder
    // is needed.
    EXPECT_EQ(get->execute(), QJsonObject());
}

// Sends 1000 requests in 20 batches of 50, then destroys two in mid-flight, and at the end expects
// the manager to have no reply left from either part.
TEST_F(ScriptedAnswersTest, RepliesAreReleased)
{
    scriptAll(ScriptedAnswer::json(R"({"a": 1})"));
    ASSERT_TRUE(routes.script("GET", "/context/missing/", answer(404, "text/plain", "Not found.")));

    const QList<Kind> all = kinds();
    int sent = 0;
    int reported = 0;
    while (sent < 1000) {
        std::vector<std::unique_ptr<Recorder>> batch;
        for (int i = 0; i < 50; ++i, ++sent) {
            std::unique_ptr<Recorder> recorder;
            // One request in ten, those numbered 9, 19, 29 and so on, takes the failing path, so
            // that replies ending in an error are covered too. The rest go through the kinds in
            // turn: number 12 is 12 % 5 = 2, a SetContext.
            if (sent % 10 == 9)
                started(new GetContext(base(), "missing", &manager, nullptr), recorder);
            else
                all.at(sent % all.size()).make(base(), &manager, recorder);
            batch.push_back(std::move(recorder));
        }
        // The batch is waited for in full before its recorders go, since a request still alive
        // would report into a destroyed one.
        for (const auto &recorder : batch) {
            ASSERT_TRUE(recorder->waitForEnd());
            // Counts requests that reported at least once, not events, so the sum must equal the
            // number sent.
            reported += recorder->events().isEmpty() ? 0 : 1;
        }
    }
    EXPECT_EQ(reported, 1000);

    // Requests that go with their parent in mid-flight report nothing and
    // leave no reply behind.
    ScriptedAnswer slow = ScriptedAnswer::json("{}");
    slow.delayMs = 2000;
    // The count of exactly two requests below depends on the thousand recorded so far being
    // dropped here along with the old routes.
    ASSERT_TRUE(routes.clear());
    ASSERT_TRUE(routes.script("GET", "/context/slow/event/", slow));
    ASSERT_TRUE(routes.script("PUT", "/context/slow/", slow));
    auto parent = std::make_unique<QObject>();
    auto *poll = new GetContextEvent(base(), "slow", &manager, parent.get());
    auto *set = new SetContext(base(), "slow", document(), &manager, parent.get());
    Recorder pollEvents(poll);
    Recorder setEvents(set);
    poll->send();
    set->send();
    // Both requests have reached the daemon and their answers are 2000 ms away, so the parent is
    // destroyed while the transfers are really under way.
    ASSERT_TRUE(waitUntil([this] { return routes.requests().size() == 2; }));
    // Deletes both requests at once, as its children; poll and set must not be used after this.
    parent.reset();
    EXPECT_TRUE(pollEvents.events().isEmpty());
    EXPECT_TRUE(setEvents.events().isEmpty());
    // The replies are children of the manager, not of the requests, so they can outlive them and
    // may need turns of the loop to go. A reply left over from the first thousand would also keep
    // this list from becoming empty.
    EXPECT_TRUE(waitUntil([this] { return manager.findChildren<QNetworkReply *>().isEmpty(); }, 5000))
        << manager.findChildren<QNetworkReply *>().size();
}
