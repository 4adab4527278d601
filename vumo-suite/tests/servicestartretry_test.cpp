// The service's outages as the retry sees them, on a clock the test drives:
// checks every 30 s, a second look before an outage counts, asks one at a
// time, the back-off, an ask at once when a check sees a change, its start
// over once the service answered, a socket switched off and on again, a user
// the helper refuses, what the tray says and what the log keeps.
#include "testretrytimer.h"

#include <servicestartretry.h>
#include <servicestatus.h>

#include <VumoUILib/webserviceprovider.h>

#include <testsupport/logcapture.h>

#include <QCoreApplication>
#include <QSignalSpy>

#include <gtest/gtest.h>

#include <functional>
#include <vector>

namespace {

using Result = ServiceProbe::Result;
constexpr quint16 port = 8743;

// Reports what the test says, when it says.
class TestProbe : public ServiceProbe
{
public:
    TestProbe()
        : ServiceProbe(nullptr)
    {
    }
    void check() override { ++checks; }
    void report(Result result) { emit checked(result); }

    int checks = 0;
};

class ServiceStartRetryTest : public ::testing::Test
{
protected:
    ServiceStartRetryTest()
        : probe(new TestProbe)
        , timer(new TestRetryTimer)
        , retry(probe, [this](QObject *, const ServiceStartRetry::Done &done) { asks.push_back(done); }, &status, port,
                timer)
    {
        retry.setSwitchRead([this](QObject *, const std::function<void(const QString &)> &done) {
            ++switchReads;
            done(switchState);
        });
        retry.setMembershipRead([this] {
            ++membershipReads;
            return member;
        });
        retry.setOutageClock([this] { return now; });
    }

    // The retry's lines at Info and above.
    static QStringList told(const testsupport::LogCapture &log)
    {
        QStringList lines;
        for (const testsupport::CapturedMessage &message : log.messages()) {
            if (message.type != QtDebugMsg)
                lines << message.text;
        }
        return lines;
    }

    // The check sees the result; a second look that it asks for sees the same.
    void report(Result result)
    {
        probe->report(result);
        if (timer->running && timer->interval == ServiceStartRetry::secondCheckMs) {
            timer->fire();
            probe->report(result);
        }
    }

    void answer(StartAnswer given, const QString &reply = QString())
    {
        asks.back()(given, reply);
    }

    // The timer fires, the service is still out, and the helper answers.
    void outageAsk(StartAnswer answer)
    {
        const size_t before = asks.size();
        timer->fire();
        report(Result::Refused);
        ASSERT_EQ(asks.size(), before + 1);
        asks.back()(answer, QString());
    }

    // The timer fires and the check sees the result; an ask it makes is
    // answered. Whether it asked.
    bool checkSees(Result result, StartAnswer answer = StartAnswer::Failed)
    {
        const size_t before = asks.size();
        timer->fire();
        report(result);
        if (asks.size() == before)
            return false;
        asks.back()(answer, QString());
        return true;
    }

    // The checks the timer brings, each seeing the result, up to and with
    // the next ask, which fails. Each check waits 30 s for the next.
    int checksToNextAsk(Result result)
    {
        for (int checks = 1; checks <= 100; ++checks) {
            const bool asked = checkSees(result);
            EXPECT_TRUE(timer->running);
            EXPECT_EQ(timer->interval, 30000);
            if (asked)
                return checks;
        }
        return -1;
    }

    ServiceStatus status;
    TestProbe *probe;
    TestRetryTimer *timer;
    std::vector<ServiceStartRetry::Done> asks;
    QString switchState = QStringLiteral("disabled");
    int switchReads = 0;
    bool member = false;
    int membershipReads = 0;
    // Monotonic milliseconds of the outages' lengths.
    qint64 now = 0;
    ServiceStartRetry retry;
};

// While the service stays out the asks back off, 30 s doubling up to ten
// minutes, while the checks go on every 30 s; once it answers the next
// outage starts from 30 s again.
TEST_F(ServiceStartRetryTest, AsksBackOffAndStartOverOnceTheServiceAnswered)
{
    retry.begin(StartAnswer::Started);
    probe->report(Result::Answers);
    EXPECT_EQ(timer->interval, 30000);
    EXPECT_TRUE(asks.empty());

    std::vector<int> checks;
    for (int i = 0; i < 8; ++i)
        checks.push_back(checksToNextAsk(Result::Refused));
    EXPECT_EQ(checks, (std::vector<int>{1, 1, 2, 4, 8, 16, 20, 20}));
    EXPECT_EQ(asks.size(), 8u);
    // With the second look at the outage's start.
    EXPECT_EQ(probe->checks, 74);

    timer->fire();
    probe->report(Result::Answers);
    EXPECT_EQ(timer->interval, 30000);
    EXPECT_EQ(status.text(), QString());
    EXPECT_EQ(checksToNextAsk(Result::Refused), 1);
    EXPECT_EQ(checksToNextAsk(Result::Refused), 1);
    EXPECT_EQ(checksToNextAsk(Result::Refused), 2);
}

// The port is held for long, then freed: the check that sees it free asks
// at once, whatever the back-off, and the tray says at each check what that
// check saw.
TEST_F(ServiceStartRetryTest, AChangeSeenByACheckAsksAtOnce)
{
    retry.begin(StartAnswer::Failed);
    report(Result::NotTls);
    for (int i = 0; i < 6; ++i)
        checksToNextAsk(Result::NotTls);
    // Ten minutes to the next ask by the back-off.
    EXPECT_FALSE(checkSees(Result::NotTls));
    EXPECT_EQ(status.text(), QStringLiteral("The local service is not reachable: another program uses port 8743"));
    const size_t asked = asks.size();

    timer->fire();
    probe->report(Result::Refused);
    EXPECT_EQ(status.text(), QStringLiteral("The local service is not reachable: it is not running"));
    ASSERT_EQ(asks.size(), asked + 1);
    answer(StartAnswer::Started);
    EXPECT_FALSE(timer->running);
    probe->report(Result::Answers);
    EXPECT_EQ(status.text(), QString());
    EXPECT_EQ(timer->interval, 30000);

    // Any change, not only a freed port; the same outage again waits.
    EXPECT_TRUE(checkSees(Result::Refused));
    EXPECT_TRUE(checkSees(Result::Refused));
    EXPECT_TRUE(checkSees(Result::NoAnswer));
    EXPECT_TRUE(checkSees(Result::NotTls));
    EXPECT_FALSE(checkSees(Result::NotTls));
    EXPECT_EQ(status.text(), QStringLiteral("The local service is not reachable: another program uses port 8743"));
}

// A start at start-up that failed was the first ask; a start that the
// helper reports checks the service at once.
TEST_F(ServiceStartRetryTest, AFailedStartUpCountsAsTheFirstAskAndAStartIsCheckedAtOnce)
{
    retry.begin(StartAnswer::Failed);
    EXPECT_EQ(probe->checks, 1);
    report(Result::NotTls);
    EXPECT_TRUE(asks.empty());
    EXPECT_EQ(timer->interval, 30000);

    // The second ask, 30 s after the first.
    EXPECT_TRUE(checkSees(Result::NotTls, StartAnswer::Started));
    EXPECT_EQ(probe->checks, 4);
    EXPECT_FALSE(timer->running);
    probe->report(Result::Answers);
    EXPECT_EQ(timer->interval, 30000);
    EXPECT_EQ(status.text(), QString());

    // Started, yet it does not answer: the next ask waits as after a failure.
    EXPECT_TRUE(checkSees(Result::NotTls, StartAnswer::Failed));
    EXPECT_TRUE(checkSees(Result::NotTls, StartAnswer::Started));
    probe->report(Result::NoAnswer);
    EXPECT_EQ(timer->interval, 30000);
    EXPECT_EQ(asks.size(), 3u);
    EXPECT_FALSE(checkSees(Result::NoAnswer));
    EXPECT_TRUE(checkSees(Result::NoAnswer));
}

// One check and one ask at a time: a timer due while the helper has not
// answered asks nothing more.
TEST_F(ServiceStartRetryTest, ADueAskWhileOneIsUnansweredAsksNothing)
{
    retry.begin(StartAnswer::Started);
    probe->report(Result::Answers);
    timer->fire();
    report(Result::Refused);
    ASSERT_EQ(asks.size(), 1u);
    for (int i = 0; i < 3; ++i)
        timer->fire();
    EXPECT_EQ(probe->checks, 3);
    EXPECT_EQ(asks.size(), 1u);
    EXPECT_FALSE(timer->running);

    answer(StartAnswer::Failed);
    EXPECT_TRUE(timer->running);
    EXPECT_EQ(asks.size(), 1u);
    // A check under way takes no second one either.
    timer->fire();
    timer->fire();
    EXPECT_EQ(probe->checks, 4);
}

// The administrator's switch stays while it is off: after the helper's
// answer the checks read it instead of asking, and the asks start again once
// the service answers.
TEST_F(ServiceStartRetryTest, NoAskWhileTheSocketStaysSwitchedOff)
{
    retry.begin(StartAnswer::Started);
    probe->report(Result::Answers);
    outageAsk(StartAnswer::SwitchedOff);
    EXPECT_TRUE(retry.switchedOff());
    EXPECT_EQ(status.text(), QStringLiteral("The local service was switched off by the administrator"));
    for (const char *state : {"disabled", "masked", "masked-runtime", "disabled"}) {
        switchState = QLatin1String(state);
        timer->fire();
        probe->report(Result::Refused);
        EXPECT_EQ(timer->interval, 30000);
    }
    EXPECT_EQ(switchReads, 4);
    EXPECT_EQ(asks.size(), 1u);
    EXPECT_EQ(status.text(), QStringLiteral("The local service was switched off by the administrator"));

    timer->fire();
    probe->report(Result::Answers);
    EXPECT_FALSE(retry.switchedOff());
    EXPECT_EQ(status.text(), QString());
    outageAsk(StartAnswer::Failed);
    EXPECT_EQ(asks.size(), 2u);
    EXPECT_EQ(switchReads, 4);

    // Switched off already at start-up: not asked while it stays so.
    TestRetryTimer *otherTimer = new TestRetryTimer;
    TestProbe *otherProbe = new TestProbe;
    int otherAsks = 0;
    ServiceStatus otherStatus;
    ServiceStartRetry other(otherProbe, [&otherAsks](QObject *, const ServiceStartRetry::Done &) { ++otherAsks; },
                            &otherStatus, port, otherTimer);
    other.setSwitchRead([](QObject *, const std::function<void(const QString &)> &done) { done("disabled"); });
    other.begin(StartAnswer::SwitchedOff);
    for (int i = 0; i < 3; ++i) {
        otherProbe->report(Result::Refused);
        otherTimer->fire();
    }
    otherProbe->report(Result::Refused);
    EXPECT_EQ(otherAsks, 0);
    EXPECT_EQ(otherStatus.text(), QStringLiteral("The local service was switched off by the administrator"));
}

// The administrator switches the socket on again, with or without starting
// it: the check that reads the switch on asks at once and the tray says what
// the next check sees. A switch that cannot be read leaves the asks
// to the usual pace, the helper reading the switch itself.
TEST_F(ServiceStartRetryTest, ASocketSwitchedOnAgainIsAskedForAtOnce)
{
    struct Case
    {
        const char *state;
        bool askedAtOnce;
        const char *tray;
    };
    const Case cases[] = {
        {"enabled", true, "The local service was switched off by the administrator"},
        {"static", true, "The local service was switched off by the administrator"},
        {"", false, "The local service was switched off by the administrator"},
    };
    retry.begin(StartAnswer::Started);
    report(Result::Answers);
    for (const Case &c : cases) {
        SCOPED_TRACE(c.state);
        outageAsk(StartAnswer::SwitchedOff);
        // Not read: asked by the back-off, and off again. The back-off asks
        // again only at the second check from here.
        switchState = QString();
        EXPECT_TRUE(checkSees(Result::Refused, StartAnswer::SwitchedOff));

        switchState = QLatin1String(c.state);
        const size_t before = asks.size();
        timer->fire();
        probe->report(Result::Refused);
        EXPECT_EQ(asks.size(), before + (c.askedAtOnce ? 1 : 0));
        EXPECT_EQ(status.text(), QLatin1String(c.tray));
        EXPECT_EQ(retry.switchedOff(), !c.askedAtOnce);
        if (c.askedAtOnce) {
            // Started; the check at once sees it answer.
            answer(StartAnswer::Started);
            probe->report(Result::Answers);
            EXPECT_EQ(status.text(), QString());
        } else {
            timer->fire();
            report(Result::Answers);
        }
        EXPECT_FALSE(retry.switchedOff());
    }
}

// Switched on and started, the service goes down again (another program took
// the port) before a check saw it answer: an outage like any other, asked
// for at the usual pace, its switch no longer read.
TEST_F(ServiceStartRetryTest, DownAgainBeforeACheckSawItAnswerIsAnOutage)
{
    retry.begin(StartAnswer::SwitchedOff);
    report(Result::Refused);
    switchState = QStringLiteral("enabled");
    timer->fire();
    probe->report(Result::Refused);
    ASSERT_EQ(asks.size(), 1u);
    answer(StartAnswer::Started);
    probe->report(Result::NotTls);
    EXPECT_FALSE(retry.switchedOff());
    EXPECT_EQ(status.text(), QStringLiteral("The local service is not reachable: another program uses port 8743"));

    const int reads = switchReads;
    EXPECT_EQ(checksToNextAsk(Result::NotTls), 1);
    EXPECT_EQ(checksToNextAsk(Result::NotTls), 2);
    EXPECT_EQ(switchReads, reads);
}

// A check that sees the service out looks again 5 s later before the tray
// says so or the helper is asked: a restart under way is no outage. The
// tray clears at the first check that sees the service answer.
TEST_F(ServiceStartRetryTest, TheTraySaysNotReachableOnlyWhenASecondLookAgrees)
{
    retry.begin(StartAnswer::Started);
    probe->report(Result::Answers);
    int changes = 0;
    QObject::connect(&status, &ServiceStatus::textChanged, [&changes] { ++changes; });
    for (Result first : {Result::Refused, Result::NotTls, Result::NoAnswer}) {
        timer->fire();
        probe->report(first);
        // Long enough for a restart, short beside the checks' 30 s.
        EXPECT_TRUE(timer->running);
        EXPECT_EQ(timer->interval, 5000);
        timer->fire();
        probe->report(Result::Answers);
        EXPECT_EQ(timer->interval, 30000);
    }
    EXPECT_EQ(changes, 0);
    EXPECT_TRUE(asks.empty());

    // Still out at the second look: the outage and its first ask.
    timer->fire();
    probe->report(Result::Refused);
    timer->fire();
    probe->report(Result::Refused);
    EXPECT_EQ(status.text(), QStringLiteral("The local service is not reachable: it is not running"));
    ASSERT_EQ(asks.size(), 1u);
    answer(StartAnswer::Failed);
    timer->fire();
    probe->report(Result::Answers);
    EXPECT_EQ(status.text(), QString());
    EXPECT_EQ(changes, 2);
}

// The helper refuses this user at an ask during a run: the tray says so on
// a line of its own, with what helps, beside what the checks see of the
// service, and keeps it when another user's Vumo has the service started
// again. The user gets one notice for the run of refusals, and no start is
// reported as failed. Once the group database lists the user the helper is
// asked at once, and its first answer that serves takes the line away.
TEST_F(ServiceStartRetryTest, ARefusalIsShownUntilTheGroupDatabaseListsTheUser)
{
    QSignalSpy refusals(&retry, &ServiceStartRetry::refusedAccess);
    QSignalSpy served(&retry, &ServiceStartRetry::servedAgain);
    const QString notRunning = QStringLiteral("The local service is not reachable: it is not running");
    const auto refusalShown = [this] { return status.problem(ServiceStartRetry::refusalStatusSource()); };
    const auto serviceShown = [this] { return status.problem(ServiceStartRetry::statusSource()); };
    retry.begin(StartAnswer::Started);
    probe->report(Result::Answers);
    testsupport::LogCapture log;
    outageAsk(StartAnswer::Refused);
    EXPECT_TRUE(retry.refused());
    EXPECT_EQ(refusalShown(), ServiceStartRetry::refusedText());
    EXPECT_TRUE(refusalShown().contains(QStringLiteral("adduser"))) << status.text().toStdString();
    EXPECT_EQ(serviceShown(), notRunning);
    // Asked at the usual pace meanwhile, refused each time.
    for (int i = 0; i < 8; ++i)
        checkSees(Result::Refused, StartAnswer::Refused);
    EXPECT_EQ(refusalShown(), ServiceStartRetry::refusedText());
    EXPECT_EQ(serviceShown(), notRunning);

    // Another user's Vumo has the service started: the outage's line goes,
    // the refusal's stays, and an outage again stands beside it.
    const size_t asked = asks.size();
    for (int i = 0; i < 3; ++i)
        EXPECT_FALSE(checkSees(Result::Answers));
    EXPECT_EQ(status.text(), ServiceStartRetry::refusedText());
    checkSees(Result::NotTls, StartAnswer::Refused);
    EXPECT_EQ(refusalShown(), ServiceStartRetry::refusedText());
    EXPECT_EQ(serviceShown(), QStringLiteral("The local service is not reachable: another program uses port 8743"));
    EXPECT_EQ(asks.size(), asked + 1);
    EXPECT_EQ(refusals.size(), 1);
    EXPECT_EQ(log.count(QStringLiteral("did not start")), 0) << log.dump().toStdString();
    EXPECT_GE(membershipReads, 12);

    // Listed now: asked at once, although the back-off would wait.
    member = true;
    const size_t before = asks.size();
    timer->fire();
    probe->report(Result::Refused);
    ASSERT_EQ(asks.size(), before + 1);
    EXPECT_EQ(refusalShown(), ServiceStartRetry::refusedText());
    answer(StartAnswer::Failed, QStringLiteral("Service x could not be started."));
    EXPECT_FALSE(retry.refused());
    EXPECT_EQ(served.size(), 1);
    EXPECT_EQ(status.text(), notRunning);
    EXPECT_EQ(log.count(QStringLiteral("lists this user")), 1);

    // A second run of refusals is told again, once.
    timer->fire();
    probe->report(Result::Answers);
    outageAsk(StartAnswer::Refused);
    checkSees(Result::Refused, StartAnswer::Refused);
    EXPECT_EQ(refusals.size(), 2);
    EXPECT_EQ(refusalShown(), ServiceStartRetry::refusedText());
}

// Refused at start-up while the service answers (another user's Vumo
// started it): the tray says so all the same, and the checks read the group
// database; the helper is asked, and serves, as soon as it lists the user.
// A user the database listed already when refused is asked at the usual
// pace only.
TEST_F(ServiceStartRetryTest, ARefusedUserIsAskedForOnceListedWhileTheServiceAnswers)
{
    QSignalSpy served(&retry, &ServiceStartRetry::servedAgain);
    QSignalSpy refusals(&retry, &ServiceStartRetry::refusedAccess);
    retry.begin(StartAnswer::Refused);
    EXPECT_EQ(refusals.size(), 1);
    probe->report(Result::Answers);
    for (int i = 0; i < 3; ++i)
        EXPECT_FALSE(checkSees(Result::Answers));
    EXPECT_EQ(status.text(), ServiceStartRetry::refusedText());
    EXPECT_EQ(refusals.size(), 1);
    member = true;
    EXPECT_TRUE(checkSees(Result::Answers, StartAnswer::AlreadyRunning));
    probe->report(Result::Answers);
    EXPECT_EQ(served.size(), 1);
    EXPECT_FALSE(retry.refused());
    EXPECT_EQ(status.text(), QString());

    // Listed, yet refused (the helper's group is another): no ask at each check.
    outageAsk(StartAnswer::Refused);
    EXPECT_EQ(refusals.size(), 2);
    const size_t before = asks.size();
    for (int i = 0; i < 4; ++i)
        checkSees(Result::Refused, StartAnswer::Refused);
    EXPECT_EQ(asks.size(), before + 2);
}

// A long outage of any kind leaves its start, its changes and its end in
// the log: each line at Info or above once, a handful in all, whatever its
// length; the repeats of its checks and asks at Debug.
TEST_F(ServiceStartRetryTest, ALongOutageLogsItsStartAndEndOnly)
{
    struct Case
    {
        const char *name;
        Result result;
        StartAnswer answer;
        QString reply;
    };
    const Case cases[] = {
        {"stopped, start fails", Result::Refused, StartAnswer::Failed,
         "Service x could not be started. x.socket: Failed with result 'resources'."},
        {"port taken", Result::NotTls, StartAnswer::Failed,
         "Service x could not be started. x.socket: Failed to create listening socket (127.0.0.1:8743): Address "
         "already in use"},
        {"no helper", Result::Refused, StartAnswer::None, QString()},
        {"switched off", Result::Refused, StartAnswer::SwitchedOff,
         "Service x was switched off by the administrator (disabled)."},
        {"refused", Result::Refused, StartAnswer::Refused, "Access denied."},
        {"started, yet out", Result::NoAnswer, StartAnswer::Started, "Service x started."},
        {"running already, yet out", Result::NoAnswer, StartAnswer::AlreadyRunning,
         "Service x was already running; nothing to start."},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        TestRetryTimer *caseTimer = new TestRetryTimer;
        TestProbe *caseProbe = new TestProbe;
        ServiceStatus caseStatus;
        int caseAsks = 0;
        ServiceStartRetry caseRetry(
            caseProbe,
            [&](QObject *, const ServiceStartRetry::Done &done) {
                ++caseAsks;
                done(c.answer, c.reply);
            },
            &caseStatus, port, caseTimer);
        caseRetry.setSwitchRead([](QObject *, const std::function<void(const QString &)> &done) { done("disabled"); });
        caseRetry.setMembershipRead([] { return false; });
        caseRetry.begin(StartAnswer::Started);
        caseProbe->report(Result::Answers);

        testsupport::LogCapture log;
        for (int i = 0; i < 40; ++i) {
            caseTimer->fire();
            caseProbe->report(c.result);
            // The second look, and the check after a start.
            while (!caseTimer->running || caseTimer->interval != 30000) {
                if (caseTimer->running)
                    caseTimer->fire();
                caseProbe->report(c.result);
            }
        }
        caseTimer->fire();
        caseProbe->report(Result::Answers);
        EXPECT_GE(caseAsks, c.answer == StartAnswer::SwitchedOff ? 1 : 6);

        QStringList told;
        for (const testsupport::CapturedMessage &message : log.messages()) {
            if (message.type != QtDebugMsg)
                told << message.text;
        }
        EXPECT_LE(told.size(), 8) << told.join(QLatin1Char('\n')).toStdString();
        EXPECT_EQ(told.removeDuplicates(), 0) << told.join(QLatin1Char('\n')).toStdString();
        EXPECT_TRUE(told.filter(QStringLiteral("The local service answers again. The outage lasted")).size() == 1)
            << told.join(QLatin1Char('\n')).toStdString();
        // A start is told as such only where the helper started the service.
        EXPECT_EQ(told.filter(QStringLiteral("started the local service")).size(),
                  c.answer == StartAnswer::Started ? 1 : 0)
            << told.join(QLatin1Char('\n')).toStdString();
        EXPECT_EQ(told.filter(QStringLiteral("found the local service running already")).size(),
                  c.answer == StartAnswer::AlreadyRunning ? 1 : 0)
            << told.join(QLatin1Char('\n')).toStdString();
    }
}

// The end line tells how long the outage lasted from the first check that
// saw it out, how many checks saw it and how often the helper was asked,
// each count in its own words.
TEST_F(ServiceStartRetryTest, TheEndLineTellsTheOutagesLengthAndItsCountsInWords)
{
    struct Case
    {
        const char *name;
        std::function<void()> outage;
        const char *line;
    };
    const Case cases[] = {
        {"healed at the first ask",
         [this] {
             timer->fire();
             probe->report(Result::Refused);
             now += 5000;
             timer->fire();
             probe->report(Result::Refused);
             ASSERT_EQ(asks.size(), 1u);
             now += 4000;
             answer(StartAnswer::Started);
         },
         "The local service answers again. The outage lasted 9 s: 2 checks of its port saw it out, the helper was "
         "asked to start it 1 time."},
        {"healed at the second ask",
         [this] {
             timer->fire();
             probe->report(Result::Refused);
             now += 5000;
             timer->fire();
             probe->report(Result::Refused);
             answer(StartAnswer::Failed);
             now += 30000;
             timer->fire();
             probe->report(Result::Refused);
             ASSERT_EQ(asks.size(), 2u);
             now += 4400;
             answer(StartAnswer::Started);
         },
         "The local service answers again. The outage lasted 39 s: 3 checks of its port saw it out, the helper was "
         "asked to start it 2 times."},
    };
    retry.begin(StartAnswer::Started);
    probe->report(Result::Answers);
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        asks.clear();
        testsupport::LogCapture log;
        c.outage();
        probe->report(Result::Answers);
        EXPECT_EQ(told(log).filter(QStringLiteral("The outage lasted")), QStringList{QLatin1String(c.line)})
            << log.dump().toStdString();
        now += 60000;
    }
}

// The library's polls and the retry's checks meet the same outage: both end
// lines give its one length, from the first request of either that found the
// service out to the first of either that reached it again.
TEST_F(ServiceStartRetryTest, BothEndLinesOfAnOutageGiveOneLength)
{
    struct Case
    {
        const char *name;
        bool libraryFirst; // the library's poll fails before the check's first look
        bool libraryBackFirst; // the library's poll reaches the service before the check does
        const char *retryLine;
        const char *libraryLine;
    };
    const Case cases[] = {
        {"the library meets it, the check sees it back", true, false,
         "The local service answers again. The outage lasted 12 s: 2 checks of its port saw it out, the helper "
         "was asked to start it 1 time.",
         "Reaching the local service works again after 12 s and 2 failed tries."},
        {"the check meets it, the library sees it back", false, true,
         "The local service answers again. The outage lasted 9 s: 2 checks of its port saw it out, the helper "
         "was asked to start it 1 time.",
         "Reaching the local service works again after 9 s and 2 failed tries."},
    };
    retry.begin(StartAnswer::Started);
    probe->report(Result::Answers);
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // The library as Vumo runs it: its provider keeps the outage's record.
        WebServiceProvider provider(QStringLiteral("https://127.0.0.1:8743"));
        provider.setFailureClock([this] { return now; });
        webservice::request::FailureRun &polls = provider.unreachableRun();
        const auto pollFails = [&polls] { polls.repeats(QString(), false); };
        const auto pollAnswered = [&polls] { polls.succeeded(webServiceProviderLogging()); };
        asks.clear();
        testsupport::LogCapture log;

        if (c.libraryFirst)
            pollFails();
        now += 3000;
        timer->fire();
        probe->report(Result::Refused);
        if (!c.libraryFirst) {
            now += 1000;
            pollFails();
        }
        now += 5000;
        timer->fire();
        probe->report(Result::Refused);
        pollFails();
        ASSERT_EQ(asks.size(), 1u);
        answer(StartAnswer::Started);
        now += c.libraryFirst ? 4000 : 3000;
        if (c.libraryBackFirst) {
            pollAnswered();
            now += 1000;
            probe->report(Result::Answers);
        } else {
            probe->report(Result::Answers);
            now += 1000;
            pollAnswered();
        }
        const QStringList lines = told(log);
        EXPECT_EQ(lines.filter(QStringLiteral("The outage lasted")), QStringList{QLatin1String(c.retryLine)})
            << log.dump().toStdString();
        EXPECT_EQ(lines.filter(QStringLiteral("works again")), QStringList{QLatin1String(c.libraryLine)})
            << log.dump().toStdString();
        now += 60000;
    }
}

// The tray names the outage once, in words, for as long as it lasts.
TEST_F(ServiceStartRetryTest, TheTrayNamesTheOutageOnce)
{
    struct Case
    {
        Result result;
        QString text;
    };
    const Case cases[] = {
        {Result::NotTls, "The local service is not reachable: another program uses port 8743"},
        {Result::Refused, "The local service is not reachable: it is not running"},
        {Result::NoAnswer, "The local service is not reachable: it does not answer"},
    };
    retry.begin(StartAnswer::Started);
    probe->report(Result::Answers);
    for (const Case &c : cases) {
        SCOPED_TRACE(c.text.toStdString());
        int changes = 0;
        const QMetaObject::Connection counting =
            QObject::connect(&status, &ServiceStatus::textChanged, [&changes] { ++changes; });
        for (int i = 0; i < 3; ++i)
            checkSees(c.result);
        EXPECT_EQ(status.text(), c.text);
        EXPECT_EQ(changes, 1);
        timer->fire();
        probe->report(Result::Answers);
        EXPECT_EQ(status.text(), QString());
        QObject::disconnect(counting);
    }
}

} // namespace
