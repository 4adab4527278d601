// Library core and device functions: return-code texts, handles and open
// modes, the data exchange, and each device function's telegram, answer
// length and timing.
#include "tokentestsupport.h"

#include <functional>

using namespace tokentest;

TEST(ReturnCodeTexts, TextsByCode)
{
    const std::pair<R3ApiRc, const char *> cases[] = {
        {0, "success"},
        {1, "failed"},
        {5, "no response from target within timeout"},
        {17, "target does not provide the R3-API"},
        {19, "target does not support this function"},
        {30, "sharing violation, R3-API already in use"},
        {34, "success, but device erased pins in the FIFO"},
        {43, "user authentication failed"},
        {48, "the buffer is too small"},
        {49, "no R3HW device found"},
        {50, "multiple R3HW devices found"},
        {60, "the pin is blocked, unblock with puk"},
        {90, "no more R3API handles available"},
        {91, "invalid R3API handle"},
        {92, "IO error"},
        {102, "NFC VICC (vicinity integrated circuit card) out of range error"},
        {103, "unknown"},
        {0xFFFFFFFF, "unknown"},
    };
    for (const auto &c : cases)
        EXPECT_STREQ(R3API_GetReturnCodeText(c.first), c.second) << c.first;
    // Every code up to 102 has a text of its own.
    std::set<std::string> texts;
    for (R3ApiRc rc = 0; rc <= 102; ++rc)
        texts.insert(R3API_GetReturnCodeText(rc));
    EXPECT_EQ(texts.size(), 103u);
    EXPECT_EQ(texts.count("unknown"), 0u);
}

// --- Handles and open modes ------------------------------------------------

class HandleTest : public SimTokenTest
{
};

TEST_F(HandleTest, OpenSendsInitialiseAndCloseSendsFinalise)
{
    const uint32_t handle = open();
    EXPECT_EQ(handle, 0x1000u);
    EXPECT_EQ(token->openCount(), 1);
    EXPECT_EQ(R3API_Finalise(handle), 0u);
    EXPECT_EQ(token->finaliseCount(), 1);
    for (uint32_t invalid : {0x0FFFu, 0x1010u, handle})
        EXPECT_EQ(R3API_Finalise(invalid), 91u) << invalid;
    EXPECT_EQ(R3API_GetLastReturnCode(handle), 91u);
}

TEST_F(HandleTest, TheSeventeenthHandleIsRefusedAndTheVariableKept)
{
    std::vector<uint32_t> handles;
    for (int i = 0; i < 16; ++i)
        handles.push_back(open());
    EXPECT_EQ(handles.back(), 0x100Fu);
    Initialise_t init = networkInit();
    uint32_t handle = 0x4711;
    EXPECT_EQ(R3API_Initialise(&init, &handle), 90u);
    EXPECT_EQ(handle, 0x4711u);
    for (uint32_t h : handles)
        EXPECT_EQ(R3API_Finalise(h), 0u);
}

TEST_F(HandleTest, AFailedOpenClosesTheHandleItsVariableNames)
{
    uint32_t handle = open();
    Initialise_t init = networkInit();
    init.mode = 4;
    EXPECT_EQ(R3API_Initialise(&init, &handle), 9u);
    EXPECT_EQ(handle, 0u);
    EXPECT_EQ(token->finaliseCount(), 1);
    EXPECT_EQ(internalUsedHandles(), 0u);
}

TEST_F(HandleTest, OpenByPathChecks)
{
    struct Case {
        const char *name;
        size_t pathLength;
        uint32_t interfaceType;
        R3ApiRc expected;
    };
    const Case cases[] = {
        {"one character", 1, R3API_IF_DRIVE, 7},
        {"127 characters", 127, R3API_IF_DRIVE, 7},
        {"126 characters reach the drive", 126, R3API_IF_DRIVE, 18},
        {"interface 2", 10, R3API_IF_NETWORK, 10},
        {"driver interface has no device by path", 10, R3API_IF_DRIVER, 1},
    };
    for (const Case &c : cases) {
        Initialise_t init{};
        std::memset(init.path, 'x', c.pathLength);
        init.path[0] = '/';
        init.mode = R3API_MODE_PATH;
        init.interfaceType = c.interfaceType;
        uint32_t handle = 0;
        EXPECT_EQ(R3API_Initialise(&init, &handle), c.expected) << c.name;
        EXPECT_EQ(handle, 0u) << c.name;
    }
    EXPECT_EQ(usb.listings, 0);
}

TEST_F(HandleTest, OpenByPathOverTheVolume)
{
    QTemporaryDir dir;
    ASSERT_TRUE(simtoken::VolumeServer::prepareVolume(dir.path().toStdString()));
    simtoken::VolumeServer drive(*token, dir.path().toStdString());
    drive.start();
    Initialise_t init{};
    std::strncpy(init.path, dir.path().toLocal8Bit().constData(), sizeof init.path - 1);
    init.mode = R3API_MODE_PATH;
    init.interfaceType = R3API_IF_DRIVE;
    uint32_t handle = 0;
    ASSERT_EQ(R3API_Initialise(&init, &handle), 0u);
    FindMscMountPoint_t mountPoint;
    std::memset(&mountPoint, 0x5A, sizeof mountPoint);
    EXPECT_EQ(R3API_FindMscMountPoint(handle, &mountPoint), 0u);
    EXPECT_STREQ(mountPoint.mountPoint, "/Volumes/Vumo Data/");
    EXPECT_EQ(mountPoint.reserved, 0u);
    EXPECT_EQ(R3API_Finalise(handle), 0u);

    const uint32_t net = open();
    EXPECT_EQ(R3API_FindMscMountPoint(net, &mountPoint), 0u);
    EXPECT_STREQ(mountPoint.mountPoint, "<none>");
    EXPECT_EQ(R3API_Finalise(net), 0u);
}

TEST_F(HandleTest, OpenBySerialNumber)
{
    QTemporaryDir dir;
    ASSERT_TRUE(simtoken::VolumeServer::prepareVolume(dir.path().toStdString()));
    simtoken::VolumeServer drive(*token, dir.path().toStdString());
    drive.start();
    mounts.add(dir.path().toStdString());
    const auto serial = simtoken::TokenConfig().serial;

    uint32_t handle = 0;
    Initialise_t init = serialInit(serial, R3API_IF_DRIVE);
    ASSERT_EQ(R3API_Initialise(&init, &handle), 0u);
    GetTokenInfo_t info{};
    EXPECT_EQ(R3API_GetTokenInfo(handle, &info), 0u);
    EXPECT_EQ(std::memcmp(info.serialNumber, serial.data(), 8), 0);
    EXPECT_EQ(R3API_Finalise(handle), 0u);

    struct Case {
        const char *name;
        std::array<uint8_t, 8> serial;
        uint32_t interfaceType;
        R3ApiRc expected;
    };
    const Case cases[] = {
        {"unknown serial", {{1, 1, 1, 1, 1, 1, 1, 1}}, R3API_IF_DRIVE, 18},
        {"nothing on USB", serial, R3API_IF_DRIVER, 49},
        {"network interface", serial, R3API_IF_NETWORK, 10},
    };
    for (const Case &c : cases) {
        Initialise_t byserial = serialInit(c.serial, c.interfaceType);
        handle = 0x1234;
        EXPECT_EQ(R3API_Initialise(&byserial, &handle), c.expected) << c.name;
        EXPECT_EQ(handle, 0u) << c.name;
    }
}

TEST_F(HandleTest, AutomaticModeNeedsExactlyOneToken)
{
    Initialise_t init{};
    init.mode = R3API_MODE_AUTO;
    uint32_t handle = 0;
    EXPECT_EQ(R3API_Initialise(&init, &handle), 49u);

    FakeUsbDevice &device = usb.add();
    device.token = token.get();
    ASSERT_EQ(R3API_Initialise(&init, &handle), 0u);
    GetTokenInfo_t info{};
    EXPECT_EQ(R3API_GetTokenInfo(handle, &info), 0u);
    EXPECT_STREQ(info.label, "Vumo Test Token");
    EXPECT_EQ(usb.openHandles(), 1);
    EXPECT_EQ(R3API_Finalise(handle), 0u);
    EXPECT_EQ(usb.openHandles(), 0);

    QTemporaryDir dir;
    ASSERT_TRUE(simtoken::VolumeServer::prepareVolume(dir.path().toStdString()));
    simtoken::VolumeServer drive(*token, dir.path().toStdString());
    drive.start();
    mounts.add(dir.path().toStdString());
    EXPECT_EQ(R3API_Initialise(&init, &handle), 50u);
    EXPECT_EQ(usb.openHandles(), 0);
}

class OlderFirmwareTest : public SimTokenTest
{
    simtoken::TokenConfig config() override
    {
        simtoken::TokenConfig c;
        c.initialiseNotSupported = true;
        return c;
    }
};

TEST_F(OlderFirmwareTest, InitialiseAnsweredNotSupportedStillOpens)
{
    const uint32_t handle = open();
    EXPECT_NE(handle, 0u);
    EXPECT_EQ(R3API_Finalise(handle), 0u);
}

TEST_F(HandleTest, LastReturnCodeIsTheTokens)
{
    const uint32_t handle = open();
    EXPECT_EQ(R3API_Login(handle), 44u); // nothing typed on the keypad
    EXPECT_EQ(R3API_GetLastReturnCode(handle), 44u);
    EXPECT_EQ(R3API_Finalise(handle), 0u);
}

// --- Data exchange and device functions on a recording transport ---------

class RecordedTest : public ::testing::Test
{
protected:
    void attach(bool pushPull)
    {
        tg = new RecordingTgComm(pushPull);
        ASSERT_EQ(internalAttachTgComm(tg, pushPull ? R3API_IF_DRIVE : R3API_IF_DRIVER, &handle), 0u);
    }
    void TearDown() override
    {
        if (handle)
            R3API_Finalise(handle);
    }
    std::vector<uint32_t> codes() const
    {
        std::vector<uint32_t> out;
        for (size_t i = 0; i < tg->sent.size(); ++i)
            out.push_back(tg->code(i));
        return out;
    }
    RecordingTgComm *tg = nullptr;
    uint32_t handle = 0;
};

TEST_F(RecordedTest, PullStopsAtTheFirstEmptyPortion)
{
    attach(true);
    tg->answers = {answerWords({0x3002, 500}, 508), answerWords({0x3002, 200}, 508), answerWords({0x3002, 0}, 508)};
    std::vector<unsigned char> buffer(1200);
    unsigned int capacity = 1200;
    EXPECT_EQ(DoPullDataExchange(tg, buffer.data(), capacity), 0u);
    EXPECT_EQ(capacity, 700u);
    ASSERT_EQ(tg->sent.size(), 3u);
    for (const auto &telegram : tg->sent) {
        EXPECT_EQ(getLE32(telegram.data()), 0x3002u);
        EXPECT_EQ(getLE32(telegram.data() + 4), 500u);
    }
    for (const auto &recv : tg->recvs)
        EXPECT_EQ(recv.length, 508u);

    tg->sent.clear();
    tg->answers = {answerWords({0x3002, 101}, 508)};
    capacity = 100;
    EXPECT_EQ(DoPullDataExchange(tg, buffer.data(), capacity), 1u);
}

TEST_F(RecordedTest, PushSendsFullPortionsThenTheRest)
{
    attach(true);
    std::vector<unsigned char> data(1100, 7);
    EXPECT_EQ(DoPushDataExchange(tg, data.data(), 0), 1u);
    EXPECT_TRUE(tg->sent.empty());
    EXPECT_EQ(DoPushDataExchange(tg, data.data(), 1100), 0u);
    ASSERT_EQ(tg->sent.size(), 3u);
    const uint32_t lengths[] = {500, 500, 100};
    for (size_t i = 0; i < 3; ++i) {
        EXPECT_EQ(tg->sent[i].size(), 508u);
        EXPECT_EQ(tg->code(i), 0x3001u);
        EXPECT_EQ(getLE32(tg->sent[i].data() + 4), lengths[i]);
    }
}

TEST_F(RecordedTest, EveryDeviceFunctionsTelegramAnswerAndTiming)
{
    attach(false);
    unsigned char buffer[4096] = {};
    const unsigned char data[10] = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10};
    struct Row {
        const char *function;
        std::function<R3ApiRc(uint32_t)> call;
        uint32_t code;
        unsigned int telegramBytes;
        unsigned int answerBytes;
        unsigned int timeout, poll, delay;
    };
    GenerateKeypair_t keypair{1024, buffer, 100};
    GenerateKeypairExt_t keypairExt{1, 2, buffer, 100};
    CreateObject_t create{{}, data, 5};
    DeleteObject_t del{};
    GenerateRandom_t random{};
    random.length = 8;
    FindObjects_t find{};
    GetAttributeValue_t attribute{{}, buffer, 100};
    Sign_t sign{data, 10, buffer, 500, 1};
    SignExt_t signExt{data, 10, buffer, 500, 1, 2};
    DeleteKeypairExt_t deleteExt{3};
    KeypairExtInfo_t info{};
    ExportKeypairExt_t exportExt{1, 2, buffer, 100};
    ImportKeypairExt_t importExt{1, 2, data, 5};
    SetAttribute_t setAttribute{};
    GetTokenInfo_t tokenInfo{};
    KeypadInput_t keypad{0, 0};
    KeypadInputState_t keypadState{};
    SwitchToClass1_t class1{1};
    SwitchToClass2_t class2{1};
    ClearFifo_t clear{1};
    CompareFifo_t compare{1};
    uint32_t value = 0;
    const uint32_t attention[3] = {1, 2, 3};
    InitiateSwUpdate_t update{};
    GetSwUpdateState_t updateState{};
    BostKeypad_t bostKeypad{500};
    BostSDCard_t sdCard{};
    BostSmartCard_t smartCard{};
    ChooseCCIDSetup_t ccidSetup{};
    InitialiseAltCCID_t ccidInit{1, 0, {}};
    FinaliseAltCCID_t ccidFinal{1};
    GetStatusAltCCID_t ccidStatus{};
    XferApduAltCCID_t apdu{1, 5, data, 100, buffer, 0};
    EchoTest_t echo{};
    echo.length = 3;
    SetKeypadParameter_t keypadParameter{};
    KeypadDebugParam_t debug{};
    SendKeyCodesParam_t keys{};
    std::strcpy(keys.keyCodes, "123");
    char text[10];

    const Row rows[] = {
        {"InitPINPUK", [](uint32_t h) { return R3API_InitPINPUK(h); }, 0x1100, 4, 4, 8000, 100, 200},
        {"SetPIN", [](uint32_t h) { return R3API_SetPIN(h); }, 0x1101, 4, 4, 8000, 100, 200},
        {"Login", [](uint32_t h) { return R3API_Login(h); }, 0x1102, 4, 4, 8000, 100, 200},
        {"Logout", [](uint32_t h) { return R3API_Logout(h); }, 0x1103, 4, 4, 4000, 10, 10},
        {"SetPUK", [](uint32_t h) { return R3API_SetPUK(h); }, 0x1105, 4, 4, 8000, 100, 200},
        {"UnblockPIN", [](uint32_t h) { return R3API_UnblockPIN(h); }, 0x1106, 4, 4, 8000, 100, 200},
        {"GenerateKeypair", [&](uint32_t h) { return R3API_GenerateKeypair(h, &keypair); }, 0x1110, 8, 2056, 33000, 5000, 10000},
        {"CreateObject", [&](uint32_t h) { return R3API_CreateObject(h, &create); }, 0x1111, 33, 4, 4000, 10, 10},
        {"DeleteObject", [&](uint32_t h) { return R3API_DeleteObject(h, &del); }, 0x1112, 24, 4, 4000, 10, 10},
        {"GenerateKeypairExt", [&](uint32_t h) { return R3API_GenerateKeypairExt(h, &keypairExt); }, 0x1113, 12, 2056, 33000, 5000, 10000},
        {"GenerateRandom", [&](uint32_t h) { return R3API_GenerateRandom(h, &random); }, 0x1120, 8, 68, 4000, 10, 10},
        {"FindObjects", [&](uint32_t h) { return R3API_FindObjects(h, &find); }, 0x1121, 8, 328, 4000, 10, 10},
        {"GetAttributeValue", [&](uint32_t h) { return R3API_GetAttributeValue(h, &attribute); }, 0x1122, 24, 3076, 4000, 10, 10},
        {"Sign", [&](uint32_t h) { return R3API_Sign(h, &sign); }, 0x1123, 22, 2056, 8000, 100, 400},
        {"SignExt", [&](uint32_t h) { return R3API_SignExt(h, &signExt); }, 0x1124, 26, 2056, 8000, 100, 400},
        {"DeleteKeypairExt", [&](uint32_t h) { return R3API_DeleteKeypairExt(h, &deleteExt); }, 0x1125, 8, 4, 4000, 10, 10},
        {"GetKeypairInfoExt", [&](uint32_t h) { return R3API_GetKeypairInfoExt(h, &info); }, 0x1126, 4, 88, 4000, 10, 10},
        {"ExportKeypairExt", [&](uint32_t h) { return R3API_ExportKeypairExt(h, &exportExt); }, 0x1127, 12, 3072, 4000, 10, 10},
        {"ImportKeypairExt", [&](uint32_t h) { return R3API_ImportKeypairExt(h, &importExt); }, 0x1128, 21, 4, 4000, 10, 10},
        {"SignWithPinAndSerNo", [&](uint32_t h) { return R3API_SignWithPinAndSerNo(h, &sign); }, 0x1129, 22, 2056, 8000, 100, 400},
        {"SetAttributeValue", [&](uint32_t h) { return R3API_SetAttributeValue(h, &setAttribute); }, 0x1131, 36, 4, 4000, 10, 10},
        {"GetTokenInfo", [&](uint32_t h) { return R3API_GetTokenInfo(h, &tokenInfo); }, 0x1132, 4, 280, 4000, 10, 10},
        {"KeypadInput", [&](uint32_t h) { return R3API_KeypadInput(h, &keypad); }, 0x1200, 12, 4, 4000, 10, 10},
        {"KeypadInputState", [&](uint32_t h) { return R3API_KeypadInputState(h, &keypadState); }, 0x1201, 4, 24, 4000, 10, 10},
        {"SwitchToClass1", [&](uint32_t h) { return R3API_SwitchToClass1(h, &class1); }, 0x1202, 8, 4, 4000, 10, 10},
        {"SwitchToClass2", [&](uint32_t h) { return R3API_SwitchToClass2(h, &class2); }, 0x1203, 8, 4, 4000, 10, 10},
        {"TerminateKeypadInput", [](uint32_t h) { return R3API_TerminateKeypadInput(h); }, 0x1204, 4, 4, 4000, 10, 10},
        {"ClearKeypadPINFifo", [&](uint32_t h) { return R3API_ClearKeypadPINFifo(h, &clear); }, 0x1205, 8, 4, 4000, 10, 10},
        {"SetKeypadBehaviour", [](uint32_t h) { return R3API_SetKeypadBehaviour(h, 2); }, 0x1206, 8, 4, 4000, 10, 10},
        {"GetKeypadBehaviour", [&](uint32_t h) { return R3API_GetKeypadBehaviour(h, &value); }, 0x1207, 4, 8, 4000, 10, 10},
        {"CompareKeypadPinFifo", [&](uint32_t h) { return R3API_CompareKeypadPinFifo(h, &compare); }, 0x1208, 8, 4, 4000, 10, 10},
        {"InitiateNormalKeypadInput", [](uint32_t h) { return R3API_InitiateNormalKeypadInput(h); }, 0x1209, 4, 4, 4000, 10, 10},
        {"GetNormalKeypadInput", [&](uint32_t h) { return R3API_GetNormalKeypadInput(h, text, sizeof text); }, 0x120A, 4, 40, 4000, 10, 10},
        {"UserAttention", [&](uint32_t h) { return R3API_UserAttention(h, attention); }, 0x120B, 16, 4, 4000, 10, 10},
        {"InitiateSwUpdate", [&](uint32_t h) { return R3API_InitiateSwUpdate(h, &update); }, 0x1300, 264, 4, 4000, 10, 10},
        {"GetSwUpdateState", [&](uint32_t h) { return R3API_GetSwUpdateState(h, &updateState); }, 0x1301, 4, 20, 4000, 10, 10},
        {"DLA_InitiateUpdate", [](uint32_t h) { return R3API_DLA_InitiateUpdate(h); }, 0x1305, 4, 16, 8000, 10, 10},
        {"DLA_SendUpdateBlock", [&](uint32_t h) { return R3API_DLA_SendUpdateBlock(h, 1, data, 4); }, 0x1306, 16, 16, 4000, 10, 10},
        {"DLA_FinaliseUpdate", [](uint32_t h) { return R3API_DLA_FinaliseUpdate(h); }, 0x1307, 4, 16, 90000, 10, 10},
        {"BostKeypad", [&](uint32_t h) { return R3API_BostKeypad(h, &bostKeypad); }, 0x1400, 8, 4, 4500, 10, 10},
        {"BostSDCard", [&](uint32_t h) { return R3API_BostSDCard(h, &sdCard); }, 0x1401, 508, 4, 15000, 10, 10},
        {"BostSmartCard", [&](uint32_t h) { return R3API_BostSmartCard(h, &smartCard); }, 0x1402, 8, 40, 4000, 10, 10},
        {"BostLed", [](uint32_t h) { return R3API_BostLed(h); }, 0x1403, 4, 4, 4000, 10, 10},
        {"BostKeypadChipComm", [&](uint32_t h) { return R3API_BostKeypadChipComm(h, &value); }, 0x1404, 4, 8, 4000, 10, 10},
        {"BostWriteSerNo", [](uint32_t h) { return R3API_BostWriteSerNo(h, 0x0102030405060708ull); }, 0x1405, 12, 16, 4000, 10, 10},
        {"ChooseCCIDSetup", [&](uint32_t h) { return R3API_ChooseCCIDSetup(h, &ccidSetup); }, 0x1500, 12, 4, 4000, 10, 10},
        {"InitialiseAltCCID", [&](uint32_t h) { return R3API_InitialiseAltCCID(h, &ccidInit); }, 0x1501, 8, 136, 8000, 10, 10},
        {"FinaliseAltCCID", [&](uint32_t h) { return R3API_FinaliseAltCCID(h, &ccidFinal); }, 0x1502, 8, 4, 4000, 10, 10},
        {"GetStatusAltCCID", [&](uint32_t h) { return R3API_GetStatusAltCCID(h, &ccidStatus); }, 0x1503, 4, 12, 4000, 10, 10},
        {"XferApduAltCCID", [&](uint32_t h) { return R3API_XferApduAltCCID(h, &apdu); }, 0x1504, 21, 3072, 4000, 10, 10},
        {"EchoTest", [&](uint32_t h) { return R3API_EchoTest(h, &echo); }, 0x2000, 11, 11, 4000, 10, 10},
        {"RebootReader", [](uint32_t h) { return R3API_RebootReader(h, 1); }, 0x2004, 8, 4, 10000, 10, 10},
        {"SetKeypadParameter", [&](uint32_t h) { return R3API_SetKeypadParameter(h, &keypadParameter); }, 0x2005, 58, 4, 4000, 10, 10},
        {"GetKeypadDebugParam", [&](uint32_t h) { return R3API_GetKeypadDebugParam(h, &debug); }, 0x2006, 4, 132, 4000, 10, 10},
        {"CalibrateKeypad", [](uint32_t h) { return R3API_CalibrateKeypad(h); }, 0x2007, 4, 4, 6000, 10, 10},
        {"SendKeyCodes", [&](uint32_t h) { return R3API_SendKeyCodes(h, &keys); }, 0x2008, 36, 4, 4000, 10, 10},
    };
    EXPECT_EQ(std::size(rows), r3CommandTable().size());
    for (const Row &row : rows) {
        tg->sent.clear();
        tg->recvs.clear();
        EXPECT_EQ(row.call(handle), 0u) << row.function;
        ASSERT_FALSE(tg->sent.empty()) << row.function;
        EXPECT_EQ(tg->code(tg->sent.size() - 1), row.code) << row.function;
        EXPECT_EQ(tg->sent.back().size(), row.telegramBytes) << row.function;
        ASSERT_FALSE(tg->recvs.empty()) << row.function;
        const auto &recv = tg->recvs.back();
        EXPECT_EQ(recv.length, row.answerBytes) << row.function;
        EXPECT_EQ(recv.timeout, row.timeout) << row.function;
        EXPECT_EQ(recv.poll, row.poll) << row.function;
        EXPECT_EQ(recv.delay, row.delay) << row.function;
        EXPECT_EQ(r3Command(row.function).code, row.code) << row.function;
        // An invalid handle is refused before anything is sent.
        tg->sent.clear();
        EXPECT_EQ(row.call(0x1010), 91u) << row.function;
        EXPECT_TRUE(tg->sent.empty()) << row.function;
    }
}

TEST_F(RecordedTest, NullRecordsAreRefused)
{
    attach(false);
    const std::pair<const char *, std::function<R3ApiRc()>> calls[] = {
        {"GenerateKeypair", [&] { return R3API_GenerateKeypair(handle, nullptr); }},
        {"CreateObject", [&] { return R3API_CreateObject(handle, nullptr); }},
        {"FindObjects", [&] { return R3API_FindObjects(handle, nullptr); }},
        {"GetAttributeValue", [&] { return R3API_GetAttributeValue(handle, nullptr); }},
        {"Sign", [&] { return R3API_Sign(handle, nullptr); }},
        {"GetTokenInfo", [&] { return R3API_GetTokenInfo(handle, nullptr); }},
        {"KeypadInputState", [&] { return R3API_KeypadInputState(handle, nullptr); }},
        {"XferApduAltCCID", [&] { return R3API_XferApduAltCCID(handle, nullptr); }},
        {"GetInfo", [&] { return R3API_GetInfo(nullptr); }},
    };
    for (const auto &call : calls)
        EXPECT_EQ(call.second(), 6u) << call.first;
    EXPECT_TRUE(tg->sent.empty());
}

TEST_F(RecordedTest, LengthLimitsOnTheDataPath)
{
    attach(false);
    std::vector<unsigned char> data(4000, 1);
    unsigned char out[600];

    Sign_t sign{data.data(), 2048, out, sizeof out, 1};
    EXPECT_EQ(R3API_Sign(handle, &sign), 0u);
    EXPECT_EQ(tg->sent.back().size(), 2060u);
    tg->sent.clear();
    sign.dataLength = 2049;
    EXPECT_EQ(R3API_Sign(handle, &sign), 8u);
    CreateObject_t create{{}, data.data(), 3045};
    EXPECT_EQ(R3API_CreateObject(handle, &create), 8u);
    ImportKeypairExt_t import{0, 0, data.data(), 3057};
    EXPECT_EQ(R3API_ImportKeypairExt(handle, &import), 8u);
    XferApduAltCCID_t apdu{1, 3057, data.data(), sizeof out, out, 0};
    EXPECT_EQ(R3API_XferApduAltCCID(handle, &apdu), 8u);
    InitiateSwUpdate_t update{};
    std::memset(update.fileName, 'a', 255);
    EXPECT_EQ(R3API_InitiateSwUpdate(handle, &update), 8u);
    EXPECT_EQ(R3API_DLA_SendUpdateBlock(handle, 0, data.data(), 1025), 10u);
    EXPECT_EQ(R3API_DLA_SendUpdateBlock(handle, 0, data.data(), -1), 10u);
    EXPECT_TRUE(tg->sent.empty());
}

TEST_F(RecordedTest, ResultsLongerThanTheCallersBuffer)
{
    attach(false);
    unsigned char value[100];
    GetAttributeValue_t attribute{{}, value, sizeof value};
    tg->answers = {answerWords({0x1122, 120}, 3076)};
    EXPECT_EQ(R3API_GetAttributeValue(handle, &attribute), 48u);
    EXPECT_EQ(attribute.length, 0u);

    KeypairExtInfo_t info{};
    std::vector<uint32_t> words{0x1126, 25};
    for (uint32_t i = 0; i < 20; ++i)
        words.push_back(100 + i);
    auto answer = answerWords({}, 0);
    for (uint32_t w : words) {
        const auto bytes = answerWords({w});
        answer.insert(answer.end(), bytes.begin(), bytes.end());
    }
    tg->answers = {answer};
    EXPECT_EQ(R3API_GetKeypairInfoExt(handle, &info), 0u);
    EXPECT_EQ(info.count, 20u);
    EXPECT_EQ(info.entries[19], 119u);

    char text[10];
    auto typed = [](uint32_t length) {
        auto a = answerWords({0x120A, length}, 40);
        std::memset(a.data() + 8, '7', length);
        return a;
    };
    tg->answers = {typed(10), typed(9)};
    EXPECT_EQ(R3API_GetNormalKeypadInput(handle, text, sizeof text), 48u);
    EXPECT_EQ(R3API_GetNormalKeypadInput(handle, text, sizeof text), 0u);
    EXPECT_STREQ(text, "777777777");

    InitialiseAltCCID_t ccid{1, 0, {}};
    tg->answers = {answerWords({0x1501, 129}, 136)};
    EXPECT_EQ(R3API_InitialiseAltCCID(handle, &ccid), 1u);

    EchoTest_t echo{};
    echo.length = 3;
    tg->answers = {answerWords({0x2000, 4}, 11)};
    EXPECT_EQ(R3API_EchoTest(handle, &echo), 1u);
}

TEST_F(RecordedTest, ExportInitiatesAnExchangeOnEveryTransport)
{
    attach(false);
    unsigned char buffer[100];
    ExportKeypairExt_t record{1, 2, buffer, sizeof buffer};
    EXPECT_EQ(R3API_ExportKeypairExt(handle, &record), 0u);
    ASSERT_EQ(codes(), (std::vector<uint32_t>{0x3000, 0x1127}));
    EXPECT_EQ(getLE32(tg->sent[0].data() + 4), 0x4127u);
}

TEST_F(RecordedTest, LargeDataTravelsByTheExchangeOnTheDrive)
{
    attach(true);
    std::vector<unsigned char> data(2049, 3);
    unsigned char out[600];

    Sign_t sign{data.data(), 2049, out, sizeof out, 1};
    EXPECT_EQ(R3API_Sign(handle, &sign), 0u);
    EXPECT_EQ(codes(), (std::vector<uint32_t>{0x3000, 0x3001, 0x3001, 0x3001, 0x3001, 0x3001, 0x1123, 0x3002}));
    EXPECT_EQ(getLE32(tg->sent[0].data() + 4), 0x1123u);
    EXPECT_EQ(tg->sent[6].size(), 8u);
    EXPECT_EQ(tg->recvs[6].timeout, 8000u);
    EXPECT_EQ(tg->recvs[6].delay, 400u);
    EXPECT_EQ(tg->recvs[6].length, 4u);
    EXPECT_EQ(sign.signatureLength, 0u);

    tg->sent.clear();
    unsigned char value[100];
    GetAttributeValue_t attribute{{}, value, sizeof value};
    tg->answers = {answerWords({0x3000}, 4), answerWords({0x1122}, 4), answerWords({0x3002, 100}, 508)};
    EXPECT_EQ(R3API_GetAttributeValue(handle, &attribute), 0u);
    EXPECT_EQ(attribute.length, 100u);
    EXPECT_EQ(codes(), (std::vector<uint32_t>{0x3000, 0x1122, 0x3002}));
    EXPECT_EQ(getLE32(tg->sent[0].data() + 4), 0x4122u);

    tg->sent.clear();
    tg->recvs.clear();
    XferApduAltCCID_t apdu{1, 480, data.data(), sizeof out, out, 0};
    EXPECT_EQ(R3API_XferApduAltCCID(handle, &apdu), 0u);
    EXPECT_EQ(codes(), (std::vector<uint32_t>{0x1504}));
    EXPECT_EQ(tg->sent[0].size(), 496u);
    EXPECT_EQ(getLE32(tg->sent[0].data() + 12), 480u);
    EXPECT_EQ(tg->recvs[0].length, 492u);
    EXPECT_EQ(tg->recvs[0].timeout, 8000u);
    tg->sent.clear();
    apdu.commandLength = 481;
    apdu.responseLength = sizeof out;
    EXPECT_EQ(R3API_XferApduAltCCID(handle, &apdu), 0u);
    EXPECT_EQ(codes(), (std::vector<uint32_t>{0x3000, 0x3001, 0x1504}));
    EXPECT_EQ(getLE32(tg->sent[2].data() + 8), 1u);  // pushed
    EXPECT_EQ(getLE32(tg->sent[2].data() + 12), 0u); // no inline length

    tg->sent.clear();
    CreateObject_t empty{{}, data.data(), 0};
    EXPECT_EQ(R3API_CreateObject(handle, &empty), 1u);
    EXPECT_EQ(codes(), (std::vector<uint32_t>{0x3000}));
}

TEST(GetInfo, NeedsNoHandle)
{
    GetInfo_t info;
    std::memset(&info, 0x5A, sizeof info);
    ASSERT_EQ(R3API_GetInfo(&info), 0u);
    EXPECT_EQ(std::string(info.manufacturer, 6), "Orlaxe");
    EXPECT_EQ(std::string(info.manufacturer + 6, 25), std::string(25, '\0'));
    EXPECT_EQ(info.manufacturer[31], ' ');
    EXPECT_EQ(std::strlen(info.description), 20u);
    EXPECT_EQ(info.number16, 1);
    EXPECT_EQ(info.number32, 22u);
}
