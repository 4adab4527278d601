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
    {
        QTcpServer closed;
        ASSERT_TRUE(closed.listen(QHostAddress::LocalHost));
        refused.setPort(closed.serverPort());
    }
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
    const struct
    {
        const char *slot;
        QString path;
        QString category;
        QString failure;
        QString activity;
        ScriptedAnswer success;
    } polls[] = {
        {"pollMessages", messagePath, "ch.orlaxe.vumo.vumoui.pollmessageevent",
         "Error encountered long polling messages.", "Long polling messages", ScriptedAnswer::json(oneMessage)},
        {"checkMyVaccinesStatus", myvPath, "ch.orlaxe.vumo.vumoui.getmyvstatus",
         "Error encountered querying the vaccination-record status.", "Querying the vaccination-record status",
         ScriptedAnswer::json(myvStatus("ready", "finished"))},
        {"checkReaderStatus", readerPath, "ch.orlaxe.vumo.vumoui.getreaderstatus",
         "Error encountered querying the card readers.", "Querying the card readers",
         ScriptedAnswer::json(R"({"readers": []})")},
    };
    const ScriptedAnswer busy = ScriptedAnswer::json(R"({"error": "Busy."})", 503);
    const ScriptedAnswer missing = ScriptedAnswer::json(R"({"error": "Not found."})", 404);
    // Each kind of failure, and another kind of the same sort: one that
    // reaches the service would end a run of those that do not.
    const struct
    {
        const char *name;
        QString base;
        QString other;
        QString otherReason;
    } kinds[] = {
        {"connection refused", refused.toString(), notTls.toString(), "SSL handshake failed"},
        {"a program that does not speak TLS", notTls.toString(), refused.toString(), "Connection refused"},
        {"an error answer", base(), base(), "Not found."},
    };

    // The repeats' lines are seen too.
    QLoggingCategory::setFilterRules(QStringLiteral("ch.orlaxe.*.debug=true"));
    const std::shared_ptr<void> rules(nullptr, [](void *) { QLoggingCategory::setFilterRules(QString()); });
    for (const auto &poll : polls) {
        for (const auto &kind : kinds) {
            SCOPED_TRACE(std::string(poll.slot) + ", " + kind.name);
            WebServiceProvider provider(kind.base);
            qint64 now = 1000000;
            provider.setFailureClock([&now] { return now; });
            for (const Loop loop : {Loop::Messages, Loop::MyvStatus, Loop::ReaderStatus})
                provider.setLoopInterval(loop, longPause);
            testsupport::LogCapture log;
            // One run of the loop, 5 s after the one before.
            const auto run = [&](const QString &baseUrl, const ScriptedAnswer &answer) {
                ASSERT_TRUE(routes.script("GET", poll.path, answer));
                provider.setBaseUrl(baseUrl);
                now += 5000;
                step(provider, poll.slot);
                ASSERT_TRUE(waitUntil([&] {
                    return outstanding(provider.networkAccessManager(), poll.path) == 0
                           && (poll.path != messagePath || provider.loopTimer(Loop::Messages).isActive());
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

            run(kind.base, busy);
            run(kind.base, busy);
            EXPECT_EQ(lines(QtInfoMsg, started).size(), 1) << log.dump().toStdString();
            EXPECT_EQ(lines(QtDebugMsg, started).size(), 1);
            // Another kind starts anew; the first again is a repeat.
            run(kind.other, missing);
            EXPECT_EQ(lines(QtInfoMsg, started), (QStringList{lines(QtInfoMsg, started).value(0),
                                                              started + kind.otherReason}));
            run(kind.base, busy);
            EXPECT_EQ(lines(QtInfoMsg, started).size(), 2);
            EXPECT_EQ(lines(QtDebugMsg, started).size(), 2);
            EXPECT_TRUE(lines(QtInfoMsg, poll.activity).isEmpty());

            ASSERT_TRUE(routes.script("GET", poll.path, poll.success));
            provider.setBaseUrl(base());
            now += 5000;
            step(provider, poll.slot);
            const QString end = poll.activity + " works again after 20 s and 4 failed tries.";
            ASSERT_TRUE(waitUntil([&] { return !lines(QtInfoMsg, poll.activity).isEmpty(); }))
                << log.dump().toStdString();
            ASSERT_TRUE(waitUntil([&] { return outstanding(provider.networkAccessManager(), poll.path) == 0; }));
            if (poll.path != messagePath) {
                now += 5000;
                step(provider, poll.slot);
                ASSERT_TRUE(waitUntil([&] { return outstanding(provider.networkAccessManager(), poll.path) == 0; }));
            }
            EXPECT_EQ(lines(QtInfoMsg, poll.activity), QStringList{end});
            // Nothing else above Debug: no warning, no line of another loop.
            QStringList loud;
            for (const testsupport::CapturedMessage &message : log.messages()) {
                if (message.type != QtDebugMsg)
                    loud << message.category + ": " + message.text;
            }
            EXPECT_EQ(loud.size(), 3) << loud.join('\n').toStdString();
        }
    }
}

// A long poll that reaches the service after an outage holds its answer,
// maybe for minutes: the run ends once the service took it.
TEST_F(ProviderLoopsTest, AMessagePollThatReachesTheServiceEndsTheOutageBeforeItAnswers)
{
    QUrl refused(base());
    {
        QTcpServer closed;
        ASSERT_TRUE(closed.listen(QHostAddress::LocalHost));
        refused.setPort(closed.serverPort());
    }
    ScriptedAnswer held = ScriptedAnswer::json("[]");
    held.delayMs = 60000;
    ASSERT_TRUE(routes.script("GET", messagePath, held));
    WebServiceProvider provider(refused.toString());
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
    provider.setBaseUrl(base());
    now += 5000;
    step(provider, "pollMessages");
    const QString end = "Long polling messages works again after 15 s and 3 failed tries.";
    ASSERT_TRUE(waitUntil([&] { return log.contains(QtInfoMsg, end); })) << log.dump().toStdString();
    EXPECT_EQ(outstanding(provider.networkAccessManager(), messagePath), 1);
    EXPECT_EQ(log.count("works again"), 1);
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
    {
        QTcpServer closed;
        ASSERT_TRUE(closed.listen(QHostAddress::LocalHost));
        refused.setPort(closed.serverPort());
    }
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

// The long poll's normal end: nothing above Debug, and nothing reads the
// aborted reply.
TEST_F(ProviderLoopsTest, AnExpiredMessagePollIsFollowedByTheNextAtOnce)
{
    ScriptedAnswer never = ScriptedAnswer::json("[]");
    never.delayMs = 60000;
    ASSERT_TRUE(routes.script("GET", messagePath, never));
    testsupport::LogCapture log;

    WebServiceProvider provider(base());
    provider.setMessagePollLimit(200);
    step(provider, "pollMessages");
    ASSERT_TRUE(waitUntil([&] { return routes.requests("GET", messagePath).size() >= 3; }));
    // No failure: no retry after a longPause.
    EXPECT_FALSE(provider.loopTimer(Loop::Messages).isActive());
    EXPECT_FALSE(log.contains("Restarting polling")) << log.dump().toStdString();
    EXPECT_EQ(outstanding(provider.networkAccessManager(), messagePath), 1);
    for (const testsupport::CapturedMessage &message : log.messages())
        EXPECT_EQ(message.type, QtDebugMsg) << message.category.toStdString() << ": " << message.text.toStdString();
    EXPECT_TRUE(log.contains(QtDebugMsg, "ms; the long poll ends."));
}
