// The ISO 7816-4 commands on the real pcscd, with a virtual card in the
// reader "Virtual PCD 00 01".
#include "pcsctestsupport.h"

#include <gtest/gtest.h>

using namespace smartcardtest;

namespace {

class PcscSlot1 : public PcscTest
{
protected:
    void SetUp() override
    {
        PcscTest::SetUp();
        // The card of the test before may still be leaving the reader.
        ASSERT_TRUE(waitForCard(slot1, false));
        ASSERT_TRUE(card.insert());
        ASSERT_TRUE(waitForCard(slot1, true));
        manager->startup();
        scard = QSharedPointer<TestCard>::create(manager, SCardReaderPtr::create(slot1, nullptr));
        ASSERT_TRUE(scard->isConnected()) << scard->lastErrStr();
        ASSERT_TRUE(scard->BeginTransaction());
    }
    void TearDown() override
    {
        if (scard) {
            scard->EndTransaction();
            scard.reset();
        }
        card.remove();
        PcscTest::TearDown();
    }

    virtualcard::VpcdCard card{basicCardImage(), virtualcard::VpcdCard::firstPort + 1};
    QSharedPointer<TestCard> scard;
};

TEST_F(PcscSlot1, RecordFile)
{
    EFInfo info;
    ASSERT_TRUE(scard->Select("\x2F\x09", &info));
    EXPECT_EQ(info.numberOfRecords, 3u);
    EXPECT_EQ(info.maxRecordSize, 110u);

    std::stringstream records;
    for (unsigned int i = 1; i <= info.numberOfRecords; ++i)
        ASSERT_TRUE(scard->ReadRecord(records, i)) << i;
    EXPECT_EQ(records.str().size(), 3u + 13u + 110u);
    EXPECT_EQ(records.str().substr(3, 13), "second record");

    std::stringstream missing;
    EXPECT_FALSE(scard->ReadRecord(missing, 4));
    EXPECT_EQ(scard->statusWord(), 0x6A83);
    EXPECT_TRUE(missing.str().empty());
}

TEST_F(PcscSlot1, TransparentFiles)
{
    std::stringstream warned;
    ASSERT_TRUE(scard->SelectMF("\x2F\x08", nullptr));
    EXPECT_FALSE(scard->ReadBinary(warned));
    EXPECT_EQ(warned.str().size(), 256u);
    EXPECT_EQ(scard->statusWord(), 0x6282);

    std::stringstream text;
    ASSERT_TRUE(scard->Select("\x2F\x07", nullptr));
    ASSERT_TRUE(scard->ReadBinary(text));
    EXPECT_EQ(text.str(), "Gr\xC3\xBC" "ezi");

    EXPECT_FALSE(scard->SelectMF("\x2F\x0A", nullptr));
    EXPECT_EQ(scard->statusWord(), 0x6A82);

    std::stringstream inDf;
    ASSERT_TRUE(scard->Select("\xDF\x01", nullptr));
    ASSERT_TRUE(scard->Select("\x01\x01", nullptr));
    ASSERT_TRUE(scard->ReadBinary(inDf));
    EXPECT_EQ(inDf.str(), "\xCA\xFE");
}

TEST_F(PcscSlot1, SecurityEnvironmentAndCertificate)
{
    const QByteArray certificate = hex("7F 21 81 C8") + QByteArray(200, 'c');
    const auto *cert = reinterpret_cast<const unsigned char *>(certificate.constData());
    EXPECT_FALSE(scard->PSOVerifyCert(cert, size_t(certificate.size()))) << "no key set yet";
    EXPECT_EQ(scard->statusWord(), 0x6985);

    const unsigned char unknownKey[] = {2, 0x01, 0x02};
    EXPECT_FALSE(scard->MSESetDst(unknownKey, sizeof unknownKey));
    EXPECT_EQ(scard->statusWord(), 0x6A88);

    const unsigned char key[] = {3, 0xDE, 0xCA, 0xFE};
    ASSERT_TRUE(scard->MSESetDst(key, sizeof key));
    ASSERT_TRUE(scard->PSOVerifyCert(cert, size_t(certificate.size())));
    EXPECT_EQ(card.verifiedCertificates(), QList<QByteArray>{QByteArray(200, 'c')});

    const unsigned char authKey[] = {2, 0x84, 0x10};
    EXPECT_TRUE(scard->MSESetAt(authKey, sizeof authKey));

    std::stringstream challenge;
    ASSERT_TRUE(scard->GetChallenge(challenge, 8));
    EXPECT_EQ(challenge.str().size(), 8u);
}

TEST_F(PcscSlot1, ChangePin)
{
    scard->EndTransaction(); // the PIN operations open their own
    EXPECT_FALSE(scard->changePIN(1, QStringLiteral("00005678")));
    EXPECT_EQ(scard->getAttempsLeft(), 2);
    ASSERT_TRUE(scard->changePIN(1, QStringLiteral("12345678")));
    EXPECT_FALSE(scard->verifyPIN(1, QStringLiteral("1234")));
    EXPECT_TRUE(scard->verifyPIN(1, QStringLiteral("5678")));
    ASSERT_TRUE(scard->BeginTransaction());
}

} // namespace
