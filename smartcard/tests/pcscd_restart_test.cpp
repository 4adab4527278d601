// pcscd stops and comes back while the manager polls: the manager takes a
// new context and finds the readers and cards again.
#include "pcsctestsupport.h"


#include <gtest/gtest.h>

#include <unistd.h>

using namespace smartcardtest;
using Kind = RecordingProvider::Kind;

namespace {

class PcscdRestart : public PcscTest
{
protected:
    void TearDown() override
    {
        testServices(QStringLiteral("resume")); // whatever happened, leave pcscd running
        PcscTest::TearDown();
    }
};

TEST_F(PcscdRestart, ReadersAndCardsAreFoundAgain)
{
    if (::geteuid() != 0)
        GTEST_SKIP() << "restarting pcscd needs root";

    manager->startup();
    ASSERT_EQ(provider->count(Kind::NewReader), 2);
    ASSERT_TRUE(pass());

    ASSERT_TRUE(testServices(QStringLiteral("halt")));
    provider->calls.clear();
    // The wait fails, the context is renewed, the readers are withdrawn.
    ASSERT_TRUE(passUntil([this] { return provider->count(Kind::RemoveReader) == 2; }, 5));
    EXPECT_TRUE(manager->readerList().isEmpty());
    EXPECT_FALSE(pass()) << "without readers a pass reports noReaderFound";

    ASSERT_TRUE(testServices(QStringLiteral("resume")));
    provider->calls.clear();
    ASSERT_TRUE(passUntil([this] { return provider->count(Kind::NewReader) == 2; }, 10))
        << "readers not announced again";
    EXPECT_EQ(provider->count(Kind::NewReader, slot0), 1);

    virtualcard::VpcdCard card(basicCardImage(), virtualcard::VpcdCard::firstPort);
    ASSERT_TRUE(waitForCard(slot0, false));
    ASSERT_TRUE(card.insert());
    ASSERT_TRUE(waitForCard(slot0, true));
    ASSERT_TRUE(passUntil([this] { return provider->count(Kind::NewCard, slot0) == 1; }, 3));
    EXPECT_EQ(provider->callsFor(slot0).last().atr, hex("3B 88 80 01 56 55 4D 4F 54 45 53 54 1E"));

    const auto scard = QSharedPointer<TestCard>::create(manager, SCardReaderPtr::create(slot0, nullptr));
    EXPECT_TRUE(scard->isConnected()) << scard->lastErrStr();
}

} // namespace
