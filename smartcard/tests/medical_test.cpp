// The insurance card's medical data, card-to-card authentication with a
// health-professional card and the data-protection flags, with both cards
// in the readers of a simulated token.
#include "smartcardtestsupport.h"

#include "tokenlayertestsupport.h"

#include <orlaxe/smartcard/healthprofcard.h>
#include <orlaxe/smartcard/patientdatacard.h>
#include <orlaxe/smartcard/pdcdataprotection.h>
#include <orlaxe/smartcard/r3hwmanager.h>

#include <testsupport/tempenvironment.h>
#include <vumo/vumomanager.h>

#include <QFile>
#include <QTest>

#include <gtest/gtest.h>

using namespace smartcardtest;

namespace {

// An insurance card with its medical directory. TPLD and ALLG hold five
// records, ADDR four of which the second cannot be changed, VERF takes one
// record at most; the PIN answers to reference 0 and 1.
const char MedicalCard[] = R"({
  "atr": "3B 9F 13 81 B1 80 37 1F 03 80 31 F8 69 4D 54 43 4F 53 70 02 01 02 81 07 86",
  "pins": [{"reference": 1, "value": "1234", "retries": 3, "aliases": [0, 17]}],
  "externalAuthKey": "hpc-test-key.pub.pem",
  "proprietary": "86 01 01",
  "files": [
    {"fid": "001C", "records": ["08 43 48 50 44 43 30 30 31"]},
    {"fid": "0011", "data": "00"},
    {"fid": "DF01", "files": [
      {"fid": "1F01", "data": {"counter": 32}, "proprietary": "86 01 01"},
      {"fid": "1F02", "records": [], "maxRecordSize": 263, "proprietary": "86 01 00"},
      {"fid": "1F03", "records": ["A1 01 01", "A1 01 02", "A1 01 03", "A1 01 04", "A1 01 05"], "maxRecordSize": 263},
      {"fid": "1F04", "records": []},
      {"fid": "1F05", "records": [], "proprietary": "89 02 00 00"},
      {"fid": "1F06", "records": []},
      {"fid": "1F07", "records": ["B1 01 01", "B1 01 02", "B1 01 03", "B1 01 04", "B1 01 05"], "maxRecordSize": 263},
      {"fid": "1F08", "records": ["C1 01 01", "C1 01 02", "C1 01 03", "C1 01 04"], "maxRecordSize": 263, "lockedRecords": [2]},
      {"fid": "1F09", "records": [], "maxRecords": 1}
    ]}
  ]
})";

// The authority's certificate: the layout of the health-professional
// card's own, holder reference "CHCA0001".
const char AuthorityCertificate[] =
    "7F 21 81 38 7F 4E 81 29 5F 29 01 00 42 10 43 48 2D 54 45 53 54 2D 43 41 2D 30 30 30 30 31 7F 49 82 00 03 "
    "01 02 03 5F 20 08 43 48 43 41 30 30 30 31 5F 37 08 00 01 02 03 04 05 06 07";

const QString SimReader = QStringLiteral("Vumo SIM Reader 00");
const QString CardReader = QStringLiteral("Vumo Smart Card Reader 00");

std::string bytes(const char *hexText)
{
    const QByteArray raw = hex(hexText);
    return std::string(raw.constData(), size_t(raw.size()));
}

std::string padded(const char *hexText)
{
    std::string record = bytes(hexText);
    record.resize(263, '\0');
    return record;
}

virtualcard::CardFile *file(const virtualcard::CardImage &image, quint16 df, quint16 fid)
{
    virtualcard::CardFile *dir = image.masterFile.data();
    if (df) {
        dir = nullptr;
        for (const auto &child : image.masterFile->children)
            if (child->fid == df)
                dir = child.data();
    }
    if (!dir)
        return nullptr;
    for (const auto &child : dir->children)
        if (child->fid == fid)
            return child.data();
    return nullptr;
}

std::string record(const virtualcard::CardImage &image, quint16 fid, int n)
{
    const QByteArray r = file(image, 0xDF01, fid)->records.value(n - 1);
    return std::string(r.constData(), size_t(r.size()));
}

class MedicalData : public testsupport::TempDirTest
{
protected:
    void SetUp() override
    {
        TempDirTest::SetUp();
        const QString ini = env->writeFile(QStringLiteral("scard.ini"),
                                           "[ch.orlaxe.scard]\ndeveloper.supportedReadersFilter=Vumo\n");
        env->setEnv("OX_SETTINGS_INI_FILE", ini.toLocal8Bit());
        authorityDir = QFileInfo(env->writeFile(QStringLiteral("ca/cvc_ca_org_hpc.der"), hex(AuthorityCertificate)))
                           .absolutePath()
                           .toStdString();

        QString error;
        image = virtualcard::CardImage::fromJson(MedicalCard, &error, QStringLiteral(VIRTUALCARD_FIXTURES_DIR));
        ASSERT_TRUE(image.isValid()) << error.toStdString();
        token = std::make_unique<simtoken::SimToken>();
        usb.add().token = token.get();
        token->insertCard(1, image);
        ASSERT_TRUE(token->insertCard(2, std::string(VIRTUALCARD_FIXTURES_DIR "/health-professional-card.json")));

        provider = ProviderPtr::create();
        registry = QSharedPointer<vumo::VumoManager>::create(vumo::VumoPtr(new vumo::VumoDirect(
            QSharedPointer<vumo::R3ApiDevice>(new vumo::R3ApiDevice(QSharedPointer<vumo::AbstractR3Api>(
                new vumo::R3ApiImpl))))));
        builder = std::make_unique<R3hwBuilder>(registry, provider);
        registry->refresh();
        ASSERT_TRUE(QTest::qWaitFor(
            [&] { return provider->getCardInReader(SimReader) && provider->getCardInReader(CardReader); }, 10000));
        insurance = provider->getCardInReader(SimReader).objectCast<PatientDataCard>();
        hpc = provider->getCardInReader(CardReader).objectCast<HealthProfCard>();
        ASSERT_TRUE(insurance);
        ASSERT_TRUE(hpc);
    }
    void TearDown() override
    {
        insurance.reset();
        hpc.reset();
        builder.reset();
        provider.reset();
        registry.reset();
        TempDirTest::TearDown();
    }

    int apdus() const
    {
        int n = 0;
        for (const auto &telegram : token->received())
            n += telegram.code == 0x1504;
        return n;
    }

    tokentest::FakeUsbBus usb;
    tokentest::MountTable mounts;
    std::unique_ptr<simtoken::SimToken> token;
    virtualcard::CardImage image;
    std::string authorityDir;
    ProviderPtr provider;
    QSharedPointer<vumo::VumoManager> registry;
    std::unique_ptr<R3hwBuilder> builder;
    QSharedPointer<PatientDataCard> insurance;
    QSharedPointer<HealthProfCard> hpc;
};

TEST_F(MedicalData, FilesStayClosedUntilCardToCardAuthentication)
{
    const int before = apdus();
    std::stringstream out;
    std::stringstream in(bytes("A1 01 09"));
    EXPECT_FALSE(insurance->getEFIMMD(out));
    EXPECT_FALSE(insurance->setEFTPLD(in));
    EXPECT_FALSE(insurance->getEFBGTD(out));
    EXPECT_EQ(apdus(), before) << "nothing is sent before c2c";

    EXPECT_FALSE(insurance->c2c(nullptr, authorityDir.c_str()));
    EXPECT_FALSE(insurance->c2c(hpc.data(), "/nonexistent")) << "no authority certificate";
    EXPECT_FALSE(insurance->c2cDone());

    ASSERT_TRUE(insurance->c2c(hpc.data(), authorityDir.c_str()));
    EXPECT_TRUE(token->card(1)->externallyAuthenticated());
    // The authority's certificate first, then the card's; each goes without its 7F 21 header.
    EXPECT_EQ(token->card(1)->verifiedCertificates(),
              (QList<QByteArray>{hex(AuthorityCertificate).mid(4),
                                 hex("7F 21 81 38 7F 4E 81 29 5F 29 01 00 42 10 43 48 2D 54 45 53 54 2D 43 41 2D 30 30 "
                                     "30 30 31 7F 49 82 00 03 01 02 03 5F 20 08 07 60 10 00 12 34 56 00 5F 37 08 00 01 "
                                     "02 03 04 05 06 07")
                                     .mid(4)}));
    const int after = apdus();
    EXPECT_TRUE(insurance->c2c(hpc.data(), authorityDir.c_str()));
    EXPECT_EQ(apdus(), after) << "done once";
}

TEST_F(MedicalData, RecordFilesAndTheTransparentFile)
{
    ASSERT_TRUE(insurance->c2c(hpc.data(), authorityDir.c_str()));

    // Two objects into five records: the other three are emptied.
    std::stringstream two(bytes("81 02 AA BB 82 01 CC"));
    ASSERT_TRUE(insurance->setEFTPLD(two));
    EXPECT_EQ(record(image, 0x1F03, 1), padded("81 02 AA BB"));
    EXPECT_EQ(record(image, 0x1F03, 2), padded("82 01 CC"));
    for (int n = 3; n <= 5; ++n)
        EXPECT_EQ(record(image, 0x1F03, n), padded("00 00")) << n;
    std::stringstream tpld;
    ASSERT_TRUE(insurance->getEFTPLD(tpld));
    EXPECT_EQ(tpld.str(), bytes("81 02 AA BB 82 01 CC 00 00 00 00 00 00"));

    // A file without records reads empty and takes every object appended.
    std::stringstream immd;
    ASSERT_TRUE(insurance->getEFIMMD(immd));
    EXPECT_TRUE(immd.str().empty());
    std::stringstream three(bytes("01 01 11 02 01 22 03 00"));
    ASSERT_TRUE(insurance->setEFIMMD(three));
    ASSERT_EQ(file(image, 0xDF01, 0x1F02)->records.size(), 3);
    immd.str(std::string());
    ASSERT_TRUE(insurance->getEFIMMD(immd));
    EXPECT_EQ(immd.str(), bytes("01 01 11 02 01 22 03 00"));

    // FF ends the input at once: every record is emptied.
    std::stringstream none(bytes("FF 81 01 01"));
    ASSERT_TRUE(insurance->setEFALLG(none));
    for (int n = 1; n <= 5; ++n)
        EXPECT_EQ(record(image, 0x1F07, n), padded("00 00")) << n;
    // Nothing to write and nothing to empty is no success.
    std::stringstream nothing;
    EXPECT_FALSE(insurance->setEFMEDI(nothing));

    std::stringstream bgtd(bytes("DE AD BE EF"));
    ASSERT_TRUE(insurance->setEFBGTD(bgtd));
    std::stringstream readBack;
    ASSERT_TRUE(insurance->getEFBGTD(readBack));
    ASSERT_EQ(readBack.str().size(), 32u);
    EXPECT_EQ(readBack.str().substr(0, 5), bytes("DE AD BE EF 04"));
}

TEST_F(MedicalData, AFailedWriteStopsAndKeepsTheRemainingRecords)
{
    ASSERT_TRUE(insurance->c2c(hpc.data(), authorityDir.c_str()));
    std::stringstream in(bytes("91 01 01 92 01 02 93 01 03"));
    EXPECT_FALSE(insurance->setEFADDR(in));
    EXPECT_EQ(record(image, 0x1F08, 1), padded("91 01 01"));
    EXPECT_EQ(record(image, 0x1F08, 2), bytes("C1 01 02"));
    EXPECT_EQ(record(image, 0x1F08, 3), bytes("C1 01 03"));
    EXPECT_EQ(record(image, 0x1F08, 4), bytes("C1 01 04"));

    // A full file refuses the append: failure, not success.
    std::stringstream two(bytes("A1 01 01 A2 01 02"));
    EXPECT_FALSE(insurance->setEFVERF(two));
    EXPECT_EQ(file(image, 0xDF01, 0x1F09)->records.size(), 1);
}

TEST_F(MedicalData, DataProtectionFlags)
{
    PdcDataProtection flags;
    ASSERT_TRUE(insurance->getDataProtection(flags, false));
    EXPECT_FALSE(flags.get(PdcDataProtection::GENERAL));
    EXPECT_FALSE(flags.get(PdcDataProtection::BGTD)) << "86 01 01 is off";
    EXPECT_TRUE(flags.get(PdcDataProtection::IMMD)) << "86 01 00 is on";
    EXPECT_FALSE(flags.get(PdcDataProtection::ZUSE)) << "a value of two bytes is off";

    PdcDataProtection wanted;
    wanted.set(PdcDataProtection::GENERAL, true);
    wanted.set(PdcDataProtection::ALLG, true);
    token->setKeypadScripts({"1234"});
    token->clearReceived();
    ASSERT_TRUE(insurance->setDataProtection(wanted, "1234"));
    // The keypad entry retained the PIN on the token for the SIM reader.
    bool retained = false;
    for (const auto &telegram : token->received())
        if (telegram.code == 0x1200)
            retained = telegram.bytes.at(4) == 1 && telegram.bytes.at(8) == 1;
    EXPECT_TRUE(retained);
    auto *manager = qobject_cast<R3hwManager *>(insurance->getManager().data());
    ASSERT_TRUE(manager);
    EXPECT_FALSE(manager->retainPin()) << "only while the operation runs";

    PdcDataProtection read;
    ASSERT_TRUE(insurance->getDataProtection(read, false));
    EXPECT_EQ(read.flags(), wanted.flags());
    EXPECT_EQ(read.toString(), std::string("PDC data protection: \n GENERAL: 1\n  BGTD: 0\n  IMMD: 0\n  TPLD: 0\n"
                                           "  KHUF: 0\n  ZUSE: 0\n  MEDI: 0\n  ALLG: 1\n"));
    PdcDataProtection general;
    general.set(PdcDataProtection::ALLG, true);
    ASSERT_TRUE(insurance->getDataProtection(general, true));
    EXPECT_EQ(general.flags(), 1u) << "only the general flag, the rest cleared";

    // A wrong PIN changes nothing.
    EXPECT_FALSE(insurance->setDataProtection(PdcDataProtection(), "9999"));
    ASSERT_TRUE(insurance->getDataProtection(read, false));
    EXPECT_EQ(read.flags(), wanted.flags());
    // A cancelled keypad entry ends the operation before any command.
    token->setKeypadScripts({"1c"});
    EXPECT_FALSE(insurance->enablePIN1(false, QStringLiteral("1234")));
}

TEST(PdcDataProtection, CategoriesAndFiles)
{
    EXPECT_EQ(PdcDataProtection::getEF(PdcDataProtection::GENERAL), nullptr);
    EXPECT_EQ(PdcDataProtection::getEF(9), nullptr);
    EXPECT_EQ(PdcDataProtection::getEF(0), nullptr);
    EXPECT_EQ(std::string(PdcDataProtection::getEF(PdcDataProtection::BGTD), 2), std::string("\x1F\x01", 2));
    EXPECT_EQ(std::string(PdcDataProtection::getEF(PdcDataProtection::ALLG), 2), std::string("\x1F\x07", 2));
    PdcDataProtection flags;
    flags.set(PdcDataProtection::MEDI, true);
    EXPECT_EQ(flags.flags(), 1u << 6);
    flags.set(PdcDataProtection::MEDI, false);
    EXPECT_EQ(flags.flags(), 0u);
}

} // namespace
