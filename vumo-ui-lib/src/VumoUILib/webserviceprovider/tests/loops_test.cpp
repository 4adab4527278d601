// The provider's three loops against the test plug-in's scripted routes:
// when each runs, that each keeps one request out at a time, and what the
// reader and vaccination-record answers become.
#include "providertest.h"

#include <VumoUILib/webservice/getmyvstatus.h>

#include <QSignalSpy>
#include <QTcpServer>
#include <QTcpSocket>
#include <VumoUILib/webservice/getreaderstatus.h>

#include <QSignalSpy>

#include <testsupport/logcapture.h>
#include <testsupport/reservedport.h>

#include <functional>
#include <memory>

using providertest::Loop;
using providertest::outstanding;
using providertest::step;
using requesttest::waitUntil;
using testsupport::ScriptedAnswer;

namespace {

const QString readerPath = "/vumo/reader/";
const QString myvPath = "/myvaccines/status/";
const QString messagePath = "/message/event";
const QString consumptionPath = "/message";
// A loop pause that never runs out during a test.
const int longPause = 3600 * 1000;

QByteArray myvStatus(const QByteArray &plugin, const QByteArray &task, bool synchronizing = false)
{
    return R"({"plugin": ")" + plugin + R"(", "checksettings": {"status": ")" + task
           + R"(", "startdatetime": "2024-03-01T14:03:09"}, "synchronizing": )"
           + (synchronizing ? "true" : "false") + "}";
}

class ProviderLoopsTest : public requesttest::ServiceTest
{
protected:
    ProviderLoopsTest() : ServiceTest(testsupport::ServiceProcess::TestPlugin) {}

    // Until the provider's checks of the kind have reported and gone.
    template<typename Check>
    bool checksEnded(WebServiceProvider &provider)
    {
        return waitUntil([&] { return provider.findChildren<Check *>().isEmpty(); });
    }

    // A provider whose vaccination-record check the test steps, 5 s apart
    // on the failure clock, to the service or to a port where none listens.
    struct StatusSteps
    {
        explicit StatusSteps(ProviderLoopsTest &test) : test(test), provider(test.base())
        {
            refused = QUrl(test.base());
            refused.setPort(closed.port());
            provider.setFailureClock([this] { return now; });
            for (const Loop loop : {Loop::Messages, Loop::MyvStatus, Loop::ReaderStatus})
                provider.setLoopInterval(loop, longPause);
        }
        void check(const QString &baseUrl, const ScriptedAnswer &answer)
        {
            ASSERT_TRUE(test.routes.script("GET", myvPath, answer));
            provider.setBaseUrl(baseUrl);
            now += 5000;
            step(provider, "checkMyVaccinesStatus");
            ASSERT_TRUE(waitUntil([&] { return outstanding(provider.networkAccessManager(), myvPath) == 0; }));
        }
        void checkService(const ScriptedAnswer &answer) { check(test.base(), answer); }
        void checkNoService(const ScriptedAnswer &answer) { check(refused.toString(), answer); }
        // A service that comes back is a new process: new connections.
        void serviceBack() { provider.networkAccessManager()->clearConnectionCache(); }

        ProviderLoopsTest &test;
        const testsupport::ReservedPort closed;
        QUrl refused;
        WebServiceProvider provider;
        qint64 now = 0;
    };

    // The vaccination-record signals of one check, in order.
    static void record(WebServiceProvider &provider, QStringList &lines)
    {
        QObject::connect(&provider, &WebServiceProvider::serviceIsSynchronizingChanged, &provider,
                         [&lines](bool synchronizing) { lines << QStringLiteral("synchronizing %1").arg(synchronizing); });
        QObject::connect(&provider, &WebServiceProvider::myvAccessibleChanged, &provider,
                         [&lines](bool accessible, const QString &message) {
                             lines << QStringLiteral("accessible %1 %2").arg(accessible).arg(message);
                         });
    }
};

} // namespace

TEST_F(ProviderLoopsTest, StatusChecksGoOutAtOnceAndTheFirstMessagePollAfterItsPause)
{
    ASSERT_TRUE(routes.script("GET", readerPath, ScriptedAnswer::json(R"({"readers": []})")));
    ASSERT_TRUE(routes.script("GET", myvPath, ScriptedAnswer::json(myvStatus("ready", "finished"))));
    ASSERT_TRUE(routes.script("GET", messagePath, ScriptedAnswer::json("[]")));

    WebServiceProvider provider(base());
    // Constructed, nothing runs.
    for (const Loop loop : {Loop::Messages, Loop::MyvStatus, Loop::ReaderStatus})
        EXPECT_FALSE(provider.loopTimer(loop).isActive());
    // What each status loop has armed once its first check has reported,
    // looked at as soon as the check's handler has returned.
    QStringList armed;
    const auto state = [&provider](Loop loop) {
        const QTimer &timer = provider.loopTimer(loop);
        return QStringLiteral("%1 %2").arg(timer.isActive() ? "armed" : "idle").arg(timer.interval());
    };
    QObject::connect(
        &provider, &WebServiceProvider::readerStatusChanged, &provider,
        [&] { armed << "reader " + state(Loop::ReaderStatus); }, Qt::QueuedConnection);
    QObject::connect(
        &provider, &WebServiceProvider::myvAccessibleChanged, &provider,
        [&] { armed << "myv " + state(Loop::MyvStatus); }, Qt::QueuedConnection);

    provider.initialize();
    EXPECT_EQ(state(Loop::ReaderStatus), "armed 0");
    EXPECT_EQ(state(Loop::MyvStatus), "armed 0");
    EXPECT_EQ(state(Loop::Messages), "armed 5000");
    EXPECT_EQ(outstanding(provider.networkAccessManager(), messagePath), 0);

    ASSERT_TRUE(waitUntil([&] { return armed.filter("reader").size() >= 1 && armed.filter("myv").size() >= 1; }));
    EXPECT_EQ(armed.filter("reader").first(), "reader armed 1000");
    EXPECT_EQ(armed.filter("myv").first(), "myv armed 30000");
    EXPECT_EQ(routes.requests("GET", myvPath).size(), 1);
}

TEST_F(ProviderLoopsTest, OneCheckOfEachKindAtATimeAndTheSignalsRepeat)
{
    ScriptedAnswer readerAnswer = ScriptedAnswer::json(R"({"readers": [{"name": "Vumo Secure Card Reader"}]})");
    ScriptedAnswer myvAnswer = ScriptedAnswer::json(myvStatus("ready", "finished"));
    readerAnswer.delayMs = myvAnswer.delayMs = 50;
    ASSERT_TRUE(routes.script("GET", readerPath, readerAnswer));
    ASSERT_TRUE(routes.script("GET", myvPath, myvAnswer));

    WebServiceProvider provider(base());
    provider.setLoopInterval(Loop::ReaderStatus, 0);
    provider.setLoopInterval(Loop::MyvStatus, 0);
    QSignalSpy readers(&provider, &WebServiceProvider::readerStatusChanged);
    QSignalSpy myv(&provider, &WebServiceProvider::myvAccessibleChanged);

    // Looks at every pass of the event loop.
    int mostReaderChecks = 0;
    int mostMyvChecks = 0;
    QTimer probe;
    QObject::connect(&probe, &QTimer::timeout, [&] {
        mostReaderChecks = std::max(mostReaderChecks, outstanding(provider.networkAccessManager(), readerPath));
        mostMyvChecks = std::max(mostMyvChecks, outstanding(provider.networkAccessManager(), myvPath));
    });
    probe.start(0);

    provider.initialize();
    ASSERT_TRUE(waitUntil([&] { return readers.size() >= 4 && myv.size() >= 4; }));
    EXPECT_EQ(mostReaderChecks, 1);
    EXPECT_EQ(mostMyvChecks, 1);
    // The same texts again and again: listeners compare for themselves.
    for (const QList<QVariant> &signal : qAsConst(readers))
        EXPECT_EQ(signal, (QVariantList{"ok", "vumo", "Vumo Secure Card Reader connected."}));
    for (const QList<QVariant> &signal : qAsConst(myv))
        EXPECT_EQ(signal, (QVariantList{true, "Last checked at 14:03:09."}));
}

// Every loop logs a run of failures when it starts, with its reason, and
// once when it ends, with how long it lasted and how many tries failed; the
// repeats go to Debug. A kind new to the run starts anew; two kinds in turn
// do not start it again at each turn.
TEST_F(ProviderLoopsTest, ARunOfFailuresOfEveryLoopIsLoggedWhenItStartsAndWhenItEnds)
{
    // A port where nothing listens.
    QUrl refused(base());
    const testsupport::ReservedPort closed;
    refused.setPort(closed.port());
    // A program on the port that does not speak TLS: it answers in plain
    // text and keeps the connection.
    QTcpServer plain;
    ASSERT_TRUE(plain.listen(QHostAddress::LocalHost));
    QObject::connect(&plain, &QTcpServer::newConnection, &plain, [&plain] {
        while (QTcpSocket *socket = plain.nextPendingConnection())
            socket->write("HTTP/1.1 400 Bad Request\r\nContent-Length: 0\r\n\r\n");
    });
    QUrl notTls(base());
    notTls.setPort(plain.serverPort());

    const QByteArray oneMessage = R"([{"id": "m1", "title": "T1", "text": "x", "timestamp": "2024-03-01T10:00:00"}])";
    const auto slot = [](const char *name) {
        return [name](WebServiceProvider &provider) { step(provider, name); };
    };
    const struct
    {
        const char *name;
        std::function<void(WebServiceProvider &)> send;
        QString method;
        QString path;
        // A failure restarts the message loop after its pause.
        bool messageLoop;
        QString category;
        QString failure;
        QString activity;
        ScriptedAnswer success;
    } polls[] = {
        {"pollMessages", slot("pollMessages"), "GET", messagePath, true, "ch.orlaxe.vumo.vumoui.pollmessageevent",
         "Error encountered long polling messages.", "Long polling messages", ScriptedAnswer::json(oneMessage)},
        // The listener's answer continues the message loop, within its run.
        {"sendMessageConsumption",
         [](WebServiceProvider &provider) { provider.sendMessageConsumption({{"m1"}}); }, "POST", consumptionPath,
         true, "ch.orlaxe.vumo.vumoui.synchronizemessages", "Error encountered synchronizing messages.",
         "Long polling messages", ScriptedAnswer::json(oneMessage)},
        {"checkMyVaccinesStatus", slot("checkMyVaccinesStatus"), "GET", myvPath, false,
         "ch.orlaxe.vumo.vumoui.getmyvstatus", "Error encountered querying the vaccination-record status.",
         "Querying the vaccination-record status", ScriptedAnswer::json(myvStatus("ready", "finished"))},
        {"checkReaderStatus", slot("checkReaderStatus"), "GET", readerPath, false,
         "ch.orlaxe.vumo.vumoui.getreaderstatus", "Error encountered querying the card readers.",
         "Querying the card readers", ScriptedAnswer::json(R"({"readers": []})")},
    };
    const ScriptedAnswer busy = ScriptedAnswer::json(R"({"error": "Busy."})", 503);
    const ScriptedAnswer missing = ScriptedAnswer::json(R"({"error": "Not found."})", 404);
    // Each kind of failure, and another kind of the same sort: one that
    // reaches the service would end a run of those that do not. Those that
    // find no service are one outage of the service for every poll: its
    // start and end are told once, whatever the reason.
    const struct
    {
        const char *name;
        QString base;
        QString other;
        QString otherReason;
        bool reached;
    } kinds[] = {
        {"connection refused", refused.toString(), notTls.toString(), "SSL handshake failed", false},
        {"a program that does not speak TLS", notTls.toString(), refused.toString(), "Connection refused", false},
        {"an error answer", base(), base(), "Not found.", true},
    };

    // The repeats' lines are seen too.
    QLoggingCategory::setFilterRules(QStringLiteral("ch.orlaxe.*.debug=true"));
    const std::shared_ptr<void> rules(nullptr, [](void *) { QLoggingCategory::setFilterRules(QString()); });
    for (const auto &poll : polls) {
        for (const auto &kind : kinds) {
            SCOPED_TRACE(std::string(poll.name) + ", " + kind.name);
            WebServiceProvider provider(kind.base);
            qint64 now = 1000000;
            provider.setFailureClock([&now] { return now; });
            for (const Loop loop : {Loop::Messages, Loop::MyvStatus, Loop::ReaderStatus})
                provider.setLoopInterval(loop, longPause);
            testsupport::LogCapture log;
            // One run of the loop, 5 s after the one before.
            const auto run = [&](const QString &baseUrl, const ScriptedAnswer &answer) {
                ASSERT_TRUE(routes.script(poll.method, poll.path, answer));
                provider.setBaseUrl(baseUrl);
                now += 5000;
                poll.send(provider);
                ASSERT_TRUE(waitUntil([&] {
                    return outstanding(provider.networkAccessManager(), poll.path) == 0
                           && (!poll.messageLoop || provider.loopTimer(Loop::Messages).isActive());
                }));
            };
            const auto lines = [&](QtMsgType type, const QString &start) {
                QStringList found;
                for (const testsupport::CapturedMessage &message : log.messages()) {
                    if (message.type == type && message.category == poll.category && message.text.startsWith(start))
                        found << message.text;
                }
                return found;
            };
            const QString started = poll.failure + " Reason: ";
            // An outage of the service starts with a warning; a failure the
            // service answers is this poll's alone.
            const QtMsgType startLevel = kind.reached ? QtInfoMsg : QtWarningMsg;

            run(kind.base, busy);
            run(kind.base, busy);
            EXPECT_EQ(lines(startLevel, started).size(), 1) << log.dump().toStdString();
            EXPECT_EQ(lines(QtDebugMsg, started).size(), 1);
            // Another kind starts anew, unless both found no service; the
            // first again is a repeat.
            run(kind.other, missing);
            const QStringList firstStart{lines(startLevel, started).value(0)};
            EXPECT_EQ(lines(startLevel, started),
                      kind.reached ? firstStart + QStringList{started + kind.otherReason} : firstStart);
            run(kind.base, busy);
            EXPECT_EQ(lines(startLevel, started).size(), kind.reached ? 2 : 1);
            EXPECT_EQ(lines(QtDebugMsg, started).size(), kind.reached ? 2 : 3);
            EXPECT_TRUE(lines(QtInfoMsg, poll.activity).isEmpty());

            ASSERT_TRUE(routes.script(poll.method, poll.path, poll.success));
            provider.setBaseUrl(base());
            now += 5000;
            poll.send(provider);
            const QString activity = kind.reached ? poll.activity : QStringLiteral("Reaching the local service");
            const QString end = activity + " works again after 20 s and 4 failed tries.";
            const auto ends = [&] {
                QStringList found;
                for (const testsupport::CapturedMessage &message : log.messages()) {
                    if (message.type == QtInfoMsg && message.text.contains(" works again after "))
                        found << message.text;
                }
                return found;
            };
            ASSERT_TRUE(waitUntil([&] { return !ends().isEmpty(); })) << log.dump().toStdString();
            ASSERT_TRUE(waitUntil([&] { return outstanding(provider.networkAccessManager(), poll.path) == 0; }));
            if (!poll.messageLoop) {
                now += 5000;
                poll.send(provider);
                ASSERT_TRUE(waitUntil([&] { return outstanding(provider.networkAccessManager(), poll.path) == 0; }));
            }
            EXPECT_EQ(ends(), QStringList{end}) << log.dump().toStdString();
            // Nothing else above Debug: no warning, no line of another loop.
            QStringList loud;
            for (const testsupport::CapturedMessage &message : log.messages()) {
                if (message.type != QtDebugMsg)
                    loud << message.category + ": " + message.text;
            }
            EXPECT_EQ(loud.size(), kind.reached ? 3 : 2) << loud.join('\n').toStdString();
        }
    }
}

// A long poll that reaches the service after failures holds its answer,
// maybe for minutes. After an outage the run ends once the service took the
// poll; after failures the service answered, once it held the poll to its
// limit.
TEST_F(ProviderLoopsTest, AHeldMessagePollEndsTheRunOfFailuresBeforeItAnswers)
{
    QUrl refused(base());
    const testsupport::ReservedPort closed;
    refused.setPort(closed.port());
    ScriptedAnswer held = ScriptedAnswer::json("[]");
    held.delayMs = 60000;
    const struct
    {
        const char *name;
        QString failingBase;
        // Of the held poll; the default outlasts the test.
        int pollLimit;
        QString end;
        QString notEnded;
    } cases[] = {
        {"no service", refused.toString(), PollMessageEvent::defaultPollLimit,
         "Reaching the local service works again after 15 s and 3 failed tries.", "Long polling messages works again"},
        {"answered failures", base(), 200, "Long polling messages works again after 15 s and 3 failed tries.",
         "Reaching the local service works again"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        ASSERT_TRUE(routes.script("GET", messagePath, ScriptedAnswer::json(R"({"error": "Busy."})", 503)));
        WebServiceProvider provider(c.failingBase);
        qint64 now = 0;
        provider.setFailureClock([&now] { return now; });
        provider.setLoopInterval(Loop::Messages, longPause);
        testsupport::LogCapture log;
        for (int i = 0; i < 3; ++i) {
            now += 5000;
            step(provider, "pollMessages");
            ASSERT_TRUE(waitUntil([&] {
                return outstanding(provider.networkAccessManager(), messagePath) == 0
                       && provider.loopTimer(Loop::Messages).isActive();
            }));
        }
        ASSERT_TRUE(routes.script("GET", messagePath, held));
        provider.setBaseUrl(base());
        provider.setMessagePollLimit(c.pollLimit);
        now += 5000;
        step(provider, "pollMessages");
        ASSERT_TRUE(waitUntil([&] { return log.contains(QtInfoMsg, c.end); })) << log.dump().toStdString();
        // Still held, or the next poll after the limit.
        EXPECT_EQ(outstanding(provider.networkAccessManager(), messagePath), 1);
        EXPECT_FALSE(log.contains(QtInfoMsg, c.notEnded)) << log.dump().toStdString();
    }
}

TEST_F(ProviderLoopsTest, AnOutageInsideAPollsOwnRunEndsTheOutageAndNotTheRun)
{
    // A plug-in the service lacks, then the service gone for a while, then
    // back and still lacking it: the poll's own failure never ended.
    StatusSteps steps(*this);
    testsupport::LogCapture log;
    const ScriptedAnswer missing = ScriptedAnswer::json(R"({"error": "Not found."})", 404);
    steps.checkService(missing);
    steps.checkNoService(missing);
    steps.checkNoService(missing);
    steps.serviceBack();
    steps.checkService(missing);
    steps.checkService(missing);
    const QString category = "ch.orlaxe.vumo.vumoui.getmyvstatus";
    EXPECT_TRUE(log.contains(QtInfoMsg, "Reaching the local service works again after 10 s and 2 failed tries."))
        << log.dump().toStdString();
    EXPECT_FALSE(log.contains(QtInfoMsg, "Querying the vaccination-record status works again", category))
        << log.dump().toStdString();
    QStringList started;
    for (const testsupport::CapturedMessage &message : log.messages()) {
        if (message.type == QtInfoMsg && message.category == category)
            started << message.text;
    }
    EXPECT_EQ(started, QStringList{"Error encountered querying the vaccination-record status. Reason: Not found."})
        << log.dump().toStdString();

    steps.checkService(ScriptedAnswer::json(myvStatus("ready", "finished")));
    EXPECT_TRUE(log.contains(QtInfoMsg, "Querying the vaccination-record status works again after 25 s and 5 failed tries.",
                             category))
        << log.dump().toStdString();
}

// A poll's own run of failures that the service answered ended, then the
// service was out and back: the next run of that poll starts afresh at its
// next failure, and its end line counts that run alone, not the outage.
TEST_F(ProviderLoopsTest, APollsRunThatEndedLeavesNothingToTheNextOne)
{
    StatusSteps steps(*this);
    testsupport::LogCapture log;
    const ScriptedAnswer missing = ScriptedAnswer::json(R"({"error": "Not found."})", 404);
    const ScriptedAnswer ready = ScriptedAnswer::json(myvStatus("ready", "finished"));
    const QString category = "ch.orlaxe.vumo.vumoui.getmyvstatus";
    const QString end = "Querying the vaccination-record status works again after 5 s and 1 failed try.";
    steps.checkService(missing);
    steps.checkService(ready);
    EXPECT_EQ(log.count(end, category), 1) << log.dump().toStdString();

    steps.checkNoService(ready);
    steps.checkNoService(ready);
    steps.serviceBack();
    steps.checkService(missing);
    steps.checkService(ready);
    EXPECT_TRUE(log.contains(QtInfoMsg, "Reaching the local service works again after 10 s and 2 failed tries."))
        << log.dump().toStdString();
    EXPECT_EQ(log.count(end, category), 2) << log.dump().toStdString();
    EXPECT_FALSE(log.contains("works again after 15 s", category)) << log.dump().toStdString();
}

TEST_F(ProviderLoopsTest, ReaderStatus)
{
    const QVariantList vumo{"ok", "vumo", "Vumo Secure Card Reader connected."};
    const QVariantList noReader{"warning", "", "No card reader detected."};
    const QList<QPair<ScriptedAnswer, QVariantList>> cases{
        {ScriptedAnswer::json(R"({"readers": [{"name": "Cherry SmartTerminal"}, {"name": "Vumo Secure Card Reader 1"}]})"),
         vumo},
        {ScriptedAnswer::json(R"({"readers": [{"name": "Vumo Secure Card Reader 1"}, {"name": "Cherry SmartTerminal"}]})"),
         vumo},
        {ScriptedAnswer::json(R"({"readers": [{"name": "Virtual PCD"}, {"name": "cherry smartterminal st"}]})"),
         {"ok", "cherry", "Cherry Card Reader connected."}},
        // Only this capitalisation is the product reader.
        {ScriptedAnswer::json(R"({"readers": [{"name": "VUMO Secure Card Reader"}]})"), noReader},
        {ScriptedAnswer::json(R"({"devices": [{"name": "Vumo"}]})"), noReader},
        {ScriptedAnswer::json(R"({"readers": []})"), noReader},
        {ScriptedAnswer::json(R"({"readers": [{}]})"), noReader},
        {ScriptedAnswer::json(R"({"readers": ["Vumo", 1, null, [{"name": "Vumo"}], {"name": 5}]})"), noReader},
        {ScriptedAnswer::json(R"({"readers": {"name": "Vumo"}})"), noReader},
        {ScriptedAnswer::json(R"({"readers": null})"), {"error", "", "Unexpected response."}},
        {ScriptedAnswer::json(R"({"error": "Reader list unavailable."})", 500),
         {"error", "", "Reader list unavailable."}},
    };
    for (const auto &testCase : cases) {
        SCOPED_TRACE(testCase.first.body.toStdString());
        ASSERT_TRUE(routes.script("GET", readerPath, testCase.first));
        WebServiceProvider provider(base());
        provider.setLoopInterval(Loop::ReaderStatus, longPause);
        QSignalSpy readers(&provider, &WebServiceProvider::readerStatusChanged);
        step(provider, "checkReaderStatus");
        ASSERT_TRUE(checksEnded<GetReaderStatus>(provider));
        ASSERT_EQ(readers.size(), 1);
        EXPECT_EQ(readers.first(), testCase.second);
        // The next check comes after the loop's longPause.
        EXPECT_TRUE(provider.loopTimer(Loop::ReaderStatus).isActive());
        EXPECT_EQ(provider.loopTimer(Loop::ReaderStatus).interval(), longPause);
    }
}

TEST_F(ProviderLoopsTest, VaccinationRecordStatus)
{
    const QList<QPair<QByteArray, QStringList>> cases{
        {myvStatus("nosettings", "inactive"), {"synchronizing 0", "accessible 0 Missing settings."}},
        {myvStatus("incompletesettings", "finished"), {"synchronizing 0", "accessible 0 Incomplete settings."}},
        {myvStatus("pending", "error"), {"synchronizing 0", "accessible 0 Service unavailable."}},
        {myvStatus("pending", "inactive"), {"synchronizing 0", "accessible 0 Checking availability..."}},
        {myvStatus("pending", "start"), {"synchronizing 0", "accessible 0 Checking availability..."}},
        {myvStatus("pending", "finished", true), {"synchronizing 1", "accessible 0 Checking availability..."}},
        {myvStatus("ready", "finished", true), {"synchronizing 1", "accessible 1 Last checked at 14:03:09."}},
    };
    for (const auto &testCase : cases) {
        SCOPED_TRACE(testCase.first.toStdString());
        ASSERT_TRUE(routes.script("GET", myvPath, ScriptedAnswer::json(testCase.first)));
        WebServiceProvider provider(base());
        provider.setLoopInterval(Loop::MyvStatus, longPause);
        QStringList lines;
        record(provider, lines);
        step(provider, "checkMyVaccinesStatus");
        ASSERT_TRUE(checksEnded<GetMyvStatus>(provider));
        EXPECT_EQ(lines, testCase.second);
        EXPECT_TRUE(provider.loopTimer(Loop::MyvStatus).isActive());
        EXPECT_EQ(provider.loopTimer(Loop::MyvStatus).interval(), longPause);
    }

    // A status the document cannot carry, handed to the outstanding check.
    {
        ScriptedAnswer late = ScriptedAnswer::json(myvStatus("ready", "finished"));
        late.delayMs = 60000;
        ASSERT_TRUE(routes.script("GET", myvPath, late));
        WebServiceProvider provider(base());
        QStringList lines;
        record(provider, lines);
        step(provider, "checkMyVaccinesStatus");
        auto *check = provider.findChild<GetMyvStatus *>();
        ASSERT_NE(check, nullptr);
        GetMyvStatus::Success unknown;
        unknown.pluginStatus = static_cast<common::status::Plugin>(7);
        emit check->success(unknown);
        delete check;
        EXPECT_EQ(lines, (QStringList{"synchronizing 0", "accessible 0 "}));
    }

    // A failure: not accessible with the request's message, nothing about
    // synchronising.
    ASSERT_TRUE(routes.script("GET", myvPath, ScriptedAnswer::json(R"({"error": "Plug-in not loaded."})", 503)));
    WebServiceProvider provider(base());
    provider.setLoopInterval(Loop::MyvStatus, longPause);
    QStringList lines;
    record(provider, lines);
    step(provider, "checkMyVaccinesStatus");
    ASSERT_TRUE(checksEnded<GetMyvStatus>(provider));
    ASSERT_FALSE(lines.isEmpty());
    EXPECT_EQ(lines.last(), "accessible 0 Plug-in not loaded.");
    for (const QString &line : qAsConst(lines))
        EXPECT_TRUE(line.startsWith("accessible 0 ")) << line.toStdString();
    EXPECT_TRUE(provider.loopTimer(Loop::MyvStatus).isActive());
    EXPECT_EQ(provider.loopTimer(Loop::MyvStatus).interval(), longPause);
}

// Whether the local service has a vaccination-record plug-in at all: a
// status answer says yes, whatever the status; no such route or no service
// says no, within the one check.
TEST_F(ProviderLoopsTest, VaccinationRecordServicePresence)
{
    QUrl refused(base());
    const testsupport::ReservedPort closed;
    refused.setPort(closed.port());
    const struct
    {
        const char *name;
        ScriptedAnswer answer;
        bool refused;
        bool present;
    } cases[] = {
        {"status answered", ScriptedAnswer::json(myvStatus("nosettings", "inactive")), false, true},
        {"no such route", ScriptedAnswer::json(R"({"error": "Not found."})", 404), false, false},
        {"connection refused", ScriptedAnswer::json(myvStatus("ready", "finished")), true, false},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        ASSERT_TRUE(routes.script("GET", myvPath, c.answer));
        WebServiceProvider provider(c.refused ? refused.toString() : base());
        provider.setLoopInterval(Loop::MyvStatus, longPause);
        QSignalSpy present(&provider, &WebServiceProvider::myvServicePresentChanged);
        step(provider, "checkMyVaccinesStatus");
        ASSERT_TRUE(checksEnded<GetMyvStatus>(provider));
        ASSERT_FALSE(present.isEmpty());
        for (const QList<QVariant> &signal : qAsConst(present))
            EXPECT_EQ(signal.at(0).toBool(), c.present);
    }
}

// The message poll may go out over the connection a status check made,
// which tells nothing of the handshake: the next answer of the service to
// any request ends the poll's outage.
TEST_F(ProviderLoopsTest, AMessagePollOnAConnectionMadeBeforeEndsTheOutageWhenTheServiceAnswers)
{
    QUrl refused(base());
    const testsupport::ReservedPort closed;
    refused.setPort(closed.port());
    ScriptedAnswer held = ScriptedAnswer::json("[]");
    held.delayMs = 60000;
    ASSERT_TRUE(routes.script("GET", messagePath, held));
    ASSERT_TRUE(routes.script("GET", readerPath, ScriptedAnswer::json(R"({"readers": []})")));
    WebServiceProvider provider(refused.toString());
    qint64 now = 0;
    provider.setFailureClock([&now] { return now; });
    for (const Loop loop : {Loop::Messages, Loop::ReaderStatus})
        provider.setLoopInterval(loop, longPause);
    testsupport::LogCapture log;
    for (int i = 0; i < 2; ++i) {
        now += 5000;
        step(provider, "pollMessages");
        ASSERT_TRUE(waitUntil([&] {
            return outstanding(provider.networkAccessManager(), messagePath) == 0
                   && provider.loopTimer(Loop::Messages).isActive();
        }));
    }
    provider.setBaseUrl(base());
    now += 5000;
    step(provider, "checkReaderStatus");
    ASSERT_TRUE(checksEnded<GetReaderStatus>(provider));
    // The reader check reached the service: the outage is over for all.
    EXPECT_TRUE(log.contains(QtInfoMsg, "Reaching the local service works again after 10 s and 2 failed tries."))
        << log.dump().toStdString();
    // Over the reader check's connection, which stays open for the next.
    step(provider, "pollMessages");
    ASSERT_TRUE(waitUntil([&] { return routes.requests("GET", messagePath).size() == 1; }));
    EXPECT_FALSE(log.contains("Long polling messages works again")) << log.dump().toStdString();

    now += 5000;
    step(provider, "checkReaderStatus");
    ASSERT_TRUE(checksEnded<GetReaderStatus>(provider));
    // The poll's own run ends too, told at Debug: the outage was told once.
    EXPECT_TRUE(log.contains(QtDebugMsg, "Long polling messages works again after 15 s and 2 failed tries."))
        << log.dump().toStdString();
    EXPECT_FALSE(log.contains(QtInfoMsg, "Long polling messages works again"));
    EXPECT_EQ(outstanding(provider.networkAccessManager(), messagePath), 1);
}

// The long poll's normal end: the next poll follows at once, nothing above
// Debug, and nothing reads the aborted reply. A poll ends at its limit
// whether the service took it yet or not: the test follows the polls the
// provider sends, not how fast they reach the service.
TEST_F(ProviderLoopsTest, AnExpiredMessagePollIsFollowedByTheNextAtOnce)
{
    ScriptedAnswer never = ScriptedAnswer::json("[]");
    never.delayMs = 60000;
    ASSERT_TRUE(routes.script("GET", messagePath, never));
    testsupport::LogCapture log;

    WebServiceProvider provider(base());
    provider.setMessagePollLimit(200);
    QSignalSpy polled(&provider, &WebServiceProvider::messagesPolled);
    step(provider, "pollMessages");
    ASSERT_TRUE(waitUntil([&] { return polled.size() >= 3; })) << log.dump().toStdString();
    // Each poll but the last ended at its limit, and the next went out from
    // its end, not after a pause.
    EXPECT_EQ(log.count("No message within the poll's limit."), polled.size() - 1) << log.dump().toStdString();
    EXPECT_FALSE(provider.loopTimer(Loop::Messages).isActive());
    EXPECT_FALSE(log.contains("Restarting polling")) << log.dump().toStdString();
    EXPECT_EQ(outstanding(provider.networkAccessManager(), messagePath), 1);
    for (const testsupport::CapturedMessage &message : log.messages())
        EXPECT_EQ(message.type, QtDebugMsg) << message.category.toStdString() << ": " << message.text.toStdString();
    EXPECT_TRUE(log.contains(QtDebugMsg, "ms; the long poll ends."));
}
