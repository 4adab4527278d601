// The token's two card readers in place of the PC/SC readers: the token
// reader manager against a simulated token whose readers hold virtual
// cards, and the builder that swaps the managers as tokens come and go.
#include "smartcardtestsupport.h"

#include "tokenlayertestsupport.h"

#include <orlaxe/smartcard/patientdatacard.h>
#include <orlaxe/smartcard/r3hwmanager.h>

#include <testsupport/logcapture.h>
#include <testsupport/tempenvironment.h>
#include <vumo/vumomanager.h>

#include <QFile>
#include <QSignalSpy>
#include <QTest>

#include <gtest/gtest.h>

using namespace smartcardtest;

namespace {

const QString SimReader = QStringLiteral("Vumo SIM Reader 00");
const QString CardReader = QStringLiteral("Vumo Smart Card Reader 00");

std::string fixture(const char *name)
{
    return std::string(VIRTUALCARD_FIXTURES_DIR "/") + name;
}

QByteArray golden(const char *name)
{
    QFile file(QStringLiteral(SMARTCARD_TEST_DATA_DIR "/") + QLatin1String(name));
    EXPECT_TRUE(file.open(QIODevice::ReadOnly)) << name;
    return file.readAll();
}

class TokenReaders : public testsupport::TempDirTest
{
protected:
    void SetUp() override
    {
        TempDirTest::SetUp();
        setReaderFilter("Vumo");
        provider = ProviderPtr::create();
        prototype = vumo::VumoPtr(new vumo::VumoDirect(QSharedPointer<vumo::R3ApiDevice>(
            new vumo::R3ApiDevice(QSharedPointer<vumo::AbstractR3Api>(new vumo::R3ApiImpl)))));
        registry = QSharedPointer<vumo::VumoManager>::create(prototype);
    }
    void TearDown() override
    {
        builder.reset();
        provider.reset();
        registry.reset();
        prototype.reset();
        tokens.clear();
        TempDirTest::TearDown();
    }

    void setReaderFilter(const QByteArray &patterns)
    {
        const QString ini = env->writeFile(QStringLiteral("scard.ini"),
                                           "[ch.orlaxe.scard]\ndeveloper.supportedReadersFilter=" + patterns + "\n");
        env->setEnv("OX_SETTINGS_INI_FILE", ini.toLocal8Bit());
    }
    simtoken::SimToken &plug(uint8_t serial = 0xEF)
    {
        tokens.push_back(std::make_unique<simtoken::SimToken>(tokentest::configWithSerial(serial)));
        usb.add().token = tokens.back().get();
        return *tokens.back();
    }
    // A token reader manager for the first token, outside any provider.
    QSharedPointer<R3hwManager> standalone()
    {
        registry->refresh();
        const vumo::VumoPtr vumo = registry->list().value(0);
        EXPECT_TRUE(vumo);
        return R3hwManager::create(provider, vumo).objectCast<R3hwManager>();
    }
    template<typename T>
    int managersOf() const
    {
        int n = 0;
        for (const AbstractManagerPtr &manager : provider->getManagers())
            n += qobject_cast<T *>(manager.data()) != nullptr;
        return n;
    }
    SCardPtr waitForCard(const QString &reader, int timeoutMs = 10000)
    {
        if (!QTest::qWaitFor([&] { return bool(provider->getCardInReader(reader)); }, timeoutMs))
            return SCardPtr();
        return provider->getCardInReader(reader);
    }

    tokentest::FakeUsbBus usb;
    tokentest::MountTable mounts;
    std::vector<std::unique_ptr<simtoken::SimToken>> tokens;
    ProviderPtr provider;
    vumo::VumoPtr prototype;
    QSharedPointer<vumo::VumoManager> registry;
    std::unique_ptr<R3hwBuilder> builder;
};

TEST(R3API2SCARD, OnlySuccessStaysSuccess)
{
    EXPECT_EQ(R3API2SCARD(0), 0);
    for (int code : {1, 3, 45, 52, 53, 1000, -1})
        EXPECT_EQ(R3API2SCARD(code), LONG(0x80100001)) << code;
}

TEST_F(TokenReaders, CreateWantsADirectTokenOverTheDeviceApi)
{
    EXPECT_FALSE(R3hwManager::create(provider, vumo::VumoPtr()));
    const vumo::VumoPtr withoutDevice(new vumo::VumoDirect(vumo::DevicePtr()));
    EXPECT_FALSE(R3hwManager::create(provider, withoutDevice));
    EXPECT_TRUE(R3hwManager::create(provider, prototype));
}

TEST_F(TokenReaders, ListsConnectsAndReportsTheSlots)
{
    simtoken::SimToken &token = plug();
    ASSERT_TRUE(token.insertCard(1, fixture("insurance-card-gen1.json")));
    const auto manager = standalone();
    ASSERT_TRUE(manager);

    DWORD length = 0;
    ASSERT_EQ(manager->ListReaders(nullptr, &length), 0);
    const QByteArray expected = SimReader.toUtf8() + '\0' + CardReader.toUtf8() + '\0' + '\0';
    EXPECT_EQ(length, DWORD(expected.size()));
    QByteArray buffer(int(length), 'x');
    DWORD shorter = length - 1;
    EXPECT_EQ(manager->ListReaders(buffer.data(), &shorter), LONG(SCARD_E_INSUFFICIENT_BUFFER));
    EXPECT_EQ(buffer, QByteArray(int(length), 'x'));
    EXPECT_EQ(manager->ListReaders(buffer.data(), &length), 0);
    EXPECT_EQ(buffer, expected);
    EXPECT_EQ(manager->ListReaders(buffer.data(), nullptr), LONG(SCARD_E_INVALID_PARAMETER));

    SCARDHANDLE handle = 0;
    EXPECT_EQ(manager->Connect("Vumo SIM Reader 00", 0, 0, &handle, nullptr), 0);
    EXPECT_EQ(handle, SCARDHANDLE(1));
    EXPECT_EQ(manager->Connect("Vumo Smart Card Reader 00", 0, 0, &handle, nullptr), 0);
    EXPECT_EQ(handle, SCARDHANDLE(2));
    EXPECT_EQ(manager->Disconnect(2, SCARD_LEAVE_CARD), 0);

    const QByteArray sim = SimReader.toUtf8();
    const QByteArray full = CardReader.toUtf8();
    SCARD_READERSTATE states[3] = {};
    states[0].szReader = sim.constData();
    states[1].szReader = full.constData();
    ASSERT_EQ(manager->GetStatusChange(500, states, 2), 0);
    EXPECT_EQ(states[0].dwEventState, DWORD(SCARD_STATE_PRESENT | SCARD_STATE_CHANGED));
    EXPECT_EQ(QByteArray(reinterpret_cast<const char *>(states[0].rgbAtr), int(states[0].cbAtr)),
              token.card(1)->atr());
    EXPECT_EQ(states[1].dwEventState, DWORD(SCARD_STATE_EMPTY | SCARD_STATE_CHANGED));

    // Nothing changed: the wait ends at its deadline.
    EXPECT_EQ(manager->GetStatusChange(100, states, 2), LONG(SCARD_E_TIMEOUT));
    manager->Cancel();
    EXPECT_EQ(manager->GetStatusChange(5000, states, 2), LONG(SCARD_E_CANCELLED));

    // The card leaves the SIM reader, one arrives in the card reader.
    token.removeCard(1);
    ASSERT_TRUE(token.insertCard(2, fixture("health-professional-card.json")));
    ASSERT_EQ(manager->GetStatusChange(500, states, 2), 0);
    EXPECT_EQ(states[0].dwEventState, DWORD(SCARD_STATE_EMPTY | SCARD_STATE_CHANGED));
    EXPECT_EQ(states[1].dwEventState, DWORD(SCARD_STATE_PRESENT | SCARD_STATE_CHANGED));

    // An APDU to the card in the card reader.
    const QByteArray select = hex("00 A4 00 0C 02 3F 00");
    unsigned char answer[258];
    DWORD answerLength = sizeof answer;
    ASSERT_EQ(manager->Transmit(2, nullptr, reinterpret_cast<const unsigned char *>(select.constData()),
                                DWORD(select.size()), nullptr, answer, &answerLength),
              0);
    EXPECT_EQ(QByteArray(reinterpret_cast<const char *>(answer), int(answerLength)), hex("90 00"));
    // The SIM reader's card is gone: the token refuses.
    answerLength = sizeof answer;
    EXPECT_EQ(manager->Transmit(1, nullptr, reinterpret_cast<const unsigned char *>(select.constData()),
                                DWORD(select.size()), nullptr, answer, &answerLength),
              LONG(0x80100001));
    EXPECT_EQ(answerLength, DWORD(0));

    // Three entries: the third is one too many.
    states[2].szReader = sim.constData();
    EXPECT_EQ(manager->GetStatusChange(100, states, 3), LONG(SCARD_E_INVALID_VALUE));
    const char *empty = "";
    states[1].szReader = empty;
    EXPECT_EQ(manager->GetStatusChange(100, states, 2), LONG(SCARD_E_INVALID_VALUE));
}

TEST_F(TokenReaders, LongAnswerToResetIsCutToTheReaderStateField)
{
    simtoken::SimToken &token = plug();
    const QByteArray atr = QByteArray::fromHex("3B8F") + QByteArray(38, '\x5A');
    // Longer than any well-formed answer to reset; the token passes up to 128 bytes.
    virtualcard::CardImage image = imageFromJson(R"({"atr": "3B 00", "files": []})");
    image.atr = atr;
    token.insertCard(2, image);
    const auto manager = standalone();
    ASSERT_TRUE(manager);
    const QByteArray sim = SimReader.toUtf8();
    const QByteArray full = CardReader.toUtf8();
    SCARD_READERSTATE states[2] = {};
    states[0].szReader = sim.constData();
    states[1].szReader = full.constData();
    ASSERT_EQ(manager->GetStatusChange(500, states, 2), 0);
    EXPECT_EQ(states[1].dwEventState, DWORD(SCARD_STATE_PRESENT | SCARD_STATE_CHANGED));
    ASSERT_EQ(states[1].cbAtr, DWORD(MAX_ATR_SIZE));
    EXPECT_EQ(QByteArray(reinterpret_cast<const char *>(states[1].rgbAtr), MAX_ATR_SIZE), atr.left(MAX_ATR_SIZE));
}

TEST_F(TokenReaders, LostTokenMakesEveryReaderUnavailable)
{
    plug();
    const auto manager = standalone();
    ASSERT_TRUE(manager);
    const QByteArray sim = SimReader.toUtf8();
    const QByteArray full = CardReader.toUtf8();
    SCARD_READERSTATE states[2] = {};
    states[0].szReader = sim.constData();
    states[1].szReader = full.constData();
    // Unplugged: telegrams no longer reach the token (device code 3).
    usb.devices[0]->outFails = true;
    ASSERT_EQ(manager->GetStatusChange(100, states, 2), 0);
    EXPECT_EQ(states[0].dwEventState, DWORD(SCARD_STATE_CHANGED | SCARD_STATE_UNKNOWN | SCARD_STATE_UNAVAILABLE));
    EXPECT_EQ(states[1].dwEventState, states[0].dwEventState);
    // Any other failure is the internal error.
    usb.devices[0]->outFails = false;
    usb.devices[0]->token = nullptr;
    EXPECT_EQ(manager->GetStatusChange(100, states, 2), LONG(0x80100001));
}

TEST_F(TokenReaders, PinEntryOnTheKeypad)
{
    simtoken::SimToken &token = plug();
    ASSERT_TRUE(token.insertCard(2, fixture("insurance-card-gen1.json")));
    const auto manager = standalone();
    ASSERT_TRUE(manager);
    auto card = QSharedPointer<TestCard>::create(manager, SCardReaderPtr::create(CardReader, nullptr));
    ASSERT_EQ(card->cardHandle(), SCARDHANDLE(2));

    int lastCount = -1;
    QObject::connect(manager.data(), &PcscManager::keypadInput,
                     [&](SCardWeakPtr, int count, int) { lastCount = count; });
    token.setKeypadScripts({"1234", "", "", "12c"});
    manager->setRetainPin(true);
    EXPECT_TRUE(manager->PushPIN(card, false));
    EXPECT_EQ(lastCount, 4);
    EXPECT_FALSE(manager->PushPIN(card, false)) << "an empty entry";
    EXPECT_TRUE(manager->PushPIN(card, true)) << "an empty entry that is acceptable";
    // The token kept the retained entries of reader 2; the last two match.
    EXPECT_TRUE(manager->ComparePIN(card));
    EXPECT_FALSE(manager->PushPIN(card, true)) << "cancelled";
    manager->FullReset();
    EXPECT_FALSE(manager->ComparePIN(card)) << "the PIN store was cleared";
}

TEST_F(TokenReaders, AKeypadThatCannotBeSetUpIsAFailedPinEntry)
{
    simtoken::SimToken &token = plug();
    ASSERT_TRUE(token.insertCard(2, fixture("insurance-card-gen1.json")));
    const auto manager = standalone();
    ASSERT_TRUE(manager);
    auto card = QSharedPointer<PatientDataCard>::create(manager, SCardReaderPtr::create(CardReader, nullptr));
    QSignalSpy verified(card.data(), &SCard::verifyResult);
    QSignalSpy reset(card.data(), &SCard::resetResult);
    // The token no longer answers: starting a PIN entry on it fails.
    usb.devices[0]->outFails = true;
    testsupport::LogCapture log;
    card->verifyPIN1(QStringLiteral("1234"));
    card->changePIN1(QStringLiteral("1234"));
    card->resetPIN1(QStringLiteral("12345678"));
    EXPECT_FALSE(card->enablePIN1(true, QStringLiteral("1234")));
    ASSERT_EQ(verified.size(), 1);
    EXPECT_FALSE(verified.at(0).at(0).toBool());
    ASSERT_EQ(reset.size(), 1);
    EXPECT_FALSE(reset.at(0).at(0).toBool());
    EXPECT_EQ(log.count("PIN entry on the keypad failed: keypad setup failed"), 4) << log.dump().toStdString();
}

TEST_F(TokenReaders, TokenReadersReplaceThePcscReadersAndGiveWayAgain)
{
    simtoken::SimToken &token = plug();
    ASSERT_TRUE(token.insertCard(2, fixture("insurance-card-gen1.json")));
    builder = std::make_unique<R3hwBuilder>(registry, provider);
    EXPECT_EQ(managersOf<PcscManager>(), 1);
    EXPECT_EQ(managersOf<R3hwManager>(), 0);

    registry->refresh();
    EXPECT_EQ(builder->tokenCount(), 1);
    EXPECT_EQ(managersOf<R3hwManager>(), 1);
    EXPECT_EQ(managersOf<PcscManager>(), 1) << "the token's manager is the only one";

    // The insurance card in the token's card reader reads as in a PC/SC reader.
    const SCardPtr scard = waitForCard(CardReader);
    ASSERT_TRUE(scard);
    EXPECT_EQ(scard->type(), QStringLiteral("PDC1"));
    const auto insurance = scard.objectCast<PatientDataCard>();
    ASSERT_TRUE(insurance);
    QSignalSpy available(insurance.data(), &PatientDataCard::adminDataAvailable);
    insurance->readAdminData();
    EXPECT_EQ(available.count(), 1);
    EXPECT_EQ(insurance->getAdminDataAsXml().toUtf8(), golden("admin-data-gen1.xml"));

    // The token leaves: a PC/SC manager comes back.
    usb.devices[0]->token = nullptr;
    registry->refresh();
    EXPECT_EQ(builder->tokenCount(), 0);
    EXPECT_EQ(managersOf<R3hwManager>(), 0);
    EXPECT_EQ(managersOf<PcscManager>(), 1);
    EXPECT_FALSE(provider->getCardInReader(CardReader));
}

TEST_F(TokenReaders, ASecondTokenTakesOverUntilTheLastLeaves)
{
    plug(0x01);
    builder = std::make_unique<R3hwBuilder>(registry, provider);
    registry->refresh();
    const vumo::VumoPtr first = registry->list().value(0);
    ASSERT_TRUE(first);

    plug(0x02);
    registry->refresh();
    ASSERT_EQ(registry->list().size(), 2);
    const vumo::VumoPtr second = registry->findVumo("0123456789abcd02");
    ASSERT_EQ(managersOf<R3hwManager>(), 1);
    auto *serving = qobject_cast<R3hwManager *>(provider->getManagers().value(0).data());
    ASSERT_TRUE(serving);
    EXPECT_EQ(serving->vumo(), second);

    // The first token leaves: only the count changes.
    usb.devices[0]->token = nullptr;
    registry->refresh();
    EXPECT_EQ(builder->tokenCount(), 1);
    ASSERT_EQ(provider->getManagers().size(), 1);
    EXPECT_EQ(qobject_cast<R3hwManager *>(provider->getManagers().value(0).data())->vumo(), second);

    usb.devices[1]->token = nullptr;
    registry->refresh();
    EXPECT_EQ(builder->tokenCount(), 0);
    EXPECT_EQ(managersOf<R3hwManager>(), 0);
    EXPECT_EQ(managersOf<PcscManager>(), 1);
}

} // namespace
