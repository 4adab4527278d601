// The service's outages as the retry sees them, on a clock the test drives:
// checks every 30 s, asks one at a time, the back-off, an ask at once when a
// check sees a change, its start over once the service answered, a socket
// switched off, and what the tray says.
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

    // The timer fires and the check sees the result; an ask it makes is
    // answered. Whether it asked.
    bool checkSees(Result result, StartAnswer answer = StartAnswer::Failed)
    {
        const size_t before = asks.size();
        timer->fire();
        probe->report(result);
        if (asks.size() == before)
            return false;
        asks.back()(answer);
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
    std::vector<std::function<void(StartAnswer)>> asks;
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
    EXPECT_EQ(probe->checks, 73);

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
    probe->report(Result::NotTls);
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
    asks.back()(StartAnswer::Started);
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
    probe->report(Result::NotTls);
    EXPECT_TRUE(asks.empty());
    EXPECT_EQ(timer->interval, 30000);

    // The second ask, 30 s after the first.
    EXPECT_TRUE(checkSees(Result::NotTls, StartAnswer::Started));
    EXPECT_EQ(probe->checks, 3);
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
