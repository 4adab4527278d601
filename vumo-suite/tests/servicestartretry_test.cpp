// The service's outages as the retry sees them, on a clock the test drives:
// checks and asks one at a time, the back-off, its start over once the
// service answered, a socket switched off, and what the tray says.
#include "testretrytimer.h"

#include <servicestartretry.h>
#include <servicestatus.h>

#include <QCoreApplication>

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
        , retry(probe, [this](QObject *, const std::function<void(StartAnswer)> &done) { asks.push_back(done); },
                &status, port, timer)
    {
    }

    // The timer fires, the service is still out, and the helper answers.
    void outageAsk(StartAnswer answer)
    {
        const size_t before = asks.size();
        timer->fire();
        probe->report(Result::Refused);
        ASSERT_EQ(asks.size(), before + 1);
        asks.back()(answer);
    }

    ServiceStatus status;
    TestProbe *probe;
    TestRetryTimer *timer;
    std::vector<std::function<void(StartAnswer)>> asks;
    ServiceStartRetry retry;
};

// While the service stays out the asks back off, 30 s doubling up to ten
// minutes; once it answers the next outage starts from 30 s again.
TEST_F(ServiceStartRetryTest, AsksBackOffAndStartOverOnceTheServiceAnswered)
{
    retry.begin(StartAnswer::Started);
    probe->report(Result::Answers);
    EXPECT_EQ(timer->interval, 30000);
    EXPECT_TRUE(asks.empty());

    std::vector<int> intervals;
    for (int i = 0; i < 8; ++i) {
        outageAsk(StartAnswer::Failed);
        ASSERT_TRUE(timer->running);
        intervals.push_back(timer->interval);
    }
    EXPECT_EQ(intervals, (std::vector<int>{30000, 60000, 120000, 240000, 480000, 600000, 600000, 600000}));
    EXPECT_EQ(probe->checks, 9);

    timer->fire();
    probe->report(Result::Answers);
    EXPECT_EQ(timer->interval, 30000);
    EXPECT_EQ(status.text(), QString());
    outageAsk(StartAnswer::Failed);
    EXPECT_EQ(timer->interval, 30000);
    outageAsk(StartAnswer::None);
    EXPECT_EQ(timer->interval, 60000);
}

// A start at start-up that failed was the first ask; a start that the
// helper reports checks the service at once.
TEST_F(ServiceStartRetryTest, AFailedStartUpCountsAsTheFirstAskAndAStartIsCheckedAtOnce)
{
    retry.begin(StartAnswer::Failed);
    EXPECT_EQ(probe->checks, 1);
    probe->report(Result::NotTls);
    EXPECT_TRUE(asks.empty());
    EXPECT_EQ(timer->interval, 30000);

    outageAsk(StartAnswer::Started);
    EXPECT_EQ(probe->checks, 3);
    EXPECT_FALSE(timer->running);
    probe->report(Result::Answers);
    EXPECT_EQ(timer->interval, 30000);
    EXPECT_EQ(status.text(), QString());

    // Started, yet it does not answer: the next ask waits as after a failure.
    outageAsk(StartAnswer::Failed);
    outageAsk(StartAnswer::Started);
    probe->report(Result::NoAnswer);
    EXPECT_EQ(timer->interval, 60000);
    EXPECT_EQ(asks.size(), 3u);
}

// One check and one ask at a time: a timer due while the helper has not
// answered asks nothing more.
TEST_F(ServiceStartRetryTest, ADueAskWhileOneIsUnansweredAsksNothing)
{
    retry.begin(StartAnswer::Started);
    probe->report(Result::Answers);
    timer->fire();
    probe->report(Result::Refused);
    ASSERT_EQ(asks.size(), 1u);
    for (int i = 0; i < 3; ++i)
        timer->fire();
    EXPECT_EQ(probe->checks, 2);
    EXPECT_EQ(asks.size(), 1u);
    EXPECT_FALSE(timer->running);

    asks.back()(StartAnswer::Failed);
    EXPECT_TRUE(timer->running);
    EXPECT_EQ(asks.size(), 1u);
    // A check under way takes no second one either.
    timer->fire();
    timer->fire();
    EXPECT_EQ(probe->checks, 3);
}

// The administrator's switch stays: after the helper's answer only the
// checks go on, and the asks start again once the service answers.
TEST_F(ServiceStartRetryTest, NoAskAfterTheHelperSaysTheSocketWasSwitchedOff)
{
    retry.begin(StartAnswer::Started);
    probe->report(Result::Answers);
    outageAsk(StartAnswer::SwitchedOff);
    EXPECT_TRUE(retry.switchedOff());
    EXPECT_EQ(status.text(), QStringLiteral("The local service was switched off by the administrator"));
    for (int i = 0; i < 5; ++i) {
        timer->fire();
        probe->report(Result::Refused);
        EXPECT_EQ(timer->interval, 30000);
    }
    EXPECT_EQ(asks.size(), 1u);
    EXPECT_EQ(status.text(), QStringLiteral("The local service was switched off by the administrator"));

    timer->fire();
    probe->report(Result::Answers);
    EXPECT_FALSE(retry.switchedOff());
    EXPECT_EQ(status.text(), QString());
    outageAsk(StartAnswer::Failed);
    EXPECT_EQ(asks.size(), 2u);

    // Switched off already at start-up: not asked at all.
    TestRetryTimer *otherTimer = new TestRetryTimer;
    TestProbe *otherProbe = new TestProbe;
    int otherAsks = 0;
    ServiceStatus otherStatus;
    ServiceStartRetry other(otherProbe, [&otherAsks](QObject *, const std::function<void(StartAnswer)> &) { ++otherAsks; },
                            &otherStatus, port, otherTimer);
    other.begin(StartAnswer::SwitchedOff);
    otherProbe->report(Result::Refused);
    otherTimer->fire();
    otherProbe->report(Result::Refused);
    EXPECT_EQ(otherAsks, 0);
    EXPECT_EQ(otherStatus.text(), QStringLiteral("The local service was switched off by the administrator"));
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
        for (int i = 0; i < 3; ++i) {
            timer->fire();
            probe->report(c.result);
            asks.back()(StartAnswer::Failed);
        }
        EXPECT_EQ(status.text(), c.text);
        EXPECT_EQ(changes, 1);
        timer->fire();
        probe->report(Result::Answers);
        EXPECT_EQ(status.text(), QString());
        QObject::disconnect(counting);
    }
}

} // namespace
