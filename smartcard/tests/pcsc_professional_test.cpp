// Health-professional, ELENA and unknown cards on the real pcscd, in the
// reader "Virtual PCD 00 01", through the provider and the card factory.
#include "pcsctestsupport.h"

#include <orlaxe/smartcard/anycard.h>
#include <orlaxe/smartcard/healthprofcard.h>

#include <QFile>

#include <gtest/gtest.h>

using namespace smartcardtest;

namespace {

class PcscProfessional : public ProviderPcscTest
{
protected:
    PcscProfessional()
        : ProviderPcscTest(1)
    {
    }
};

TEST_F(PcscProfessional, HealthProfessionalCardGivesItsEanAndAVerifiableSignature)
{
    const auto hpc = insert(fixtureImage("health-professional-card.json")).objectCast<HealthProfCard>();
    ASSERT_TRUE(hpc);
    QString ean;
    ASSERT_TRUE(hpc->getEan(ean)) << hpc->lastErrStr();
    EXPECT_EQ(ean, QStringLiteral("7601000123456"));

    const std::string data = "Rezept für Zoë Müller & Söhne <2026>";
    std::stringstream in(data);
    std::stringstream signature;
    ASSERT_TRUE(hpc->InternalAuth(signature, in)) << hpc->lastErrStr() << " " << std::hex << hpc->statusWord();
    ASSERT_EQ(signature.str().size(), 256u);

    const QString dataPath = env->writeFile(QStringLiteral("data.txt"), QByteArray::fromStdString(data));
    const QString signaturePath = env->writeFile(QStringLiteral("data.sig"), QByteArray::fromStdString(signature.str()));
    const QString key = QStringLiteral(VIRTUALCARD_FIXTURES_DIR "/hpc-test-key.pub.pem");
    QByteArray out;
    EXPECT_EQ(runProgram(QStringLiteral("openssl"),
                         {QStringLiteral("dgst"), QStringLiteral("-sha256"), QStringLiteral("-verify"), key,
                          QStringLiteral("-signature"), signaturePath, dataPath},
                         &out),
              0)
        << out.toStdString();
    EXPECT_TRUE(out.contains("Verified OK"));

    // Other data, same signature: refused.
    const QString otherPath = env->writeFile(QStringLiteral("other.txt"), QByteArray("Rezept"));
    EXPECT_NE(runProgram(QStringLiteral("openssl"),
                         {QStringLiteral("dgst"), QStringLiteral("-sha256"), QStringLiteral("-verify"), key,
                          QStringLiteral("-signature"), signaturePath, otherPath}),
              0);
}

TEST_F(PcscProfessional, ElenaCardGivesItsEan)
{
    const auto elena = insert(fixtureImage("elena-card.json")).objectCast<Elena1Card>();
    ASSERT_TRUE(elena);
    std::stringstream ean;
    ASSERT_TRUE(elena->getEAN(ean)) << elena->lastErrStr();
    EXPECT_EQ(ean.str(), "7601000987654");
}

TEST_F(PcscProfessional, UnknownCardBecomesTheCatchAllCard)
{
    const auto any = insert(fixtureImage("basic-card.json")).objectCast<AnyCard>();
    ASSERT_TRUE(any);
    EXPECT_EQ(any->type(), QStringLiteral("UNKNOWN"));
    EXPECT_TRUE(any->isConnected());
    ASSERT_TRUE(remove());
    EXPECT_TRUE(provider->getCardList().isEmpty());
}

} // namespace
