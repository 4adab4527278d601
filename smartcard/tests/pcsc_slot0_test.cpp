// The PC/SC manager and a card on the real pcscd, with a virtual card in
// the reader "Virtual PCD 00 00".
#include "pcsctestsupport.h"

#include <testsupport/logcapture.h>

#include <gtest/gtest.h>

using namespace smartcardtest;
using Kind = RecordingProvider::Kind;

namespace {

class PcscSlot0 : public PcscTest
{
protected:
    virtualcard::VpcdCard card{basicCardImage(), virtualcard::VpcdCard::firstPort};
};

TEST_F(PcscSlot0, AnnouncesTheReaderAndTheCardsLife)
{
    ASSERT_TRUE(waitForCard(slot0, false));
    manager->startup();
    EXPECT_EQ(provider->count(Kind::NewReader, slot0), 1);
    EXPECT_EQ(provider->count(Kind::NewReader, slot1), 1);
    EXPECT_EQ(provider->count(Kind::NewReader), 2) << "only the configured readers";
    EXPECT_TRUE(manager->readerList().contains(slot0));

    // The first pass after a reset reports what is there: no card yet.
    ASSERT_TRUE(pass());
    EXPECT_EQ(provider->count(Kind::NewCard, slot0), 0);

    ASSERT_TRUE(card.insert());
    ASSERT_TRUE(waitForCard(slot0, true));
    provider->calls.clear();
    testsupport::LogCapture log;
    ASSERT_TRUE(pass());
    const auto calls = provider->callsFor(slot0);
    ASSERT_EQ(calls.size(), 1);
    EXPECT_EQ(calls[0].kind, Kind::NewCard);
    EXPECT_EQ(calls[0].atr, hex("3B 88 80 01 56 55 4D 4F 54 45 53 54 1E"));
    EXPECT_TRUE(log.contains(QtInfoMsg, QStringLiteral("ATR: 3B 88 80 01 56 55 4D 4F 54 45 53 54 1E"),
                             QStringLiteral("ch.orlaxe.scard.pcscmanager")));

    card.remove();
    ASSERT_TRUE(waitForCard(slot0, false));
    provider->calls.clear();
    ASSERT_TRUE(pass());
    const auto removal = provider->callsFor(slot0);
    ASSERT_EQ(removal.size(), 1);
    EXPECT_EQ(removal[0].kind, Kind::RemoveCard);

    log.clear();
    manager.reset();
    EXPECT_EQ(log.count(QStringLiteral(" Release SCard context.")), 1);
}

TEST_F(PcscSlot0, QuietPassCallsNothing)
{
    ASSERT_TRUE(waitForCard(slot0, false));
    manager->startup();
    ASSERT_TRUE(pass());
    provider->calls.clear();
    ASSERT_TRUE(pass()); // waits its 500 ms and times out (unless the other slot moves)
    EXPECT_TRUE(provider->callsFor(slot0).isEmpty());
}

TEST_F(PcscSlot0, ReadsAFileInChunksAndCountsPinTries)
{
    ASSERT_TRUE(waitForCard(slot0, false));
    ASSERT_TRUE(card.insert());
    ASSERT_TRUE(waitForCard(slot0, true));
    manager->startup();
    const auto scard = QSharedPointer<TestCard>::create(manager, SCardReaderPtr::create(slot0, nullptr));
    ASSERT_TRUE(scard->isConnected()) << scard->lastErrStr();
    card.clearExchanges();

    std::stringstream out;
    ASSERT_TRUE(scard->readBin(out, "\x2F\x06"));
    QByteArray expected(300, '\0');
    for (int i = 0; i < 300; ++i)
        expected[i] = char(i & 0xFF);
    EXPECT_EQ(QByteArray::fromStdString(out.str()), expected);

    const auto exchanges = card.exchanges();
    ASSERT_EQ(exchanges.size(), 4);
    EXPECT_EQ(exchanges[0].command, hex("00 A4 08 0C 02 2F 06 00"));
    EXPECT_EQ(exchanges[1].command, hex("00 B0 00 00 00"));
    EXPECT_EQ(exchanges[1].response.size(), 256 + 2);
    EXPECT_EQ(exchanges[2].command, hex("00 B0 01 00 00"));
    EXPECT_EQ(exchanges[2].response.size(), 44 + 2);
    EXPECT_EQ(exchanges[3].command, hex("00 B0 01 2C 00"));
    EXPECT_EQ(exchanges[3].response, hex("6B 00"));

    EXPECT_FALSE(scard->verifyPIN(1, QStringLiteral("9999")));
    EXPECT_EQ(scard->getAttempsLeft(), 2);
    EXPECT_EQ(card.retriesLeft(1), 2);
    EXPECT_FALSE(scard->verifyPIN(1, QString())); // asks for the tries left
    EXPECT_EQ(scard->getAttempsLeft(), 2);
    EXPECT_TRUE(scard->verifyPIN(1, QStringLiteral("1234")));
    EXPECT_EQ(scard->getAttempsLeft(), -1);
    EXPECT_EQ(card.retriesLeft(1), 3);
    EXPECT_STREQ(scard->lastErrStr(), "SCARD_S_SUCCESS");
}

TEST_F(PcscSlot0, CardTakenOutMidwayFailsCleanly)
{
    ASSERT_TRUE(waitForCard(slot0, false));
    ASSERT_TRUE(card.insert());
    ASSERT_TRUE(waitForCard(slot0, true));
    manager->startup();
    const auto scard = QSharedPointer<TestCard>::create(manager, SCardReaderPtr::create(slot0, nullptr));
    ASSERT_TRUE(scard->isConnected());
    card.remove();
    ASSERT_TRUE(waitForCard(slot0, false));
    std::stringstream out;
    EXPECT_FALSE(scard->readBin(out, "\x2F\x06"));
    EXPECT_NE(scard->lastError(), 0u);
}

} // namespace
