// The local context provider against the test plug-in's scripted context
// routes: the id that creation answers set, what fetching and publishing
// report, and a poll that outlives its limit.
#include "contexttest.h"

#include <QJsonDocument>
#include <QSignalSpy>

#include <memory>

using requesttest::waitUntil;
using testsupport::ScriptedAnswer;
using webservice::LocalContextProvider;

namespace {

const QString providerCategory = "ch.orlaxe.vumo.vumoui.webserviceprovider";

class LocalContextProviderTest : public requesttest::ServiceTest
{
protected:
    LocalContextProviderTest() : ServiceTest(testsupport::ServiceProcess::TestPlugin) {}

    void SetUp() override
    {
        ServiceTest::SetUp();
        local.reset(new LocalContextProvider(base(), QString(), provider));
        log.follow(*local);
        QObject::connect(local.get(), &LocalContextProvider::createContextSuccess,
                         [this] { log.lines << "createContextSuccess"; });
        QObject::connect(local.get(), &LocalContextProvider::createContextError,
                         [this](const QString &message) { log.lines << "createContextError " + message; });
        QObject::connect(local.get(), &LocalContextProvider::getContextError,
                         [this](const QString &message) { log.lines << "getContextError " + message; });
        QObject::connect(local.get(), &LocalContextProvider::setContextError,
                         [this](const QString &message) { log.lines << "setContextError " + message; });
    }

    contexttest::SignalLog log;
    WebServiceProvider provider{base()};
    std::unique_ptr<LocalContextProvider> local;
};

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
    for (const auto &answer : answers) {
        SCOPED_TRACE(answer.first.toStdString());
        ASSERT_TRUE(routes.script("POST", "/context/", ScriptedAnswer::json(answer.first, 201)));
        local->createContext(document());
        EXPECT_EQ(local->contextId(), answer.second);
    }
    EXPECT_TRUE(capture.contains(QtDebugMsg, "initialize() context created with id \"ctx1\" for localContextProvider",
                                 providerCategory))
        << capture.dump().toStdString();
    EXPECT_TRUE(log.lines.isEmpty()) << log.lines.join('\n').toStdString();

    // The creation that does not wait tells its outcome.
    ASSERT_TRUE(routes.script("POST", "/context/", ScriptedAnswer::json(R"({"_id": "ctx2"})", 201)));
    local->sendCreateContext(document());
    ASSERT_TRUE(waitUntil([&] { return !log.lines.isEmpty(); }));
    EXPECT_EQ(local->contextId(), "ctx2");
    ASSERT_TRUE(routes.script("POST", "/context/", ScriptedAnswer::json(R"({"error": "No room."})", 500)));
    local->sendCreateContext(document());
    ASSERT_TRUE(waitUntil([&] { return log.lines.size() == 2; }));
    EXPECT_EQ(log.lines, (QStringList{"createContextSuccess", "createContextError No room."}));
    EXPECT_EQ(local->contextId(), "ctx2");
}

TEST_F(LocalContextProviderTest, FetchesAndPublicationsReportEachForItself)
{
    ASSERT_TRUE(routes.script("POST", "/context/", ScriptedAnswer::json(R"({"_id": "ctx"})", 201)));
    local->createContext(document());
    ASSERT_TRUE(routes.script("GET", "/context/ctx/event/", ScriptedAnswer::json(R"({"input": "a"})")));
    ASSERT_TRUE(routes.script("PUT", "/context/ctx/", ScriptedAnswer::json(R"({"input": "b"})")));

    local->getContext();
    local->getContext();
    local->setContext(QJsonDocument(QJsonObject{{"input", "b"}}));
    ASSERT_TRUE(waitUntil([&] { return log.lines.size() == 3; }));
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
    late.delayMs = 60000;
    ASSERT_TRUE(routes.script("GET", "/context/ctx/event/", late));
    local->setPollLimit(300);

    testsupport::LogCapture capture;
    local->getContext();
    ASSERT_TRUE(waitUntil([&] { return routes.requests("GET", "/context/ctx/event/").size() >= 3; }));
    EXPECT_TRUE(log.lines.isEmpty()) << log.lines.join('\n').toStdString();
    // The poll's normal end: nothing above Debug.
    for (const testsupport::CapturedMessage &message : capture.messages())
        EXPECT_EQ(message.type, QtDebugMsg) << message.category.toStdString() << ": " << message.text.toStdString();

    ASSERT_TRUE(routes.script("GET", "/context/ctx/event/", ScriptedAnswer::json(R"({"input": "now"})")));
    ASSERT_TRUE(waitUntil([&] { return !log.lines.isEmpty(); }));
    EXPECT_EQ(log.lines, QStringList{"context now"});
}

// The loop's requests share one run of failures: the first failure is
// logged with its reason, the repeats of any of them at Debug, and the first
// answer ends the run once.
TEST_F(LocalContextProviderTest, ARunOfFailuresOfTheLoopIsLoggedWhenItStartsAndWhenItEnds)
{
    QLoggingCategory::setFilterRules(QStringLiteral("ch.orlaxe.*.debug=true"));
    const std::shared_ptr<void> rules(nullptr, [](void *) { QLoggingCategory::setFilterRules(QString()); });
    qint64 now = 0;
    local->setFailureClock([&now] { return now; });
    const ScriptedAnswer busy = ScriptedAnswer::json(R"({"error": "Busy."})", 503);
    ASSERT_TRUE(routes.script("POST", "/context/", busy));
    ASSERT_TRUE(routes.script("PUT", "/context//", busy));
    testsupport::LogCapture capture;
    const auto loud = [&] {
        QStringList lines;
        for (const testsupport::CapturedMessage &message : capture.messages()) {
            if (message.type != QtDebugMsg)
                lines << message.text;
        }
        return lines;
    };

    for (int i = 0; i < 2; ++i) {
        now += 5000;
        local->sendCreateContext(document());
        ASSERT_TRUE(waitUntil([&] { return log.lines.size() == i + 1; }));
    }
    now += 5000;
    local->setContext(document());
    ASSERT_TRUE(waitUntil([&] { return log.lines.size() == 3; }));
    EXPECT_EQ(loud(), QStringList{"Error encountered setting the context. Reason: Busy."});
    EXPECT_EQ(capture.count("Error encountered setting the context. Reason: Busy."), 3);

    ASSERT_TRUE(routes.script("POST", "/context/", ScriptedAnswer::json(R"({"_id": "ctx"})", 201)));
    now += 5000;
    local->sendCreateContext(document());
    ASSERT_TRUE(waitUntil([&] { return log.lines.size() == 4; }));
    EXPECT_EQ(loud(), (QStringList{"Error encountered setting the context. Reason: Busy.",
                                   "Following the context at the local service works again after 15 s and 3 failed "
                                   "tries."}));
}

// The start-up creation answered after its 30 s wait: the answer still sets
// the id, the loop sends no second creation meanwhile and then follows it.
TEST_F(LocalContextProviderTest, ALateCreationAnswerSetsTheIdAndNoSecondCreationIsSent)
{
    ScriptedAnswer late = ScriptedAnswer::json(R"({"_id": "late1"})", 201);
    late.delayMs = 32000;
    ASSERT_TRUE(routes.script("POST", "/context/", late));
    ScriptedAnswer waiting = ScriptedAnswer::json(R"({"input": "later"})");
    waiting.delayMs = 60000;
    ASSERT_TRUE(routes.script("GET", "/context/late1/event/", waiting));

    ContextService service;
    service.reconnectToLocalContextProvider(local.get());
    service.initialize();
    EXPECT_TRUE(local->contextId().isEmpty());
    ASSERT_TRUE(waitUntil([&] { return local->contextId() == "late1"; }, 20000));
    EXPECT_TRUE(log.lines.contains("createContextSuccess")) << log.lines.join('\n').toStdString();
    ASSERT_TRUE(waitUntil([&] { return routes.requests("GET", "/context/late1/event/").size() == 1; }));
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
    QObject::connect(local.get(), &LocalContextProvider::contextChecked, [&](CheckContext::Outcome outcome) {
        outcomes << outcome;
        if (outcomes.size() > 1)
            return;
        // The service lost the context meanwhile: the next answer tells.
        EXPECT_TRUE(routes.script("GET", "/context/ctx/", ScriptedAnswer::json(R"({"error": "No context."})", 404)));
        local->checkContext();
    });
    local->checkContext();
    ASSERT_TRUE(waitUntil([&] { return outcomes.size() == 2; }, 5000)) << outcomes.size();
    EXPECT_EQ(outcomes, (QList<CheckContext::Outcome>{CheckContext::Held, CheckContext::Missing}));
    EXPECT_EQ(routes.requests("GET", "/context/ctx/").size(), 2);
    EXPECT_FALSE(local->checkOutstanding());
}
