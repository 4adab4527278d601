// The card base and its ISO 7816-4 commands against a scripted manager:
// connection retries, transactions, status words and the exact APDUs.
// The same commands run against a virtual card on the real PC/SC stack in
// the pcsc tests; this covers the answers no card gives on demand.
#include "smartcardtestsupport.h"

#include <orlaxe/smartcard/abstractmanager.h>
#include <orlaxe/smartcard/scardreader.h>
#include <testsupport/logcapture.h>

#include <QLoggingCategory>

#include <gtest/gtest.h>

#include <cstring>
#include <deque>
#include <functional>
#include <memory>

using namespace orlaxe::smartcard;
using smartcardtest::hex;
using smartcardtest::TestCard;

namespace {

class ScriptedManager : public AbstractManager
{
public:
    ScriptedManager()
        : AbstractManager(ProviderWeakPtr())
    {
    }

    struct Answer
    {
        LONG result;
        QByteArray bytes;
    };

    std::deque<LONG> connectResults;
    std::deque<Answer> answers;
    QList<QByteArray> sent;
    QList<DWORD> preferredProtocols;
    QList<const SCARD_IO_REQUEST *> sendPcis;
    int statusCalls = 0;
    int pushPinCalls = 0;
    int comparePinCalls = 0;
    bool pushPinResult = true;
    QList<QPair<SCARDHANDLE, DWORD>> disconnects;
    int transactions = 0;

    void answer(const char *hexAnswer, LONG result = SCARD_S_SUCCESS) { answers.push_back({result, hex(hexAnswer)}); }

    bool PushPIN(SCardPtr, bool) override
    {
        ++pushPinCalls;
        return pushPinResult;
    }
    bool ComparePIN(SCardPtr) override
    {
        ++comparePinCalls;
        return true;
    }
    LONG ListReaders(char *, DWORD *) override { return SCARD_E_NO_READERS_AVAILABLE; }
    LONG GetStatusChange(DWORD, SCARD_READERSTATE *, DWORD) override { return SCARD_E_TIMEOUT; }
    LONG Cancel() override { return SCARD_S_SUCCESS; }
    LONG Connect(const char *, DWORD shareMode, DWORD protocols, SCARDHANDLE *card, DWORD *active) override
    {
        EXPECT_EQ(shareMode, DWORD(SCARD_SHARE_SHARED));
        preferredProtocols.append(protocols);
        LONG result = SCARD_S_SUCCESS;
        if (!connectResults.empty()) {
            result = connectResults.front();
            connectResults.pop_front();
        }
        if (result == SCARD_S_SUCCESS) {
            *card = 0x7FFF0000AB; // wider than 32 bits, as pcsc-lite may hand out
            *active = SCARD_PROTOCOL_T1;
        }
        return result;
    }
    LONG Disconnect(SCARDHANDLE card, DWORD disposition) override
    {
        disconnects.append({card, disposition});
        return SCARD_S_SUCCESS;
    }
    LONG BeginTransaction(SCARDHANDLE) override
    {
        ++transactions;
        return SCARD_S_SUCCESS;
    }
    LONG EndTransaction(SCARDHANDLE, DWORD disposition) override
    {
        EXPECT_EQ(disposition, DWORD(SCARD_LEAVE_CARD));
        --transactions;
        return SCARD_S_SUCCESS;
    }
    LONG Status(SCARDHANDLE, char *, DWORD *, DWORD *state, DWORD *protocol, unsigned char *, DWORD *) override
    {
        ++statusCalls;
        *state = SCARD_PRESENT;
        *protocol = SCARD_PROTOCOL_T1;
        return SCARD_S_SUCCESS;
    }
    LONG Transmit(SCARDHANDLE card, const SCARD_IO_REQUEST *sendPci, const unsigned char *sendBuffer,
                  DWORD sendLength, SCARD_IO_REQUEST *, unsigned char *recvBuffer, DWORD *recvLength) override
    {
        EXPECT_EQ(card, SCARDHANDLE(0x7FFF0000AB));
        sendPcis.append(sendPci);
        sent.append(QByteArray(reinterpret_cast<const char *>(sendBuffer), int(sendLength)));
        if (answers.empty())
            return SCARD_F_COMM_ERROR;
        const Answer next = answers.front();
        answers.pop_front();
        if (next.result != SCARD_S_SUCCESS)
            return next.result;
        if (DWORD(next.bytes.size()) > *recvLength)
            return SCARD_E_INSUFFICIENT_BUFFER;
        std::memcpy(recvBuffer, next.bytes.constData(), size_t(next.bytes.size()));
        *recvLength = DWORD(next.bytes.size());
        return SCARD_S_SUCCESS;
    }

    void startup() override {}
    void reset() override {}
    void checkReaderStatus() override {}
    void initContext() override {}
    void init() override {}
};

class CardBase : public ::testing::Test
{
protected:
    QSharedPointer<TestCard> makeCard(const QString &readerName = QStringLiteral("Virtual PCD 00 00"))
    {
        return QSharedPointer<TestCard>::create(manager, SCardReaderPtr::create(readerName, nullptr));
    }

    void SetUp() override
    {
        QLoggingCategory::setFilterRules(QStringLiteral("ch.orlaxe.scard.SCard.debug=true"));
        log = std::make_unique<testsupport::LogCapture>();
    }
    void TearDown() override
    {
        log.reset();
        QLoggingCategory::setFilterRules(QString());
    }

    // The pauses between connection attempts, as the card logs them.
    int pauses() const
    {
        return log->count(QStringLiteral("Pausing 1 s after the failed connection."),
                          QStringLiteral("ch.orlaxe.scard.SCard"));
    }

    QSharedPointer<ScriptedManager> manager = QSharedPointer<ScriptedManager>::create();
    std::unique_ptr<testsupport::LogCapture> log;
};

TEST_F(CardBase, IdsCountUpAndShareTheCounter)
{
    const auto first = makeCard();
    const auto second = makeCard();
    EXPECT_EQ(second->id(), first->id() + 1);
    EXPECT_EQ(SCard::getNextId(), first->id() + 2);
    EXPECT_EQ(makeCard()->id(), first->id() + 3);
}

TEST_F(CardBase, ProtocolFollowsTheReaderName)
{
    const QString names[] = {QStringLiteral("CHERRY ST-2000"), QStringLiteral("my cherry reader"),
                             QStringLiteral("ChErRy"), QStringLiteral("Virtual PCD 00 00"), QString()};
    const DWORD expected[] = {0xFFFFFFFFu, 0xFFFFFFFFu, 0xFFFFFFFFu, SCARD_PROTOCOL_T1, SCARD_PROTOCOL_T1};
    for (const QString &name : names)
        makeCard(name);
    ASSERT_EQ(manager->preferredProtocols.size(), 5);
    for (int i = 0; i < 5; ++i)
        EXPECT_EQ(manager->preferredProtocols[i], expected[i]) << names[i].toStdString();
}

TEST_F(CardBase, RemovedCardStopsConnectingAtOnce)
{
    manager->connectResults = {LONG(0x80100069)};
    const auto card = makeCard();
    EXPECT_EQ(pauses(), 0) << log->dump().toStdString();
    EXPECT_EQ(manager->preferredProtocols.size(), 1);
    EXPECT_FALSE(card->isConnected());
    EXPECT_EQ(card->lastError(), 0x80100069u);
    EXPECT_STREQ(card->lastErrStr(), "SCARD_W_REMOVED_CARD");
    EXPECT_EQ(manager->statusCalls, 1);
}

TEST_F(CardBase, ThreeFailedConnectsLeaveTheCardUnusable)
{
    manager->connectResults = {SCARD_E_TIMEOUT, SCARD_E_NOT_READY, SCARD_E_NO_SMARTCARD};
    auto card = makeCard();
    EXPECT_EQ(pauses(), 3) << log->dump().toStdString(); // one after each attempt
    EXPECT_EQ(manager->preferredProtocols.size(), 3);
    EXPECT_EQ(manager->statusCalls, 1);
    EXPECT_FALSE(card->isConnected());
    EXPECT_EQ(card->lastError(), quint32(SCARD_E_NO_SMARTCARD));

    // Everything refuses without a call; the keypad path still runs.
    std::stringstream out;
    EXPECT_FALSE(card->readBin(out, "\x2F\x06"));
    EXPECT_FALSE(card->ReadRecord(out, 1));
    EXPECT_FALSE(card->verifyPIN(1, QStringLiteral("1234")));
    EXPECT_EQ(manager->pushPinCalls, 1);
    EXPECT_EQ(card->statusWord(), 0x9000);
    EXPECT_EQ(card->getAttempsLeft(), -1);
    EXPECT_TRUE(manager->sent.isEmpty());
    EXPECT_EQ(card->lastError(), quint32(SCARD_E_NO_SMARTCARD));
    card.reset();
    EXPECT_TRUE(manager->disconnects.isEmpty());
}

TEST_F(CardBase, ConnectedCardIsResetWhenDestroyed)
{
    auto card = makeCard();
    EXPECT_TRUE(card->isConnected());
    EXPECT_EQ(card->lastError(), 0u);
    card.reset();
    ASSERT_EQ(manager->disconnects.size(), 1);
    EXPECT_EQ(manager->disconnects[0].first, SCARDHANDLE(0x7FFF0000AB));
    EXPECT_EQ(manager->disconnects[0].second, DWORD(SCARD_RESET_CARD));
}

TEST_F(CardBase, AttemptsLeftFromTheVerifyAnswer)
{
    const auto card = makeCard();
    const struct
    {
        const char *answer;
        int attempts;
    } cases[] = {{"63 C2", 2}, {"63 C0", 0}, {"69 83", 0}, {"90 00", -1}, {"63 00", 0}};
    for (const auto &c : cases) {
        manager->answer(c.answer);
        const bool accepted = card->verifyPIN(1, QStringLiteral("0000"));
        EXPECT_EQ(accepted, c.attempts == -1) << c.answer;
        EXPECT_EQ(card->getAttempsLeft(), c.attempts) << c.answer;
    }
    EXPECT_EQ(manager->transactions, 0) << "every transaction was ended";
}

TEST_F(CardBase, EmptyPinAsksForTriesWithoutTheKeypad)
{
    const auto card = makeCard();
    manager->answer("63 C3");
    EXPECT_FALSE(card->verifyPIN(0x81, QString()));
    EXPECT_EQ(manager->pushPinCalls, 0);
    ASSERT_EQ(manager->sent.size(), 1);
    EXPECT_EQ(manager->sent[0], hex("00 20 00 01"));
    EXPECT_EQ(card->getAttempsLeft(), 3);
}

TEST_F(CardBase, ChangePinNeedsBothKeypadEntries)
{
    const auto card = makeCard();
    manager->pushPinResult = false;
    EXPECT_FALSE(card->changePIN(1, QStringLiteral("12345678")));
    EXPECT_TRUE(manager->sent.isEmpty());

    manager->pushPinResult = true;
    manager->answer("90 00");
    EXPECT_TRUE(card->changePIN(1, QStringLiteral("12345678")));
    EXPECT_EQ(manager->comparePinCalls, 1);
    EXPECT_EQ(manager->sent.value(0), hex("00 24 00 01 08 3132333435363738 00"));
}

TEST_F(CardBase, ReadBinaryLoops)
{
    const auto card = makeCard();
    const QByteArray first(256, 'a');
    const QByteArray second(44, 'b');

    manager->answers = {{0, first + hex("90 00")}, {0, second + hex("90 00")}, {0, hex("6B 00")}};
    std::stringstream whole;
    EXPECT_TRUE(card->ReadBinary(whole));
    EXPECT_EQ(manager->sent, (QList<QByteArray>{hex("00 B0 00 00 00"), hex("00 B0 01 00 00"), hex("00 B0 01 2C 00")}));
    EXPECT_EQ(whole.str(), (first + second).toStdString());

    manager->sent.clear();
    manager->answers = {{0, first + hex("90 00")}, {0, second + hex("62 82")}};
    std::stringstream warned;
    EXPECT_FALSE(card->ReadBinary(warned));
    EXPECT_EQ(warned.str().size(), 256u);

    manager->answers = {{0, hex("6A 82")}};
    std::stringstream missing;
    EXPECT_FALSE(card->ReadBinary(missing));
    EXPECT_TRUE(missing.str().empty());
    EXPECT_EQ(card->statusWord(), 0x6A82);

    manager->answers = {{0, hex("90 00")}};
    std::stringstream noData;
    EXPECT_FALSE(card->ReadBinary(noData));

    // An answer without a status word is a failure, not a read past its start.
    manager->answers = {{0, hex("90")}};
    std::stringstream cut;
    EXPECT_FALSE(card->ReadBinary(cut));
}

TEST_F(CardBase, ReadBinaryStopsBeforeTheOffsetOverflows)
{
    const auto card = makeCard();
    for (int i = 0; i < 200; ++i)
        manager->answers.push_back({0, QByteArray(256, 'x') + hex("90 00")});
    std::stringstream out;
    EXPECT_FALSE(card->ReadBinary(out));
    EXPECT_EQ(manager->sent.size(), 128);
    EXPECT_EQ(manager->sent.last(), hex("00 B0 7F 00 00"));
    EXPECT_EQ(out.str().size(), 32768u);
}

TEST_F(CardBase, TransmitFailureKeepsTheStatusWord)
{
    const auto card = makeCard();
    manager->answer("63 C1");
    card->verifyPIN(1, QStringLiteral("1"));
    manager->answer("", SCARD_W_REMOVED_CARD);
    std::stringstream out;
    EXPECT_FALSE(card->ReadBinary(out));
    EXPECT_EQ(card->statusWord(), 0x63C1);
    EXPECT_EQ(card->lastError(), 0x80100069u);
    EXPECT_EQ(manager->sendPcis.value(0), SCARD_PCI_T1);
}

struct ApduCase
{
    const char *name;
    std::function<bool(SCard &)> command;
    const char *apdu; // nullptr: refused without sending
};

std::stringstream streamOf(const QByteArray &bytes)
{
    return std::stringstream(bytes.toStdString());
}

TEST_F(CardBase, CommandApdus)
{
    const QByteArray cvcShort = hex("7F 21 81 C8") + QByteArray(200, 'c');
    const QByteArray cvcLong = hex("7F 21 82 01 2C") + QByteArray(300, 'd');
    const QByteArray cvcCut = hex("7F 21 82 01 2C") + QByteArray(299, 'd');
    const ApduCase cases[] = {
        {"UpdateBinary255", [](SCard &c) { return c.UpdateBinary(streamOf(QByteArray(255, 'u'))); },
         "00 D6 00 00 FF"},
        {"UpdateBinary256", [](SCard &c) { return c.UpdateBinary(streamOf(QByteArray(256, 'u'))); },
         "00 D6 00 00 00 01 00"},
        {"UpdateBinaryEmpty", [](SCard &c) { return c.UpdateBinary(streamOf({})); }, "00 D6 00 00 00"},
        {"ReadRecord0", [](SCard &c) { std::stringstream o; return c.ReadRecord(o, 0); }, nullptr},
        {"ReadRecord255", [](SCard &c) { std::stringstream o; return c.ReadRecord(o, 255); }, nullptr},
        {"ReadRecord1", [](SCard &c) { std::stringstream o; return c.ReadRecord(o, 1); }, "00 B2 01 04 00 00 00"},
        {"WriteRecord", [](SCard &c) { return c.WriteRecord(streamOf(hex("01 02")), 3); }, "00 D2 03 04 02 01 02"},
        {"UpdateRecord254", [](SCard &c) { return c.UpdateRecord(streamOf(hex("01")), 254); }, "00 DC FE 04 01 01"},
        {"AppendRecord", [](SCard &c) { return c.AppendRecord(streamOf(hex("AA"))); }, "00 E2 00 00 01 AA"},
        {"EraseRecord", [](SCard &c) { return c.EraseRecord(2); }, "00 0C 02 04"},
        {"GetChallenge8", [](SCard &c) { std::stringstream o; return c.GetChallenge(o, 8); }, "00 84 00 00 08"},
        {"GetChallenge0", [](SCard &c) { std::stringstream o; return c.GetChallenge(o, 0); }, "00 84 00 00 00"},
        {"GetChallenge256", [](SCard &c) { std::stringstream o; return c.GetChallenge(o, 256); }, nullptr},
        {"InternalAuthEmpty",
         [](SCard &c) { std::stringstream o; return c.InternalAuth(o, std::stringstream()); }, "00 88 00 00 00 00"},
        {"InternalAuth", [](SCard &c) { std::stringstream o; return c.InternalAuth(o, streamOf(hex("01 02"))); },
         "00 88 00 00 02 01 02 00"},
        {"ExternalAuth", [](SCard &c) { std::stringstream d(hex("05").toStdString()); return c.ExternalAuth(d); },
         "00 82 00 00 01 05"},
        {"MSESetAt", [](SCard &c) { const unsigned char k[] = {2, 0x84, 0x10}; return c.MSESetAt(k, sizeof k); },
         "00 22 81 A4 04 83 02 84 10"},
        {"MSESetDst", [](SCard &c) { const unsigned char k[] = {1, 0x07}; return c.MSESetDst(k, sizeof k); },
         "00 22 81 B6 03 83 01 07"},
        {"MSEZeroLength", [](SCard &c) { const unsigned char k[] = {0}; return c.MSESetAt(k, sizeof k); }, nullptr},
        {"MSE254", [](SCard &c) { unsigned char k[255] = {254}; return c.MSESetAt(k, sizeof k); }, nullptr},
        {"MSEPastBuffer", [](SCard &c) { const unsigned char k[] = {5, 1, 2}; return c.MSESetAt(k, sizeof k); },
         nullptr},
        {"PSOShort",
         [cvcShort](SCard &c) {
             return c.PSOVerifyCert(reinterpret_cast<const unsigned char *>(cvcShort.constData()),
                                    size_t(cvcShort.size()));
         },
         nullptr /* checked below */},
        {"PSOWrongTag",
         [](SCard &c) { const unsigned char k[] = {0x7F, 0x4E, 0x01, 0x00}; return c.PSOVerifyCert(k, sizeof k); },
         nullptr},
        {"PSOLengthForm83",
         [](SCard &c) {
             const unsigned char k[] = {0x7F, 0x21, 0x83, 0, 0, 1, 0};
             return c.PSOVerifyCert(k, sizeof k);
         },
         nullptr},
        {"PSOBodyPastBuffer",
         [cvcCut](SCard &c) {
             return c.PSOVerifyCert(reinterpret_cast<const unsigned char *>(cvcCut.constData()), size_t(cvcCut.size()));
         },
         nullptr},
        {"VerifyEmpty", [](SCard &c) { std::stringstream p; return c.Verify(p, 0x81); }, "00 20 00 01"},
        {"Verify", [](SCard &c) { std::stringstream p("1234"); return c.Verify(p, 0x22); }, "00 20 00 02 04 31323334"},
        {"VerifyTooLong", [](SCard &c) { std::stringstream p(std::string(256, '1')); return c.Verify(p, 1); },
         nullptr},
        {"EnableVerification", [](SCard &c) { return c.EnableVerificationRequirement(streamOf(hex("31")), 0x81); },
         "00 28 00 81 01 31 00"},
        {"DisableVerificationEmpty", [](SCard &c) { return c.DisableVerificationRequirement(streamOf({}), 0x81); },
         "00 26 01 81 00"},
        {"ChangeRefDataEmpty", [](SCard &c) { return c.ChangeRefData(streamOf({}), 0x81); }, "00 24 01 01 00"},
        {"ResetRetryCountEmpty", [](SCard &c) { return c.ResetRetryCount(streamOf({}), 1); }, "00 2C 03 01 00"},
        {"ResetRetryCount", [](SCard &c) { return c.ResetRetryCount(streamOf(hex("31 32")), 0x21); },
         "00 2C 00 01 02 31 32 00"},
        {"SelectFid", [](SCard &c) { return c.Select("\x2F\x06", nullptr); }, "00 A4 00 00 02 2F 06 00"},
        {"SelectNull", [](SCard &c) { return c.Select(nullptr, nullptr); }, "00 A4 00 00 02"},
        {"SelectMF", [](SCard &c) { return c.SelectMF("\xDF\x01", nullptr); }, "00 A4 08 0C 02 DF 01 00"},
    };

    const auto card = makeCard();
    for (const ApduCase &c : cases) {
        SCOPED_TRACE(c.name);
        manager->sent.clear();
        manager->answers.clear();
        manager->answer("90 00");
        const bool result = c.command(*card);
        if (std::string(c.name) == "PSOShort") {
            ASSERT_EQ(manager->sent.size(), 1);
            EXPECT_EQ(manager->sent[0], hex("00 2A 00 BE C8") + QByteArray(200, 'c'));
            EXPECT_TRUE(result);
            continue;
        }
        if (!c.apdu) {
            EXPECT_FALSE(result);
            EXPECT_TRUE(manager->sent.isEmpty());
            continue;
        }
        EXPECT_TRUE(result);
        ASSERT_EQ(manager->sent.size(), 1);
        const QByteArray expected = hex(c.apdu);
        EXPECT_EQ(manager->sent[0].left(expected.size()).toHex(' '), expected.toHex(' '));
    }

    // Data of 256 bytes and more goes with the three-byte length.
    manager->sent.clear();
    manager->answer("90 00");
    EXPECT_TRUE(card->PSOVerifyCert(reinterpret_cast<const unsigned char *>(cvcLong.constData()),
                                    size_t(cvcLong.size())));
    EXPECT_EQ(manager->sent.value(0), hex("00 2A 00 BE 00 01 2C") + QByteArray(300, 'd'));
    manager->sent.clear();
    manager->answer("90 00");
    EXPECT_TRUE(card->UpdateBinary(streamOf(QByteArray(256, 'u'))));
    EXPECT_EQ(manager->sent.value(0).size(), 263);
}

TEST_F(CardBase, SelectFillsFileInformation)
{
    const auto card = makeCard();
    manager->answer("62 0A 82 05 02 41 00 6E 05 83 01 01 90 00");
    EFInfo info;
    EXPECT_TRUE(card->Select("\x2F\x09", &info));
    EXPECT_EQ(info.numberOfRecords, 5u);
    EXPECT_EQ(info.maxRecordSize, 110u);

    manager->answer("6A 82");
    EFInfo untouched;
    EXPECT_FALSE(card->Select("\x2F\x0A", &untouched));
    EXPECT_EQ(untouched.numberOfRecords, 0u);
}

TEST_F(CardBase, RecordLongerThanTheBufferFails)
{
    const auto card = makeCard();
    manager->answers = {{0, QByteArray(513, 'r') + hex("90 00")}};
    std::stringstream out;
    EXPECT_FALSE(card->ReadRecord(out, 1));
    EXPECT_EQ(card->lastError(), quint32(SCARD_E_INSUFFICIENT_BUFFER));
    manager->answers = {{0, QByteArray(512, 'r') + hex("90 00")}};
    EXPECT_TRUE(card->ReadRecord(out, 1));
    EXPECT_EQ(out.str().size(), 512u);
}

} // namespace
