// The card classes and the card factory against a virtual card engine in
// the same process: the eCH-0064 reading, both insurance-card generations,
// the health-professional, ELENA and catch-all cards.
#include "smartcardtestsupport.h"

#include <orlaxe/smartcard/anycard.h>
#include <orlaxe/smartcard/cardfactory.h>
#include <orlaxe/smartcard/ech0064.h>
#include <orlaxe/smartcard/healthprofcard.h>
#include <orlaxe/smartcard/patientdatacard.h>
#include <orlaxe/smartcard/scardreader.h>

#include <testsupport/logcapture.h>

#include <QCryptographicHash>
#include <QSignalSpy>

#include <gtest/gtest.h>

using namespace orlaxe::smartcard;
using namespace smartcardtest;

namespace {

const char Gen1Atr[] = "3B9F1381B180371F038031F8694D54434F5370020102810786";
const char Gen2Atr[] = "3BD896FF8131FE458064041BB42A81055B";

SCardReaderPtr reader()
{
    return SCardReaderPtr::create(QStringLiteral("Virtual PCD 00 00"), nullptr);
}

// An insurance card image whose identification and administrative files
// hold the given bytes.
virtualcard::CardImage insuranceImage(const char *identification, const char *administrative = "65 00")
{
    const QByteArray json = QByteArray("{\"atr\": \"3B 00\", \"files\": [{\"fid\": \"2F06\", \"data\": \"") + identification
        + "\"}, {\"fid\": \"2F07\", \"data\": \"" + administrative + "\"}]}";
    return imageFromJson(json.constData());
}

template <typename Card>
QSharedPointer<Card> makeCard(const QSharedPointer<EngineManager> &manager)
{
    return QSharedPointer<Card>::create(manager, reader());
}

// The lines of the identification block, for tests about one field.
std::string identificationXml(const identificationData_t &data)
{
    std::stringstream out;
    data.toXML(out);
    return out.str();
}

TEST(AdminData, IdentificationItemsBecomeFields)
{
    struct Case
    {
        const char *name;
        const char *file;
        bool secondGeneration;
        std::string officialName;
        std::string dateOfBirth;
        std::string holder;
        int sex;
    };
    const Case cases[] = {
        // Name and date only: the date gets its dashes, no holder, no sex.
        {"name and date", "65 10 80 06 4D 75 73 74 65 72 82 08 31 39 38 30 30 31 31 35 00 00", false, "Muster",
         "1980-01-15", "", 0},
        {"sex 1", "65 03 84 01 01", false, "", "", "", 1},
        {"sex 2", "65 03 84 01 02", false, "", "", "", 2},
        {"sex 3 is left out", "65 03 84 01 03", false, "", "", "", 0},
        // Unknown tags are skipped, a later item wins, the end pair stops the list.
        {"other tags, repeats, end pair", "65 00 81 02 AA BB 83 01 31 83 01 32 00 00 83 01 33", false, "", "", "2", 0},
        // Without the end pair the list runs to the end of the data; a cut
        // item is dropped.
        {"no end pair", "65 00 83 02 34 35 80 09 41", false, "", "", "45", 0},
        {"short date", "65 00 82 05 31 39 38 30 31", false, "", "1980-1", "", 0},
        // Second generation: two groups give "family, given".
        {"two groups", "65 00 80 16 30 0A 30 08 0C 06 4D 75 73 74 65 72 30 08 30 06 0C 04 41 6E 6E 61", true,
         "Muster, Anna", "", "", 0},
        {"one group", "65 00 80 0C 30 0A 30 08 0C 06 4D 75 73 74 65 72", true, "Muster", "", "", 0},
        {"group text beyond the value", "65 00 80 08 30 0A 30 08 0C 09 4D 75", true, "", "", "", 0},
        {"not a group", "65 00 80 03 41 42 43", true, "", "", "", 0},
        // The first generation copies the same bytes as they are.
        {"groups on gen 1", "65 00 80 0C 30 0A 30 08 0C 06 4D 75 73 74 65 72", false,
         std::string("\x30\x0A\x30\x08\x0C\x06Muster", 12), "", "", 0},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        const auto manager = QSharedPointer<EngineManager>::create(insuranceImage(c.file));
        const QSharedPointer<PatientDataCard> card = c.secondGeneration
            ? makeCard<PatientDataCard2>(manager).objectCast<PatientDataCard>()
            : makeCard<PatientDataCard>(manager);
        identificationData_t data;
        ASSERT_TRUE(data.fromCard(card.data()));
        EXPECT_EQ(data.name.officialName, c.officialName);
        EXPECT_EQ(data.dateOfBirth, c.dateOfBirth);
        EXPECT_EQ(data.cardholderIdentifier, c.holder);
        EXPECT_EQ(data.sex, c.sex);
        const std::string xml = identificationXml(data);
        EXPECT_EQ(xml.find("<vk-adm:sex>") != std::string::npos, c.sex != 0);
        EXPECT_NE(xml.find("   <vk-adm:cardholderIdentifier>" + c.holder + "</vk-adm:cardholderIdentifier>\n"),
                  std::string::npos);
    }
}

TEST(AdminData, AdministrativeItemsInAnyOrderGiveTheDocumentOrder)
{
    const auto manager = QSharedPointer<EngineManager>::create(insuranceImage(
        "65 00 80 01 58", "65 00 94 08 32 30 33 30 31 32 33 31 93 01 39 92 01 38 91 01 37 90 02 43 48"));
    const auto card = makeCard<PatientDataCard>(manager);
    AdminData_t data;
    ASSERT_TRUE(data.fromCard(card.data()));
    std::stringstream out;
    data.administrativeData.toXML(out);
    EXPECT_EQ(out.str(),
              "  <vk-adm:administrativeData>\n"
              "   <vk-adm:issuingStateIdNumer>CH</vk-adm:issuingStateIdNumer>\n"
              "   <vk-adm:nameOfTheInstitution>7</vk-adm:nameOfTheInstitution>\n"
              "   <vk-adm:identificationNumberOfTheInstitution>8</vk-adm:identificationNumberOfTheInstitution>\n"
              "   <vk-adm:insuredPersonNumber>9</vk-adm:insuredPersonNumber>\n"
              "   <vk-adm:expiryDate>2030-12-31</vk-adm:expiryDate>\n"
              "  </vk-adm:administrativeData>\n");
}

TEST(AdminData, RefusesWhatIsNotAReadableInsuranceCard)
{
    identificationData_t identification;
    administrativeData_t administrative;
    EXPECT_FALSE(identification.fromCard(nullptr));
    EXPECT_FALSE(administrative.fromCard(nullptr));

    const auto manager = QSharedPointer<EngineManager>::create(insuranceImage("65 00"));
    const auto other = QSharedPointer<AnyCard>::create(manager, reader(), QStringLiteral("UNKNOWN"));
    EXPECT_FALSE(identification.fromCard(other.data()));

    // Without an administrative file the whole reading fails.
    const auto noAdmin = QSharedPointer<EngineManager>::create(
        imageFromJson(R"({"atr": "3B 00", "files": [{"fid": "2F06", "data": "65 00"}]})"));
    const auto card = makeCard<PatientDataCard>(noAdmin);
    AdminData_t data;
    EXPECT_FALSE(data.fromCard(card.data()));
    EXPECT_TRUE(nationalExtension_t().fromCard(nullptr));
}

TEST(AdminData, ValuesCannotAddMarkup)
{
    administrativeData_t data;
    data.nameOfTheInstitution = "A & B <c> \"d\"";
    std::stringstream out;
    data.toXML(out);
    EXPECT_NE(out.str().find("<vk-adm:nameOfTheInstitution>A &amp; B &lt;c&gt; \"d\"</vk-adm:nameOfTheInstitution>"),
              std::string::npos);
}

TEST(InsuranceCard, ReadingAgainReplacesTheTextAndAFailureLeavesItEmpty)
{
    const auto manager = QSharedPointer<EngineManager>::create(fixtureImage("insurance-card-gen1.json"));
    const auto card = makeCard<PatientDataCard>(manager);
    QSignalSpy available(card.data(), &PatientDataCard::adminDataAvailable);
    EXPECT_TRUE(card->getAdminDataAsXml().isEmpty());

    card->readAdminData();
    ASSERT_EQ(available.count(), 1);
    const QString first = card->getAdminDataAsXml();
    EXPECT_TRUE(first.contains(QStringLiteral("<vk-adm:officialName>Müller-Lüthi Zoë Léa</vk-adm:officialName>")));

    card->readAdminData();
    EXPECT_EQ(available.count(), 2);
    EXPECT_EQ(card->getAdminDataAsXml(), first);

    manager->present = false;
    card->readAdminData();
    EXPECT_EQ(available.count(), 2);
    EXPECT_TRUE(card->getAdminDataAsXml().isEmpty());
}

TEST(InsuranceCard, SecondGenerationSelectsOneLevelAtATime)
{
    const auto manager = QSharedPointer<EngineManager>::create(fixtureImage("insurance-card-gen2.json"));
    const auto card = makeCard<PatientDataCard2>(manager);
    std::stringstream out;
    ASSERT_TRUE(card->getEFID(out));
    ASSERT_GE(manager->sent.size(), 3);
    EXPECT_EQ(manager->sent[0], hex("00 A4 00 00 02 3F 00 00"));
    EXPECT_EQ(manager->sent[1], hex("00 A4 02 0C 02 2F 06"));
    EXPECT_EQ(manager->sent[2].left(2), hex("00 B0"));
    EXPECT_EQ(card->type(), QStringLiteral("PDC2"));

    manager->sent.clear();
    std::stringstream serial;
    ASSERT_TRUE(card->getEFICCSN(serial));
    EXPECT_EQ(QByteArray::fromStdString(serial.str()), hex("5A 0A 80 75 60 00 00 01 23 45 67 89"));
    EXPECT_EQ(manager->sent.last(), hex("00 B2 01 04 00 00 00"));
}

TEST(InsuranceCard, PinOperations)
{
    const auto manager = QSharedPointer<EngineManager>::create(fixtureImage("insurance-card-gen1.json"));
    const auto card = makeCard<PatientDataCard>(manager);
    QSignalSpy verified(card.data(), &SCard::verifyResult);
    QSignalSpy reset(card.data(), &SCard::resetResult);

    card->verifyPIN1(QStringLiteral("0000"));
    ASSERT_EQ(verified.count(), 1);
    EXPECT_EQ(verified[0][0].toBool(), false);
    EXPECT_EQ(verified[0][1].toInt(), 2);
    card->verifyPIN1(QStringLiteral("0000"));
    card->verifyPIN1(QStringLiteral("0000"));
    EXPECT_EQ(verified[2][1].toInt(), 0);
    EXPECT_EQ(manager->engine.retriesLeft(1), 0);

    // A refused keypad entry sends nothing.
    manager->pushPinResult = false;
    manager->sent.clear();
    card->resetPIN1(QStringLiteral("12345678"));
    EXPECT_TRUE(manager->sent.isEmpty());
    ASSERT_EQ(reset.count(), 1);
    EXPECT_FALSE(reset[0][0].toBool());

    manager->pushPinResult = true;
    card->resetPIN1(QStringLiteral("12345678"));
    ASSERT_EQ(reset.count(), 2);
    EXPECT_TRUE(reset[1][0].toBool());
    EXPECT_EQ(manager->sent.last(), hex("00 2C 03 11 00"));
    EXPECT_EQ(manager->engine.retriesLeft(1), 3);

    card->verifyPIN1(QStringLiteral("1234"));
    EXPECT_TRUE(verified.last()[0].toBool());
    EXPECT_EQ(verified.last()[1].toInt(), -1);
}

TEST(ProfessionalCards, EanFromTheCertificateIsReadOnce)
{
    const auto manager = QSharedPointer<EngineManager>::create(fixtureImage("health-professional-card.json"));
    const auto card = makeCard<HealthProfCard>(manager);
    QString ean = QStringLiteral("untouched");
    ASSERT_TRUE(card->getEan(ean));
    EXPECT_EQ(ean, QStringLiteral("7601000123456"));
    ASSERT_GE(manager->sent.size(), 4);
    EXPECT_EQ(manager->sent[0], hex("00 A4 08 0C 02 48 50 00"));
    EXPECT_EQ(manager->sent[1], hex("00 A4 00 00 02 80 00 00"));
    EXPECT_EQ(manager->sent[2], hex("00 A4 00 00 02 43 43 00"));

    // Stored: no command, even with the card gone.
    manager->present = false;
    manager->sent.clear();
    QString again;
    EXPECT_TRUE(card->getEan(again));
    EXPECT_EQ(again, QStringLiteral("7601000123456"));
    EXPECT_TRUE(manager->sent.isEmpty());

    QString label = QStringLiteral("x");
    EXPECT_TRUE(card->getLabel(label));
    EXPECT_TRUE(label.isEmpty());
}

TEST(ProfessionalCards, EanDigitsFromTheCertificateBytes)
{
    struct Case
    {
        const char *name;
        const char *certificate;
        bool ok;
        const char *ean;
    };
    const Case cases[] = {
        // Holder reference 08 01 23 45 67 89 01 after its length byte; the
        // first byte's high half is not used.
        {"holder reference", "7F 21 29 7F 4E 26 5F 29 01 00 42 10 43 43 43 43 43 43 43 43 43 43 43 43 43 43 43 43 "
                             "7F 49 82 00 00 5F 20 08 F8 01 23 45 67 89 01 00",
         true, "8012345678901"},
        // Layout not recognised: the bytes after the first byte.
        {"unknown layout", "AA 01 23 45 67 89 AB CD", true, "123456789:;<="},
        // Too short to hold seven bytes after the length byte.
        {"too short", "AA 01 23 45 67 89 AB", false, ""},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        const QByteArray json = QByteArray(R"({"atr": "3B 00", "files": [{"fid": "4850", "files": [{"fid": "8000", )"
                                           R"("files": [{"fid": "4343", "data": ")")
            + c.certificate + "\"}]}]}]}";
        const auto manager = QSharedPointer<EngineManager>::create(imageFromJson(json.constData()));
        const auto card = makeCard<Elena1Card>(manager);
        std::stringstream out("before");
        EXPECT_EQ(card->getEAN(out), c.ok);
        EXPECT_EQ(out.str(), c.ok ? std::string(c.ean) : std::string("before"));
    }
}

TEST(ProfessionalCards, SigningSendsThePkcs1BlockOfTheDigest)
{
    const auto manager = QSharedPointer<EngineManager>::create(fixtureImage("health-professional-card.json"));
    const auto card = makeCard<HealthProfCard>(manager);
    std::stringstream out("prefix");
    out.seekp(0, std::ios::end);
    const std::stringstream empty;
    ASSERT_TRUE(card->InternalAuth(out, empty));
    EXPECT_EQ(out.str().size(), 6u + 256u);

    ASSERT_EQ(manager->sent.size(), 1);
    const QByteArray apdu = manager->sent[0];
    ASSERT_EQ(apdu.size(), 265);
    EXPECT_EQ(apdu.left(9), hex("00 2A 9E 9A 00 01 00 00 01"));
    EXPECT_EQ(apdu.mid(9, 202), QByteArray(202, char(0xFF)));
    EXPECT_EQ(apdu.mid(211, 20), hex("00 30 31 30 0D 06 09 60 86 48 01 65 03 04 02 01 05 00 04 20"));
    EXPECT_EQ(apdu.mid(231, 32), QCryptographicHash::hash(QByteArray(), QCryptographicHash::Sha256));
    EXPECT_EQ(apdu.right(2), hex("00 00"));

    // A card without a key refuses; the status word stays.
    const auto elena = QSharedPointer<EngineManager>::create(fixtureImage("elena-card.json"));
    const auto elenaCard = makeCard<Elena1Card>(elena);
    std::stringstream none;
    EXPECT_FALSE(elenaCard->InternalAuth(none, empty));
    EXPECT_TRUE(none.str().empty());
    EXPECT_EQ(elenaCard->statusWord(), 0x6A88);
}

TEST(ProfessionalCards, PinOperations)
{
    const auto manager = QSharedPointer<EngineManager>::create(fixtureImage("health-professional-card.json"));
    const auto card = makeCard<HealthProfCard>(manager);
    QSignalSpy reset(card.data(), &SCard::resetResult);

    card->verifyPIN1(QStringLiteral("123456"));
    EXPECT_EQ(card->statusWord(), 0x9000);
    manager->sent.clear();
    card->verifyPIN1(QStringLiteral("000000")); // verified once: nothing is sent
    EXPECT_TRUE(manager->sent.isEmpty());

    card->resetPIN1(QStringLiteral("00000000"));
    ASSERT_EQ(reset.count(), 1);
    EXPECT_FALSE(reset[0][0].toBool());
    card->resetPIN1(QStringLiteral("12345678"));
    ASSERT_EQ(reset.count(), 2);
    EXPECT_TRUE(reset[1][0].toBool());
    EXPECT_EQ(manager->sent.last(), hex("00 2C 03 01 00"));
}

TEST(AnyCardTest, RefusesEveryPinOperationWithoutACommand)
{
    const auto manager = QSharedPointer<EngineManager>::create(fixtureImage("basic-card.json"));
    const auto card = QSharedPointer<AnyCard>::create(manager, reader(), QStringLiteral("UNKNOWN"));
    QSignalSpy verified(card.data(), &SCard::verifyResult);
    QSignalSpy reset(card.data(), &SCard::resetResult);
    QSignalSpy changed(card.data(), &SCard::changeResult);
    card->verifyPIN1(QStringLiteral("1234"));
    card->verifyPUK(QStringLiteral("1234"));
    card->resetPIN1(QStringLiteral("1234"));
    card->changePIN1(QStringLiteral("1234"));
    EXPECT_TRUE(manager->sent.isEmpty());
    ASSERT_EQ(verified.count(), 2);
    EXPECT_EQ(verified[0], (QList<QVariant>{false, -1}));
    EXPECT_EQ(reset.count(), 1);
    EXPECT_EQ(changed.count(), 1);
    EXPECT_EQ(card->type(), QStringLiteral("UNKNOWN"));
}

class RecordingVisitor : public SCardVisitor
{
public:
    QString visited;
    bool nullCard = false;
    template <typename T>
    void note(const QSharedPointer<T> &card, const char *name)
    {
        visited = QLatin1String(name);
        nullCard = card.isNull();
    }
    void visit(QSharedPointer<PatientDataCard> card) override { note(card, "PatientDataCard"); }
    void visit(QSharedPointer<PatientDataCard2> card) override { note(card, "PatientDataCard2"); }
    void visit(QSharedPointer<AnyCard> card) override { note(card, "AnyCard"); }
    void visit(QSharedPointer<HealthProfCard> card) override { note(card, "HealthProfCard"); }
    void visit(QSharedPointer<Elena1Card> card) override { note(card, "Elena1Card"); }
};

TEST(CardFactoryTest, AtrTable)
{
    const auto manager = QSharedPointer<EngineManager>::create(fixtureImage("basic-card.json"));
    struct Case
    {
        const char *atr;
        const char *type;
        const char *visited;
    };
    const Case cases[] = {
        {"3B9D13813160378031C0694D54434F537302010245", "ELENA1", "Elena1Card"},
        {"3BF2180002C10A31FE58C80874", "HPC1", "HealthProfCard"},
        {Gen1Atr, "PDC1", "PatientDataCard"},
        {Gen2Atr, "PDC2", "PatientDataCard2"},
        {"3BD818FF8131FE458064041BB42A8105D5", "PDC2", "PatientDataCard2"},
        // One byte more or less is another card.
        {"3BF2180002C10A31FE58C8087400", "UNKNOWN", "AnyCard"},
        {"3BF2180002C10A31FE58C808", "UNKNOWN", "AnyCard"},
        {"", "OPERATE", "AnyCard"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.atr);
        testsupport::LogCapture log;
        const SCardPtr card = CardFactory::create(manager, reader(), QByteArray::fromHex(c.atr));
        ASSERT_TRUE(card);
        EXPECT_EQ(card->type(), QLatin1String(c.type));
        RecordingVisitor visitor;
        card->accept(visitor);
        EXPECT_EQ(visitor.visited, QLatin1String(c.visited));
        EXPECT_FALSE(visitor.nullCard) << "the card hands out a pointer to itself";
        EXPECT_TRUE(log.contains(QtDebugMsg,
                                 QStringLiteral("  ATR: %1\n  Reader: Virtual PCD 00 00\n  Type: %2")
                                     .arg(QString::fromLatin1(c.atr).toLower(), QLatin1String(c.type)),
                                 QStringLiteral("ch.orlaxe.scard.cardfactory")));
    }
}

TEST(CardFactoryTest, NullReaderAndCardGoneDuringSetUp)
{
    const auto manager = QSharedPointer<EngineManager>::create(fixtureImage("basic-card.json"));
    EXPECT_FALSE(CardFactory::create(manager, SCardReaderPtr(), QByteArray::fromHex(Gen1Atr)));

    manager->present = false;
    EXPECT_FALSE(CardFactory::create(manager, reader(), QByteArray())) << "gone while set up";
    // Only the empty answer to reset is dropped that way.
    const SCardPtr unknown = CardFactory::create(manager, reader(), hex("3B 00"));
    ASSERT_TRUE(unknown);
    EXPECT_FALSE(unknown->isConnected());
}

} // namespace
