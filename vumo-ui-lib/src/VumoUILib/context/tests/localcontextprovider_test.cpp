// The local context provider against the test plug-in's scripted context
// routes: the id that creation answers set, what fetching and publishing
// report, and a poll that outlives its limit.
#include "contexttest.h"

#include <QJsonDocument>
#include <QSignalSpy>

#include <functional>
#include <memory>

using requesttest::waitUntil;
using testsupport::ScriptedAnswer;
using webservice::LocalContextProvider;

namespace {

const QString providerCategory = "ch.orlaxe.vumo.vumoui.webserviceprovider";

// The daemon runs with the test plug-in alone, without the context plug-in, so the answers under
// /context/ are the ones each test scripts through the routes. The signals of the provider under
// test end up as text lines in one log, which the tests wait on and compare.
class LocalContextProviderTest : public requesttest::ServiceTest
{
protected:
    LocalContextProviderTest() : ServiceTest(testsupport::ServiceProcess::TestPlugin) {}

    void SetUp() override
    {
        ServiceTest::SetUp();
        // A new provider for each test, so no test starts with an id, a poll limit or a run of
        // failures left by the one before.
        local.reset(new LocalContextProvider(base(), QString(), provider));
        log.follow(*local);
        // These lines come on top of the "context <input>" and "published" lines that follow()
        // adds. Errors carry their message, so a test can tell whose text was reported.
        QObject::connect(local.get(), &LocalContextProvider::createContextSuccess,
                         [this] { log.lines << "createContextSuccess"; });
        QObject::connect(local.get(), &LocalContextProvider::createContextError,
                         [this](const QString &message) { log.lines << "createContextError " + message; });
        QObject::connect(local.get(), &LocalContextProvider::getContextError,
                         [this](const QString &message) { log.lines << "getContextError " + message; });
        QObject::connect(local.get(), &LocalContextProvider::setContextError,
                         [this](const QString &message) { log.lines << "setContextError " + message; });
    }

    // Members are destroyed in reverse order: the local provider goes first, then the web service
    // provider it was built on, and the log its handlers write to goes last. Keep this order.
    contexttest::SignalLog log;
    WebServiceProvider provider{base()};
    std::unique_ptr<LocalContextProvider> local;
};

// One fixed body for creations and publications; the scripted answer decides the outcome, not what
// is sent.
QJsonDocument document()
{
    return QJsonDocument(QJsonObject{{"input", ""}});
}

} // namespace

TEST_F(LocalContextProviderTest, CreationAnswersSetTheId)
{
    testsupport::LogCapture capture;
    // A string "_id" becomes the id, a number an empty one; an answer
    // without leaves it. The waiting creation emits nothing.
    const QList<QPair<QByteArray, QString>> answers{
        {R"({"_id": "ctx1"})", "ctx1"},
        {R"({"patient": null})", "ctx1"},
        {R"({"_id": 42})", ""},
    };
    // The order of the cases matters, because all of them go through the same provider: the second
    // expects the "ctx1" that the first one set, and the third then replaces it with an empty id.
    for (const auto &answer : answers) {
        SCOPED_TRACE(answer.first.toStdString());
        ASSERT_TRUE(routes.script("POST", "/context/", ScriptedAnswer::json(answer.first, 201)));
        // This call returns only after the answer was handled, so the id can be compared on the
        // next line without waiting.
        local->createContext(document());
        EXPECT_EQ(local->contextId(), answer.second);
    }
    EXPECT_TRUE(capture.contains(QtDebugMsg, "initialize() context created with id \"ctx1\" for localContextProvider",
                                 providerCategory))
        << capture.dump().toStdString();
    // The log must still be empty here for another reason too: the wait below takes the first line
    // that appears as the outcome of the creation that does not wait.
    EXPECT_TRUE(log.lines.isEmpty()) << log.lines.join('\n').toStdString();

    // The creation that does not wait tells its outcome.
    ASSERT_TRUE(routes.script("POST", "/context/", ScriptedAnswer::json(R"({"_id": "ctx2"})", 201)));
    local->sendCreateContext(document());
    ASSERT_TRUE(waitUntil([&] { return !log.lines.isEmpty(); }));
    EXPECT_EQ(local->contextId(), "ctx2");
    // Scripting a route again replaces its former answer. The text expected after
    // "createContextError" is the "error" member of this body, and the failed creation leaves the
    // id "ctx2" as it was.
    ASSERT_TRUE(routes.script("POST", "/context/", ScriptedAnswer::json(R"({"error": "No room."})", 500)));
    local->sendCreateContext(document());
    ASSERT_TRUE(waitUntil([&] { return log.lines.size() == 2; }));
    EXPECT_EQ(log.lines, (QStringList{"createContextSuccess", "createContextError No room."}));
    EXPECT_EQ(local->contextId(), "ctx2");
}

TEST_F(LocalContextProviderTest, FetchesAndPublicationsReportEachForItself)
{
    // The id from this answer goes into the paths of the later requests, so the creation has to
    // come before the fetches and the publication.
    ASSERT_TRUE(routes.script("POST", "/context/", ScriptedAnswer::json(R"({"_id": "ctx"})", 201)));
    local->createContext(document());
    ASSERT_TRUE(routes.script("GET", "/context/ctx/event/", ScriptedAnswer::json(R"({"input": "a"})")));
    ASSERT_TRUE(routes.script("PUT", "/context/ctx/", ScriptedAnswer::json(R"({"input": "b"})")));

    // Two fetches without waiting in between: the second neither replaces the first nor is
    // dropped, so two requests reach the route and each gives a "context a" line. Keeping to one
    // poll at a time is therefore up to the caller.
    local->getContext();
    local->getContext();
    local->setContext(QJsonDocument(QJsonObject{{"input", "b"}}));
    ASSERT_TRUE(waitUntil([&] { return log.lines.size() == 3; }));
    // The three requests are open together and may be answered in any order, so the lines are
    // sorted before they are compared.
    log.lines.sort();
    EXPECT_EQ(log.lines, (QStringList{"context a", "context a", "published"}));
    EXPECT_EQ(routes.requests("GET", "/context/ctx/event/").size(), 2);

    // A failed fetch reports twice: the network layer's text, then the
    // service's message.
    log.lines.clear();
    ASSERT_TRUE(routes.script("GET", "/context/ctx/event/", ScriptedAnswer::json(R"({"error": "Gone."})", 500)));
    ASSERT_TRUE(routes.script("PUT", "/context/ctx/", ScriptedAnswer::json(R"({"error": "Refused."})", 500)));
    local->getContext();
    ASSERT_TRUE(waitUntil([&] { return log.lines.size() == 2; }));
    // Only the prefix is compared, since the rest is the network layer's own wording.
    EXPECT_TRUE(log.lines.first().startsWith("getContextError ")) << log.lines.first().toStdString();
    EXPECT_EQ(log.lines.last(), "getContextError Gone.");
    local->setContext(document());
    ASSERT_TRUE(waitUntil([&] { return log.lines.size() == 3; }));
    EXPECT_EQ(log.lines.last(), "setContextError Refused.");
}

TEST_F(LocalContextProviderTest, PollPastItsLimitIsFollowedByTheNext)
{
    ASSERT_TRUE(routes.script("POST", "/context/", ScriptedAnswer::json(R"({"_id": "ctx"})", 201)));
    local->createContext(document());
    ScriptedAnswer late = ScriptedAnswer::json(R"({"input": "late"})");
    // Far beyond the limit of 300 ms set below, so every poll sent to this answer ends at the
    // limit and not by being answered.
    late.delayMs = 60000;
    ASSERT_TRUE(routes.script("GET", "/context/ctx/event/", late));
    local->setPollLimit(300);

    testsupport::LogCapture capture;
    local->getContext();
    // One getContext() leads to three requests: the provider sends the next poll by itself when
    // one reaches its limit, here at about 300 and 600 ms.
    ASSERT_TRUE(waitUntil([&] { return routes.requests("GET", "/context/ctx/event/").size() >= 3; }));
    EXPECT_TRUE(log.lines.isEmpty()) << log.lines.join('\n').toStdString();
    // The poll's normal end: nothing above Debug.
    for (const testsupport::CapturedMessage &message : capture.messages())
        EXPECT_EQ(message.type, QtDebugMsg) << message.category.toStdString() << ": " << message.text.toStdString();

    // The polling is still going on, so no new getContext() is needed: a later poll meets this
    // answer, and the polls that ran out before it have left no line.
    ASSERT_TRUE(routes.script("GET", "/context/ctx/event/", ScriptedAnswer::json(R"({"input": "now"})")));
    ASSERT_TRUE(waitUntil([&] { return !log.lines.isEmpty(); }));
    EXPECT_EQ(log.lines, QStringList{"context now"});
}

// The loop's requests share one run of failures: the first failure is
// logged with its reason, the repeats of any of them at Debug, and the next
// answer of the service ends the run once, whichever request gets it; a poll
// the service held to its limit is such an answer.
TEST_F(LocalContextProviderTest, ARunOfFailuresOfTheLoopIsLoggedWhenItStartsAndWhenItEnds)
{
    // The repeated failures are logged at Debug, so without this rule they could be missing from
    // the capture and the count of them below would fail.
    QLoggingCategory::setFilterRules(QStringLiteral("ch.orlaxe.*.debug=true"));
    // A shared_ptr runs its deleter even for a null pointer, which a unique_ptr would not. The
    // rules are thus reset on every way out of the test, also when an ASSERT returns early.
    const std::shared_ptr<void> rules(nullptr, [](void *) { QLoggingCategory::setFilterRules(QString()); });
    // No context yet: the loop's routes have an empty id.
    const QString pollPath = "/context//event/";
    ScriptedAnswer held = ScriptedAnswer::json(R"({"input": "later"})");
    held.delayMs = 60000;
    // The ways a run can end: the route that stops refusing, its new answer and the request that
    // meets it. The short limit is set only in the last case's own request, so the failing tries
    // before it run with the usual one.
    const struct
    {
        const char *name;
        QString method;
        QString path;
        ScriptedAnswer answer;
        std::function<void(LocalContextProvider &)> send;
    } ends[] = {
        {"a creation answered", "POST", "/context/", ScriptedAnswer::json(R"({"_id": "ctx"})", 201),
         [](LocalContextProvider &loop) { loop.sendCreateContext(document()); }},
        {"a poll answered", "GET", pollPath, ScriptedAnswer::json(R"({"input": "now"})"),
         [](LocalContextProvider &loop) { loop.getContext(); }},
        {"a poll held to its limit", "GET", pollPath, held,
         [](LocalContextProvider &loop) {
             loop.setPollLimit(200);
             loop.getContext();
         }},
    };
    const ScriptedAnswer busy = ScriptedAnswer::json(R"({"error": "Busy."})", 503);
    // The start line names the poll's address, so it fits only while the first of the tries below
    // is a poll.
    const QString pollStart = "Error encountered querying the context with " + base() + pollPath + " Reason: Busy.";
    // The time counts from the first failure, not from the start of the clock: the tries fail at
    // 5, 10, 15 and 20 s and the answer comes at 25 s, which gives 25 - 5 = 20 s and 4 tries.
    const QString end = "Following the context at the local service works again after 20 s and 4 failed tries.";

    for (const auto &c : ends) {
        SCOPED_TRACE(c.name);
        // All three routes are set to refuse again in each round, because the round before left
        // one of them answering.
        ASSERT_TRUE(routes.script("POST", "/context/", busy));
        ASSERT_TRUE(routes.script("PUT", "/context//", busy));
        ASSERT_TRUE(routes.script("GET", pollPath, busy));
        // A provider of its own for each round, so that the run of failures starts from nothing;
        // the fixture's one takes no part.
        LocalContextProvider loop(base(), QString(), provider);
        qint64 now = 0;
        loop.setFailureClock([&now] { return now; });
        QSignalSpy pollFailed(&loop, &LocalContextProvider::getContextError);
        QSignalSpy creationFailed(&loop, &LocalContextProvider::createContextError);
        QSignalSpy publicationFailed(&loop, &LocalContextProvider::setContextError);
        // A failed poll reports twice.
        const auto failures = [&] { return pollFailed.size() / 2 + creationFailed.size() + publicationFailed.size(); };
        testsupport::LogCapture capture;

        // Different kinds of request in one run: if each kind kept its own, the first creation and
        // the publication would add start lines of their own.
        const std::function<void()> tries[] = {
            [&] { loop.getContext(); },
            [&] { loop.sendCreateContext(document()); },
            [&] { loop.getContext(); },
            [&] { loop.setContext(document()); },
        };
        // One try at a time, and the clock moves only between them. The halved count of poll
        // errors rounds down, so after the first of a poll's two reports it is still 1 / 2 = 0 and
        // the wait goes on until the second.
        for (const auto &attempt : tries) {
            const int before = failures();
            now += 5000;
            attempt();
            ASSERT_TRUE(waitUntil([&] { return failures() == before + 1; })) << capture.dump().toStdString();
        }
        // Each failed try is logged once, whatever its level; the comparison of the loud lines
        // below then shows that three of the four were at Debug.
        EXPECT_EQ(capture.count("Reason: Busy."), 4);

        ASSERT_TRUE(routes.script(c.method, c.path, c.answer));
        now += 5000;
        c.send(loop);
        // The log line is what is waited for, because a poll held to its limit gives no signal
        // that could be counted.
        ASSERT_TRUE(waitUntil([&] { return capture.contains(QtInfoMsg, " works again after "); }))
            << capture.dump().toStdString();
        QStringList loud;
        for (const testsupport::CapturedMessage &message : capture.messages()) {
            if (message.type != QtDebugMsg)
                loud << message.text;
        }
        EXPECT_EQ(loud, (QStringList{pollStart, end}));
    }
}

// Failures that find no service are one outage of the service, whichever
// poll meets it: the context loop's are told by the same start line and end
// line as the provider's polls, and its own end only at Debug.
TEST_F(LocalContextProviderTest, TheLoopsFailuresWithoutAServiceAreTheOutageOfEveryPoll)
{
    QLoggingCategory::setFilterRules(QStringLiteral("ch.orlaxe.*.debug=true"));
    const std::shared_ptr<void> rules(nullptr, [](void *) { QLoggingCategory::setFilterRules(QString()); });
    qint64 now = 0;
    // Both objects read the same clock, since the outage begins with a failure of one and ends
    // with an answer to the other.
    provider.setFailureClock([&now] { return now; });
    local->setFailureClock([&now] { return now; });
    // An hour between the provider's own reader checks, so that within the test they happen only
    // where checkReaders() asks for them and the number of tries stays exact.
    provider.setLoopInterval(WebServiceProvider::Loop::ReaderStatus, 3600 * 1000);
    QSignalSpy readers(&provider, &WebServiceProvider::readerStatusChanged);
    QSignalSpy creationFailed(local.get(), &LocalContextProvider::createContextError);
    QSignalSpy created(local.get(), &LocalContextProvider::createContextSuccess);
    // Called by name, so a renamed method shows only at run time, as a failure here. The ASSERT
    // leaves just the lambda; the wait after it is what then stops the test.
    const auto checkReaders = [&] { ASSERT_TRUE(QMetaObject::invokeMethod(&provider, "checkReaderStatus")); };
    testsupport::LogCapture capture;

    // Failures follow at 5 s (creation), 10 s (readers) and 15 s (creation). The readers are
    // answered at 20 s, so the end line says 20 - 5 = 15 s and 3 tries.
    service.stop();
    now += 5000;
    local->sendCreateContext(document());
    ASSERT_TRUE(waitUntil([&] { return creationFailed.size() == 1; }));
    now += 5000;
    checkReaders();
    // The reader check emits its signal for a failure as well, so the same spy counts the failed
    // check here and the answered one later.
    ASSERT_TRUE(waitUntil([&] { return readers.size() == 1; }));
    now += 5000;
    local->sendCreateContext(document());
    ASSERT_TRUE(waitUntil([&] { return creationFailed.size() == 2; }));

    QString why;
    ASSERT_TRUE(service.start(&why)) << why.toStdString();
    ASSERT_TRUE(routes.script("GET", "/vumo/reader/", ScriptedAnswer::json(R"({"readers": []})")));
    ASSERT_TRUE(routes.script("POST", "/context/", ScriptedAnswer::json(R"({"_id": "ctx"})", 201)));
    now += 5000;
    checkReaders();
    ASSERT_TRUE(waitUntil([&] { return readers.size() == 2; }));
    now += 5000;
    // The outage is already over by now; this answer ends the loop's own run, which must add only
    // a Debug line.
    local->sendCreateContext(document());
    ASSERT_TRUE(waitUntil([&] { return created.size() == 1; }));

    QStringList loud;
    for (const testsupport::CapturedMessage &message : capture.messages()) {
        if (message.type != QtDebugMsg)
            loud << message.text;
    }
    // An ASSERT, because first() and last() below need a list that is not empty.
    ASSERT_EQ(loud.size(), 2) << loud.join('\n').toStdString();
    EXPECT_TRUE(loud.first().startsWith("Error encountered setting the context. Reason: ")) << loud.first().toStdString();
    EXPECT_EQ(loud.last(), "Reaching the local service works again after 15 s and 3 failed tries.");
    EXPECT_TRUE(capture.contains(QtDebugMsg, "Following the context at the local service works again after"))
        << capture.dump().toStdString();
}

// The start-up creation answered after its 30 s wait: the answer still sets
// the id, the loop sends no second creation meanwhile and then follows it.
TEST_F(LocalContextProviderTest, ALateCreationAnswerSetsTheIdAndNoSecondCreationIsSent)
{
    ScriptedAnswer late = ScriptedAnswer::json(R"({"_id": "late1"})", 201);
    // Two seconds more than initialize() waits, so it returns without an id and the answer arrives
    // while the loop is already running.
    late.delayMs = 32000;
    ASSERT_TRUE(routes.script("POST", "/context/", late));
    ScriptedAnswer waiting = ScriptedAnswer::json(R"({"input": "later"})");
    // Held longer than the test goes on, so the poll stays open and exactly one request is counted
    // on this route.
    waiting.delayMs = 60000;
    ASSERT_TRUE(routes.script("GET", "/context/late1/event/", waiting));

    ContextService service;
    service.reconnectToLocalContextProvider(local.get());
    service.initialize();
    EXPECT_TRUE(local->contextId().isEmpty());
    ASSERT_TRUE(waitUntil([&] { return local->contextId() == "late1"; }, 20000));
    // A waiting creation answered in time emits nothing; one answered late does report its
    // success.
    EXPECT_TRUE(log.lines.contains("createContextSuccess")) << log.lines.join('\n').toStdString();
    ASSERT_TRUE(waitUntil([&] { return routes.requests("GET", "/context/late1/event/").size() == 1; }));
    // While the id is empty the loop has reason to create a context; a second POST here would mean
    // it did not wait for the creation still open.
    EXPECT_EQ(routes.requests("POST", "/context/").size(), 1);
}

// The answered check is deleted only after its answer's handlers ran: a check
// asked for from within them is a new request with an answer of its own.
TEST_F(LocalContextProviderTest, ACheckAskedForByTheHandlerOfTheLastAnswerIsSent)
{
    using webservice::request::CheckContext;
    ASSERT_TRUE(routes.script("POST", "/context/", ScriptedAnswer::json(R"({"_id": "ctx"})", 201)));
    local->createContext(document());
    ASSERT_TRUE(routes.script("GET", "/context/ctx/", ScriptedAnswer::json(R"({"input": ""})")));

    QList<CheckContext::Outcome> outcomes;
    // The handler runs while the answer is being delivered, so the checkContext() in it is called
    // before the first check has been cleaned up.
    QObject::connect(local.get(), &LocalContextProvider::contextChecked, [&](CheckContext::Outcome outcome) {
        outcomes << outcome;
        // Without this stop each answer would ask for another check, without end.
        if (outcomes.size() > 1)
            return;
        // The service lost the context meanwhile: the next answer tells.
        EXPECT_TRUE(routes.script("GET", "/context/ctx/", ScriptedAnswer::json(R"({"error": "No context."})", 404)));
        local->checkContext();
    });
    local->checkContext();
    // If the check asked for in the handler were taken for the one just answered and not sent, the
    // second outcome would never come and this wait would run out.
    ASSERT_TRUE(waitUntil([&] { return outcomes.size() == 2; }, 5000)) << outcomes.size();
    EXPECT_EQ(outcomes, (QList<CheckContext::Outcome>{CheckContext::Held, CheckContext::Missing}));
    EXPECT_EQ(routes.requests("GET", "/context/ctx/").size(), 2);
    // Once the second answer is handled no check may count as open.
    EXPECT_FALSE(local->checkOutstanding());
}
