// The device API object against the simulated token: a session over TCP,
// PIN entry on the keypad, objects and signatures over TCP and the volume,
// and handles and descriptors over many connect and disconnect cycles.
#include "tokentestsupport.h"

#include "r3api/r3apiimpl.h"
#include "testsupport/logcapture.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QSignalSpy>
#include <QThread>
#include <QTimer>

#include <openssl/bn.h>

using namespace tokentest;
using vumo::R3ApiImpl;

namespace {

struct KeypadLog {
    std::vector<int> started;
    std::vector<std::pair<int, int>> statuses;
    int terminated = 0;

    explicit KeypadLog(vumo::AbstractR3Api &api)
    {
        QObject::connect(&api, &vumo::AbstractR3Api::keypadInputStarted, [this](int id) { started.push_back(id); });
        QObject::connect(&api, &vumo::AbstractR3Api::keypadInputStatus,
                         [this](int digits, int state) { statuses.emplace_back(digits, state); });
        QObject::connect(&api, &vumo::AbstractR3Api::keypadInputTerminated, [this] { ++terminated; });
    }
};

// Ends a nested wait that would otherwise hang the test.
void watchdog(vumo::AbstractR3Api &api, int ms = 15000)
{
    QTimer::singleShot(ms, &api, [&api] {
        ADD_FAILURE() << "keypad input did not end";
        emit api.keypadInputTerminated();
    });
}

std::vector<uint32_t> codesOf(const simtoken::SimToken &token)
{
    std::vector<uint32_t> codes;
    for (const auto &t : token.received())
        codes.push_back(t.code);
    return codes;
}

long countOf(const std::vector<uint32_t> &codes, uint32_t code)
{
    return std::count(codes.begin(), codes.end(), code);
}

} // namespace

class DeviceApiTest : public SimTokenTest
{
protected:
    void openOverNetwork(R3ApiImpl &api)
    {
        Initialise_t init = networkInit();
        ASSERT_EQ(api.initialise(&init), 0u);
    }
};

TEST_F(DeviceApiTest, SessionOverTcpWithThePinTypedDigitByDigit)
{
    R3ApiImpl api;
    openOverNetwork(api);
    EXPECT_EQ(api.handle(), 0x1000u);

    GetTokenInfo_t info{};
    ASSERT_EQ(api.getTokenInfo(&info), 0u);
    EXPECT_STREQ(info.label, "Vumo Test Token");
    EXPECT_EQ(std::memcmp(info.serialNumber, simtoken::TokenConfig().serial.data(), 8), 0);
    EXPECT_EQ(info.pinTryLeft, 3u);
    EXPECT_EQ(info.token0IsLoggedIn, 0u);

    KeypadLog log(api);
    watchdog(api);
    api.keypadIputAndWait(0, false, true);
    EXPECT_EQ(log.started, std::vector<int>{0});
    const std::vector<std::pair<int, int>> expected{{1, 0}, {2, 0}, {3, 0}, {4, 0}, {4, 1}};
    EXPECT_EQ(log.statuses, expected);
    EXPECT_EQ(log.terminated, 1);
    const auto codes = codesOf(*token);
    EXPECT_EQ(countOf(codes, 0x1203), 0) << "the key store needs no class switch";
    EXPECT_EQ(codes.back(), 0x1204u) << "the input is terminated";

    EXPECT_EQ(api.login(), 0u);
    EXPECT_TRUE(token->loggedIn());
    ASSERT_EQ(api.getTokenInfo(&info), 0u);
    EXPECT_EQ(info.token0IsLoggedIn, 1u);
    EXPECT_EQ(api.logout(), 0u);
    EXPECT_FALSE(token->loggedIn());
}

TEST_F(DeviceApiTest, WrongPinsCountTheRetriesDownToTheBlock)
{
    token->setKeypadScripts({"9999", "12", "1235", "1234"});
    R3ApiImpl api;
    openOverNetwork(api);
    const uint32_t expected[] = {43, 43, 60, 60};
    const uint32_t triesLeft[] = {2, 1, 0, 0};
    for (int attempt = 0; attempt < 4; ++attempt) {
        watchdog(api);
        api.keypadIputAndWait(0, false, true);
        EXPECT_EQ(api.login(), expected[attempt]) << attempt;
        EXPECT_STREQ(api.getReturnCodeText(expected[attempt]),
                     expected[attempt] == 43 ? "user authentication failed" : "the pin is blocked, unblock with puk");
        GetTokenInfo_t info{};
        ASSERT_EQ(api.getTokenInfo(&info), 0u);
        EXPECT_EQ(info.pinTryLeft, triesLeft[attempt]) << attempt;
    }
    EXPECT_FALSE(token->loggedIn());
}

TEST_F(DeviceApiTest, ReaderSlotEntrySwitchesBothSlotsOnceAndNeedNotWait)
{
    R3ApiImpl api;
    openOverNetwork(api);
    KeypadLog log(api);
    QSignalSpy terminated(&api, &vumo::AbstractR3Api::keypadInputTerminated);

    api.keypadIputAndWait(1, true, false);
    EXPECT_EQ(log.started, std::vector<int>{1});
    EXPECT_EQ(log.terminated, 0) << "returns at once while the input runs";
    auto received = token->received();
    ASSERT_GE(received.size(), 4u);
    EXPECT_EQ(received[1].code, 0x1203u);
    EXPECT_EQ(getLE32(received[1].bytes.data() + 4), 1u);
    EXPECT_EQ(received[2].code, 0x1203u);
    EXPECT_EQ(getLE32(received[2].bytes.data() + 4), 2u);
    EXPECT_EQ(received[3].code, 0x1200u);
    EXPECT_EQ(getLE32(received[3].bytes.data() + 4), 1u); // token id
    EXPECT_EQ(getLE32(received[3].bytes.data() + 8), 1u); // retain the PIN
    ASSERT_TRUE(terminated.wait(10000));

    token->clearReceived();
    api.keypadIputAndWait(1, true, false);
    ASSERT_TRUE(terminated.wait(10000));
    api.keypadIputAndWait(2, false, false);
    ASSERT_TRUE(terminated.wait(10000));
    EXPECT_EQ(countOf(codesOf(*token), 0x1203), 0);

    // Both retained entries were the same PIN.
    CompareFifo_t compare{1};
    EXPECT_EQ(api.compareKeypadPinFifo(&compare), 0u);
    ClearFifo_t clear{1};
    EXPECT_EQ(api.clearKeypadPINFifo(&clear), 0u);
    EXPECT_EQ(api.compareKeypadPinFifo(&compare), 33u);
}

namespace {

class RefusingSwitch : public R3ApiImpl
{
public:
    using R3ApiImpl::switchToClass2;
    uint32_t switchToClass2(SwitchToClass2_t *p) override
    {
        switchedSlots.push_back(p->slot);
        return 1;
    }
    std::vector<uint32_t> switchedSlots;
};

} // namespace

TEST_F(DeviceApiTest, AFailedSlotSwitchThrowsAndDoesNotTryTheSecondSlot)
{
    RefusingSwitch api;
    openOverNetwork(api);
    KeypadLog log(api);
    for (int round = 0; round < 2; ++round) {
        api.switchedSlots.clear();
        try {
            if (round == 0)
                api.keypadIputAndWait(2, false, true);
            else
                api.switchToClass2();
            ADD_FAILURE() << "no exception";
        } catch (const char *text) {
            EXPECT_STREQ(text, "SwitchToClass2 failed");
        }
        EXPECT_EQ(api.switchedSlots, std::vector<uint32_t>{1});
    }
    EXPECT_TRUE(log.started.empty());
    EXPECT_EQ(countOf(codesOf(*token), 0x1200), 0);
}

TEST_F(DeviceApiTest, StoppingEndsTheInputWithACancelledState)
{
    token->setKeypadScripts({"12............................"});
    R3ApiImpl api;
    openOverNetwork(api);
    KeypadLog log(api);
    QObject::connect(&api, &vumo::AbstractR3Api::keypadInputStatus, &api, [&api](int digits, int) {
        if (digits == 2)
            api.stopKeypadIput();
    });
    watchdog(api);
    api.keypadIputAndWait(0, false, true);
    ASSERT_GE(log.statuses.size(), 2u);
    EXPECT_EQ(log.statuses[log.statuses.size() - 2], std::make_pair(2, 0));
    EXPECT_EQ(log.statuses.back(), std::make_pair(2, 2));
    EXPECT_EQ(log.terminated, 1);
    EXPECT_EQ(codesOf(*token).back(), 0x1204u);
    EXPECT_EQ(api.login(), 44u) << "no PIN was completed";
}

TEST_F(DeviceApiTest, ACancelOnTheKeypadEndsWithoutAnExtraSignal)
{
    token->setKeypadScripts({"12c"});
    R3ApiImpl api;
    openOverNetwork(api);
    KeypadLog log(api);
    watchdog(api);
    api.keypadIputAndWait(0, false, true);
    const std::vector<std::pair<int, int>> expected{{1, 0}, {2, 0}, {2, 2}};
    EXPECT_EQ(log.statuses, expected);
    EXPECT_EQ(log.terminated, 1);
}

TEST_F(DeviceApiTest, PinEntryEndsWhenTheTokenDisappears)
{
    token->setKeypadScripts({"1..............................................."});
    R3ApiImpl api;
    openOverNetwork(api);
    KeypadLog log(api);
    testsupport::LogCapture capture;
    QObject::connect(&api, &vumo::AbstractR3Api::keypadInputStatus, &api, [this](int, int) {
        server->stop(); // unplugged: every connection is gone
    });
    watchdog(api);
    api.keypadIputAndWait(0, false, true);
    EXPECT_EQ(log.terminated, 1);
    ASSERT_FALSE(log.statuses.empty());
    EXPECT_EQ(log.statuses.back(), std::make_pair(1, 2));
    EXPECT_TRUE(capture.contains(QtWarningMsg, QStringLiteral("token lost"), QStringLiteral("ch.orlaxe.r3api.impl")))
            << qPrintable(capture.dump());
    EXPECT_NE(api.login(), 0u);
}

TEST_F(DeviceApiTest, InstancesHaveTheirOwnHandlesAndAClosedOneIsInvalid)
{
    R3ApiImpl prototype;
    const QSharedPointer<vumo::AbstractR3Api> first = prototype.createInstance();
    const QSharedPointer<vumo::AbstractR3Api> second = prototype.createInstance();
    ASSERT_TRUE(first && second);
    EXPECT_NE(first.data(), &prototype);
    Initialise_t init = networkInit();
    ASSERT_EQ(first->initialise(&init), 0u);
    ASSERT_EQ(second->initialise(&init), 0u);
    EXPECT_EQ(qobject_cast<R3ApiImpl *>(first.data())->handle(), 0x1000u);
    EXPECT_EQ(qobject_cast<R3ApiImpl *>(second.data())->handle(), 0x1001u);
    EXPECT_EQ(prototype.handle(), 0u);

    EXPECT_EQ(first->finalise(), 0u);
    EXPECT_EQ(first->getLastReturnCode(), 91u);
    EXPECT_EQ(second->getLastReturnCode(), 0u);
    EXPECT_EQ(token->finaliseCount(), 1);
}

TEST_F(DeviceApiTest, AClosedObjectNeverClosesTheHandleThatTakesItsNumber)
{
    R3ApiImpl first;
    openOverNetwork(first);
    ASSERT_EQ(first.handle(), 0x1000u);
    EXPECT_EQ(first.finalise(), 0u);
    EXPECT_EQ(first.handle(), 0u);

    // Another token gets the number that was freed.
    R3ApiImpl second;
    openOverNetwork(second);
    ASSERT_EQ(second.handle(), 0x1000u);

    // The first object fails to open again: its failure closes nothing of the second's.
    Initialise_t refused = networkInit();
    refused.mode = 0xFF;
    EXPECT_NE(first.initialise(&refused), 0u);
    EXPECT_EQ(internalUsedHandles(), 1u);
    GetTokenInfo_t info{};
    EXPECT_EQ(second.getTokenInfo(&info), 0u);
    EXPECT_STREQ(info.label, "Vumo Test Token");
}

TEST_F(DeviceApiTest, DestroyingAnOpenObjectGivesItsHandleBack)
{
    {
        R3ApiImpl api;
        openOverNetwork(api);
        EXPECT_EQ(internalUsedHandles(), 1u);
    }
    EXPECT_EQ(internalUsedHandles(), 0u);
    EXPECT_EQ(token->finaliseCount(), 1);
}

// --- Objects and signatures over both transports that a token serves -------

class StorageTest : public DeviceApiTest, public ::testing::WithParamInterface<const char *>
{
protected:
    void openToken(R3ApiImpl &api)
    {
        if (std::string(GetParam()) == "network") {
            openOverNetwork(api);
            return;
        }
        ASSERT_TRUE(dir.isValid());
        ASSERT_TRUE(simtoken::VolumeServer::prepareVolume(dir.path().toStdString()));
        drive = std::make_unique<simtoken::VolumeServer>(*token, dir.path().toStdString());
        drive->start();
        Initialise_t init{};
        std::strncpy(init.path, dir.path().toLocal8Bit().constData(), sizeof init.path - 1);
        init.mode = R3API_MODE_PATH;
        init.interfaceType = R3API_IF_DRIVE;
        ASSERT_EQ(api.initialise(&init), 0u);
    }
    void login(R3ApiImpl &api)
    {
        watchdog(api);
        api.keypadIputAndWait(0, false, true);
        ASSERT_EQ(api.login(), 0u);
    }
    void TearDown() override
    {
        drive.reset();
        DeviceApiTest::TearDown();
    }
    QTemporaryDir dir;
    std::unique_ptr<simtoken::VolumeServer> drive;
};

TEST_P(StorageTest, StoreListReadAndDeleteAnObject)
{
    R3ApiImpl api;
    openToken(api);
    std::vector<unsigned char> value(1300);
    for (size_t i = 0; i < value.size(); ++i)
        value[i] = static_cast<unsigned char>(i * 7);
    CreateObject_t create{};
    create.objectId[7] = 5;
    create.data = value.data();
    create.length = uint32_t(value.size());
    ASSERT_EQ(api.createObject(&create), 0u);
    EXPECT_EQ(api.createObject(&create), 39u);

    FindObjects_t find{};
    ASSERT_EQ(api.findObjects(&find), 0u);
    EXPECT_EQ(find.count, 1u);
    find.filter = find.count;
    ASSERT_EQ(api.findObjects(&find), 0u);
    EXPECT_EQ(std::memcmp(find.objectIds[0], create.objectId, 20), 0);

    std::vector<unsigned char> buffer(16384);
    GetAttributeValue_t attribute{};
    std::memcpy(attribute.objectId, create.objectId, 20);
    attribute.buffer = buffer.data();
    attribute.length = uint32_t(buffer.size());
    ASSERT_EQ(api.getAttributeValue(&attribute), 0u);
    ASSERT_EQ(attribute.length, value.size());
    EXPECT_TRUE(std::equal(value.begin(), value.end(), buffer.begin()));

    DeleteObject_t del{};
    std::memcpy(del.objectId, create.objectId, 20);
    EXPECT_EQ(api.deleteObject(&del), 0u);
    EXPECT_EQ(api.deleteObject(&del), 40u);
    EXPECT_TRUE(token->objects().empty());
}

TEST_P(StorageTest, SignsWithTheTokensKeyAfterLogIn)
{
    R3ApiImpl api;
    openToken(api);
    const simtoken::Bytes blob = token->generateKey(1024);
    std::vector<unsigned char> block(128, 0xFF);
    block[0] = 0x00;
    block[1] = 0x01;
    std::vector<unsigned char> signature(500);
    Sign_t sign{block.data(), uint32_t(block.size()), signature.data(), uint32_t(signature.size()), 1};
    EXPECT_EQ(api.sign(&sign), 55u) << "signing needs the log-in";

    login(api);
    sign.signatureLength = uint32_t(signature.size());
    ASSERT_EQ(api.sign(&sign), 0u);
    ASSERT_EQ(sign.signatureLength, 128u);

    // signature ^ e mod n gives the block back.
    ASSERT_EQ(blob.size(), 4u + 128 + 2 + 3);
    BN_CTX *ctx = BN_CTX_new();
    BIGNUM *n = BN_bin2bn(blob.data() + 4, 128, nullptr);
    BIGNUM *e = BN_bin2bn(blob.data() + 134, 3, nullptr);
    BIGNUM *s = BN_bin2bn(signature.data(), 128, nullptr);
    BIGNUM *m = BN_new();
    ASSERT_TRUE(BN_mod_exp(m, s, e, n, ctx));
    std::vector<unsigned char> recovered(128);
    BN_bn2binpad(m, recovered.data(), 128);
    EXPECT_EQ(recovered, block);
    BN_free(m);
    BN_free(s);
    BN_free(e);
    BN_free(n);
    BN_CTX_free(ctx);
}

INSTANTIATE_TEST_SUITE_P(Transports, StorageTest, ::testing::Values("network", "drive"));

TEST_F(DeviceApiTest, GeneratesAKeyPairAndReturnsItsPublicKey)
{
    R3ApiImpl api;
    openOverNetwork(api);
    watchdog(api);
    api.keypadIputAndWait(0, false, true);
    ASSERT_EQ(api.login(), 0u);
    std::vector<unsigned char> buffer(1024 * 16);
    GenerateKeypair_t generate{1024, buffer.data(), uint32_t(buffer.size())};
    ASSERT_EQ(api.generateKeypair(&generate), 0u); // the token is given ten seconds first
    ASSERT_EQ(generate.length, 4u + 128 + 2 + 3);
    EXPECT_EQ(buffer[0], 0x81);
    EXPECT_EQ(buffer[1], 0x82);
    EXPECT_EQ(buffer[2] << 8 | buffer[3], 128);
    EXPECT_EQ(buffer[132], 0x82);
    EXPECT_EQ(simtoken::Bytes(buffer.begin(), buffer.begin() + generate.length), token->publicKeyBlob());
}

// --- Nothing leaks over many cycles ------------------------------------------

TEST_F(DeviceApiTest, ConnectDisconnectCyclesLeaveDescriptorsAndHandlesAsTheyWere)
{
    R3ApiImpl prototype;
    auto cycle = [&] {
        const QSharedPointer<vumo::AbstractR3Api> api = prototype.createInstance();
        Initialise_t init = networkInit();
        ASSERT_EQ(api->initialise(&init), 0u);
        GetTokenInfo_t info{};
        ASSERT_EQ(api->getTokenInfo(&info), 0u);
    };
    auto settle = [&] {
        QElapsedTimer timer;
        timer.start();
        while (server->connections() > 0 && timer.elapsed() < 5000)
            QThread::msleep(5);
    };
    cycle();
    settle();
    const int descriptors = openFileDescriptors();
    for (int i = 0; i < 200; ++i)
        cycle();
    settle();
    EXPECT_EQ(server->connections(), 0);
    EXPECT_EQ(openFileDescriptors(), descriptors);
    EXPECT_EQ(internalUsedHandles(), 0u);
    EXPECT_EQ(token->openCount(), 201);
    EXPECT_EQ(token->finaliseCount(), 201);
}

TEST_F(DeviceApiTest, RepeatedUsbDiscoveryAndOpensKeepNoHandle)
{
    usb.add().token = token.get();
    FakeUsbDevice busy;
    busy.claimRefused = true;
    usb.add(busy);
    const auto serial = simtoken::TokenConfig().serial;
    for (int i = 0; i < 200; ++i) {
        FindDevices_t devices{};
        ASSERT_EQ(R3API_FindDevices(&devices), 0u);
        ASSERT_EQ(devices.count, 2u);
        R3ApiImpl api;
        Initialise_t init = serialInit(serial, R3API_IF_DRIVER);
        ASSERT_EQ(api.initialise(&init), 0u);
        EXPECT_EQ(usb.openHandles(), 1);
    }
    EXPECT_EQ(usb.openHandles(), 0);
    EXPECT_EQ(internalUsedHandles(), 0u);
}

TEST_F(DeviceApiTest, RepeatedVolumeDiscoveryKeepsNoDescriptor)
{
    QTemporaryDir dir;
    ASSERT_TRUE(simtoken::VolumeServer::prepareVolume(dir.path().toStdString()));
    simtoken::VolumeServer drive(*token, dir.path().toStdString());
    drive.start();
    mounts.add(dir.path().toStdString());
    FindDevices_t devices{};
    ASSERT_EQ(R3API_FindDevices(&devices), 0u);
    const int descriptors = openFileDescriptors();
    for (int i = 0; i < 200; ++i) {
        ASSERT_EQ(R3API_FindDevices(&devices), 0u);
        ASSERT_EQ(devices.count, 1u);
        ASSERT_EQ(devices.state[0], R3API_DEVSTATE_READY);
    }
    EXPECT_EQ(openFileDescriptors(), descriptors);
}
