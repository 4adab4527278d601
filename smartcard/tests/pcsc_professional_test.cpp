// Health-professional, ELENA and unknown cards on the real pcscd, in the
// reader "Virtual PCD 00 01", through the provider and the card factory.
#include "pcsctestsupport.h"

#include <orlaxe/smartcard/anycard.h>
#include <orlaxe/smartcard/healthprofcard.h>

#include <testsupport/logcapture.h>

#include <QFile>
#include <QLoggingCategory>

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
    // The command is dumped as Debug lines of its own category, not to the
    // standard output.
    QLoggingCategory::setFilterRules(QStringLiteral("ch.orlaxe.scard.apdu.debug=true"));
    testsupport::LogCapture log;
    StandardOutputCapture output;
    const bool signedIt = hpc->InternalAuth(signature, in);
    const QByteArray written = output.finish();
    QLoggingCategory::setFilterRules(QString());
    ASSERT_TRUE(signedIt) << hpc->lastErrStr() << " " << std::hex << hpc->statusWord();
    ASSERT_EQ(signature.str().size(), 256u);
    EXPECT_TRUE(written.isEmpty()) << written.toStdString();
    QStringList lines;
    for (const testsupport::CapturedMessage &message : log.messages()) {
        if (message.category == QLatin1String("ch.orlaxe.scard.apdu") && message.type == QtDebugMsg)
            lines << message.text;
    }
    // 265 bytes: the opening line and 17 rows.
    ASSERT_EQ(lines.size(), 18) << qPrintable(lines.join(QLatin1Char('\n')));
    EXPECT_EQ(lines.at(0), QStringLiteral("     "));
    EXPECT_TRUE(lines.at(1).startsWith(QStringLiteral(" 00 2a 9e 9a 00 01 00 00  01 ff ff"))) << qPrintable(lines.at(1));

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
