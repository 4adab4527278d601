// Telegram transports: answer-frame assembly, the USB frames below libusb,
// the volume's command and response files, and TCP against the simulated
// token.
#include "tokentestsupport.h"

#include <QFile>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

using namespace tokentest;

namespace {

std::vector<uint8_t> frameOf(const std::vector<uint8_t> &answer)
{
    const uint16_t m = uint16_t(answer.size());
    std::vector<uint8_t> frame(4 + answer.size());
    frame[0] = uint8_t(m);
    frame[1] = uint8_t(m >> 8);
    frame[2] = uint8_t(~m);
    frame[3] = uint8_t(uint16_t(~m) >> 8);
    std::copy(answer.begin(), answer.end(), frame.begin() + 4);
    return frame;
}

QByteArray readFile(const QString &path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

uint32_t le32(const QByteArray &bytes, int offset)
{
    return getLE32(reinterpret_cast<const unsigned char *>(bytes.constData()) + offset);
}

} // namespace

TEST(FrameReceiver, ReassemblesAnAnswerSplitAnywhere)
{
    const std::vector<uint8_t> answer{0x32, 0x11, 0, 0, 1, 2, 3, 4, 5, 6, 7, 8};
    const std::vector<uint8_t> frame = frameOf(answer);
    // Piece sizes that cut inside the header, at its end and inside the body.
    const std::vector<std::vector<size_t>> splits{{1, 15}, {3, 13}, {4, 12}, {5, 11}, {2, 2, 2, 10}, {16}};
    for (const auto &pieces : splits) {
        TgFrameReceiver rx;
        rx.reset();
        size_t offset = 0;
        unsigned int state = TgFrameReceiver::NeedMore;
        for (size_t i = 0; i < pieces.size(); ++i) {
            state = rx.feed(frame.data() + offset, unsigned(pieces[i]));
            offset += pieces[i];
            if (i + 1 < pieces.size()) {
                EXPECT_EQ(state, unsigned(TgFrameReceiver::NeedMore)) << "piece " << i;
            }
        }
        ASSERT_EQ(state, unsigned(TgFrameReceiver::Complete));
        std::vector<uint8_t> out(answer.size());
        EXPECT_EQ(rx.finish(out.data(), unsigned(out.size())), 0u);
        EXPECT_EQ(out, answer);
    }
}

TEST(FrameReceiver, RefusesALengthAbove3072OrAWrongComplement)
{
    struct Case {
        const char *name;
        uint16_t length;
        uint16_t complement;
        unsigned int expected;
    };
    const Case cases[] = {
        {"largest", 3072, uint16_t(~3072), TgFrameReceiver::NeedMore},
        {"too long", 3073, uint16_t(~3073), TgFrameReceiver::BadHeader},
        {"wrong complement", 8, uint16_t(~8 ^ 0x0100), TgFrameReceiver::BadHeader},
        {"complement not inverted", 8, 8, TgFrameReceiver::BadHeader},
    };
    for (const Case &c : cases) {
        TgFrameReceiver rx;
        rx.reset();
        const uint8_t header[4] = {uint8_t(c.length), uint8_t(c.length >> 8), uint8_t(c.complement),
                                   uint8_t(c.complement >> 8)};
        EXPECT_EQ(rx.feed(header, 4), c.expected) << c.name;
    }
}

TEST(FrameReceiver, DeviceErrorAnswerGivesItsCodeAndLeavesTheBufferAlone)
{
    TgFrameReceiver rx;
    rx.reset();
    const auto frame = frameOf(answerWords({0xF000, 40}));
    ASSERT_EQ(rx.feed(frame.data(), unsigned(frame.size())), unsigned(TgFrameReceiver::Complete));
    std::vector<uint8_t> buffer(8, 0xEE);
    EXPECT_EQ(rx.finish(buffer.data(), 8), 40u);
    EXPECT_EQ(buffer, std::vector<uint8_t>(8, 0xEE));
}

TEST(FrameReceiver, CutsALongAnswerToTheBufferAndDropsTrailingBytes)
{
    TgFrameReceiver rx;
    rx.reset();
    auto frame = frameOf({1, 2, 3, 4, 5, 6});
    frame.push_back(0x99); // beyond the answer
    ASSERT_EQ(rx.feed(frame.data(), unsigned(frame.size())), unsigned(TgFrameReceiver::Complete));
    std::vector<uint8_t> buffer(4, 0);
    EXPECT_EQ(rx.finish(buffer.data(), 4), 0u);
    EXPECT_EQ(buffer, (std::vector<uint8_t>{1, 2, 3, 4}));
}

// --- USB -------------------------------------------------------------------

class UsbTransportTest : public ::testing::Test
{
protected:
    void *openDevice(FakeUsbDevice &device)
    {
        void *handle = nullptr;
        EXPECT_EQ(bus.open(&device, &handle), 0);
        return handle;
    }
    FakeUsbBus bus;
};

TEST_F(UsbTransportTest, SetUpClaimsResetsAndDrainsThenTransportOwnsTheHandle)
{
    FakeUsbDevice &device = bus.add();
    {
        TgCommLibUsb usb;
        EXPECT_EQ(usb.initTgComm(nullptr, openDevice(device)), 0u);
        EXPECT_EQ(device.claims, 1);
        ASSERT_EQ(device.inTimeouts.size(), 1u);
        EXPECT_EQ(device.inTimeouts[0], 20u); // the stale-data drain
        EXPECT_FALSE(usb.pushPullTransferNecessary());
    }
    EXPECT_EQ(device.releases, 1);
    EXPECT_EQ(bus.openHandles(), 0);
}

TEST_F(UsbTransportTest, SetUpFailures)
{
    struct Case {
        const char *name;
        FakeUsbDevice device;
        unsigned int expected;
    };
    FakeUsbDevice claimed;
    claimed.claimRefused = true;
    FakeUsbDevice noOut;
    noOut.endpoints = {{0x81, 2, 64}, {0x02, 3, 64}}; // the OUT endpoint is an interrupt endpoint
    FakeUsbDevice noIn;
    noIn.endpoints = {{0x02, 2, 64}};
    FakeUsbDevice resetFails;
    resetFails.controlFails = true;
    const Case cases[] = {
        {"interface held elsewhere", claimed, 30},
        {"no bulk OUT", noOut, 1},
        {"no bulk IN", noIn, 1},
        {"protocol reset refused", resetFails, 1},
    };
    for (const Case &c : cases) {
        FakeUsbDevice &device = bus.add(c.device);
        void *handle = openDevice(device);
        {
            TgCommLibUsb usb;
            EXPECT_EQ(usb.initTgComm(nullptr, handle), c.expected) << c.name;
        }
        // A refused claim leaves the handle with the caller.
        if (c.expected == 30)
            bus.close(handle);
        EXPECT_EQ(bus.openHandles(), 0) << c.name;
    }
}

TEST_F(UsbTransportTest, RequestFrameAndZeroLengthPacketOnAPacketBoundary)
{
    struct Case {
        unsigned int telegram;
        std::vector<int> transfers;
    };
    const Case cases[] = {
        {60, {64, 0}}, // 64 bytes sent: a zero-length packet follows
        {61, {65}},
        {124, {128, 0}},
        {3072, {3076}},
    };
    for (const Case &c : cases) {
        FakeUsbDevice &device = bus.add();
        TgCommLibUsb usb;
        ASSERT_EQ(usb.initTgComm(nullptr, openDevice(device)), 0u);
        std::vector<unsigned char> telegram(c.telegram, 0x5A);
        EXPECT_EQ(usb.send(telegram.data(), c.telegram), 0u);
        EXPECT_EQ(device.outTransfers, c.transfers) << c.telegram;
        // The frame itself: length, its complement, the telegram.
        ASSERT_EQ(device.lastOut.size(), c.telegram + 4);
        EXPECT_EQ(device.lastOut[0] | device.lastOut[1] << 8, int(c.telegram));
        EXPECT_EQ(uint16_t(device.lastOut[2] | device.lastOut[3] << 8), uint16_t(~c.telegram));
        EXPECT_EQ(std::vector<unsigned char>(device.lastOut.begin() + 4, device.lastOut.end()), telegram);
    }
}

TEST_F(UsbTransportTest, TooLongTelegramIsRefusedWithoutATransfer)
{
    FakeUsbDevice &device = bus.add();
    TgCommLibUsb usb;
    ASSERT_EQ(usb.initTgComm(nullptr, openDevice(device)), 0u);
    std::vector<unsigned char> telegram(3073, 0);
    EXPECT_EQ(usb.send(telegram.data(), 3073), 1u);
    EXPECT_TRUE(device.outTransfers.empty());
}

TEST_F(UsbTransportTest, AnswerArrivingInSmallPiecesIsAssembledAndSilenceIsAnError)
{
    simtoken::SimToken token;
    FakeUsbDevice &device = bus.add();
    device.inChunk = 3;
    TgCommLibUsb usb;
    ASSERT_EQ(usb.initTgComm(nullptr, openDevice(device)), 0u);

    device.token = &token;
    GetTokenInfo_t info{};
    EXPECT_EQ(internalGetTokenInfo(&usb, &info), 0u);
    EXPECT_STREQ(info.label, "Vumo Test Token");
    EXPECT_EQ(info.serialNumber[0], 0x01);
    EXPECT_EQ(info.serialNumber[7], 0xEF);

    device.token = nullptr; // nobody answers
    const unsigned char telegram[4] = {0x32, 0x11, 0, 0};
    ASSERT_EQ(usb.send(telegram, 4), 0u);
    unsigned char answer[8];
    EXPECT_EQ(usb.recv(answer, 8, 250, 0, 0), 4u);
    EXPECT_EQ(device.inTimeouts.back(), 250u);
}

// --- Volume files ------------------------------------------------------------

class DriveTransportTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE(dir.isValid());
        ASSERT_TRUE(simtoken::VolumeServer::prepareVolume(dir.path().toStdString()));
    }
    void writeResponse(const std::vector<uint8_t> &block)
    {
        QFile file(dir.filePath(QStringLiteral("resp")));
        ASSERT_TRUE(file.open(QIODevice::ReadWrite));
        file.write(reinterpret_cast<const char *>(block.data()), qint64(block.size()));
    }
    std::vector<uint8_t> responseBlock(uint32_t first, uint32_t second, uint32_t marker)
    {
        std::vector<uint8_t> block = answerWords({first, second}, 512);
        const auto m = answerWords({marker});
        std::copy(m.begin(), m.end(), block.begin() + 508);
        return block;
    }
    QTemporaryDir dir;
};

TEST_F(DriveTransportTest, OpeningRefusesMissingDirectoriesAndVolumesWithoutTheFiles)
{
    QTemporaryDir empty;
    const QString file = dir.filePath(QStringLiteral("cmd"));
    struct Case {
        QString path;
        unsigned int expected;
    };
    const Case cases[] = {
        {dir.filePath(QStringLiteral("missing")), 18},
        {file, 18},
        {empty.path(), 17},
        {dir.path(), 0},
    };
    for (const Case &c : cases) {
        TgCommMacOs drive;
        EXPECT_EQ(drive.initTgComm(c.path.toLocal8Bit().constData(), nullptr), c.expected) << qPrintable(c.path);
    }
}

TEST_F(DriveTransportTest, SendClearsTheResponseAndWritesAMarkedCommandBlock)
{
    writeResponse(responseBlock(0x1132, 7, TgCommMacOs::BlockMarker));
    TgCommMacOs drive;
    ASSERT_EQ(drive.initTgComm(dir.path().toLocal8Bit().constData(), nullptr), 0u);
    EXPECT_TRUE(drive.pushPullTransferNecessary());
    const unsigned char telegram[8] = {0x00, 0x30, 0, 0, 0x10, 0x41, 0, 0};
    ASSERT_EQ(drive.send(telegram, 8), 0u);

    EXPECT_EQ(readFile(dir.filePath(QStringLiteral("resp"))), QByteArray(512, '\0'));
    const QByteArray cmd = readFile(dir.filePath(QStringLiteral("cmd")));
    ASSERT_EQ(cmd.size(), 512);
    EXPECT_EQ(cmd.left(8), QByteArray(reinterpret_cast<const char *>(telegram), 8));
    EXPECT_EQ(cmd.mid(8, 500), QByteArray(500, '\0'));
    EXPECT_EQ(le32(cmd, 508), 0xAA550001u);

    std::vector<unsigned char> tooLong(509, 1);
    EXPECT_EQ(drive.send(tooLong.data(), 509), 1u);
}

TEST_F(DriveTransportTest, ResponsePolling)
{
    struct Case {
        const char *name;
        std::vector<uint8_t> block;
        unsigned int timeout;
        unsigned int expected;
    };
    const Case cases[] = {
        {"no answer yet", responseBlock(0, 0, TgCommMacOs::BlockMarker), 50, 5},
        {"marker missing", responseBlock(0x1132, 0, 0), 50, 5},
        {"device error", responseBlock(0xF000, 40, TgCommMacOs::BlockMarker), 50, 40},
        {"answer present", responseBlock(0x1201, 3, TgCommMacOs::BlockMarker), 50, 0},
        {"zero timeout", responseBlock(0x1201, 3, TgCommMacOs::BlockMarker), 0, 5},
    };
    for (const Case &c : cases) {
        writeResponse(c.block);
        TgCommMacOs drive;
        ASSERT_EQ(drive.initTgComm(dir.path().toLocal8Bit().constData(), nullptr), 0u);
        std::vector<unsigned char> buffer(8, 0xEE);
        EXPECT_EQ(drive.recv(buffer.data(), 8, c.timeout, 10, 0), c.expected) << c.name;
        if (c.expected == 0) {
            EXPECT_EQ(getLE32(buffer.data() + 4), 3u);
        } else {
            EXPECT_EQ(buffer, std::vector<unsigned char>(8, 0xEE)) << c.name;
        }
    }
}

TEST_F(DriveTransportTest, ExchangesWithTheSimulatedTokenThroughTheFiles)
{
    simtoken::SimToken token;
    simtoken::VolumeServer server(token, dir.path().toStdString());
    server.start();
    TgCommMacOs drive;
    ASSERT_EQ(drive.initTgComm(dir.path().toLocal8Bit().constData(), nullptr), 0u);
    for (int i = 0; i < 3; ++i) {
        GetTokenInfo_t info{};
        ASSERT_EQ(internalGetTokenInfo(&drive, &info), 0u) << i;
        EXPECT_STREQ(info.manufacturerId, "Orlaxe");
    }
    EXPECT_EQ(token.received().size(), 3u);
}

// --- TCP ---------------------------------------------------------------------

TEST(NetworkTransport, RequestFrameLayout)
{
    const int listener = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ASSERT_EQ(bind(listener, reinterpret_cast<sockaddr *>(&address), sizeof address), 0);
    ASSERT_EQ(listen(listener, 1), 0);
    socklen_t length = sizeof address;
    getsockname(listener, reinterpret_cast<sockaddr *>(&address), &length);
    TgCommNetwork::setPort(ntohs(address.sin_port));

    TgCommNetwork net;
    ASSERT_EQ(net.initTgComm("127.0.0.1", nullptr), 0u);
    const int peer = accept(listener, nullptr, nullptr);
    const unsigned char telegram[5] = {1, 2, 3, 4, 5};
    ASSERT_EQ(net.send(telegram, 5), 0u);
    unsigned char frame[21] = {};
    ASSERT_EQ(::recv(peer, frame, sizeof frame, MSG_WAITALL), 21);
    const unsigned char expected[21] = {17, 0, uint8_t(~17), 0xFF, 0xA0, 0x0F, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 1, 2, 3, 4, 5};
    EXPECT_EQ(std::vector<unsigned char>(frame, frame + 21), std::vector<unsigned char>(expected, expected + 21));
    ::close(peer);
    ::close(listener);
}

class NetworkTransportTest : public SimTokenTest
{
protected:
    unsigned int tokenInfoWith(simtoken::AnswerFault fault, unsigned int timeout = 4000)
    {
        server->setAnswerFault(fault);
        TgCommNetwork net;
        EXPECT_EQ(net.initTgComm("127.0.0.1", nullptr), 0u);
        const unsigned char telegram[4] = {0x32, 0x11, 0, 0};
        EXPECT_EQ(net.send(telegram, 4), 0u);
        unsigned char answer[280] = {};
        const unsigned int rc = net.recv(answer, sizeof answer, timeout, 10, 0);
        if (rc == 0) {
            EXPECT_STREQ(reinterpret_cast<const char *>(answer + 4), "Vumo Test Token");
        }
        return rc;
    }
};

TEST_F(NetworkTransportTest, AnswerFaults)
{
    struct Case {
        const char *name;
        simtoken::AnswerFault fault;
        unsigned int expected;
    };
    const Case cases[] = {
        {"whole", simtoken::AnswerFault::None, 0},
        {"split over reads", simtoken::AnswerFault::Split, 0},
        {"length above 3072", simtoken::AnswerFault::BadLength, 4},
        {"wrong complement", simtoken::AnswerFault::BadComplement, 4},
        {"closed during the answer", simtoken::AnswerFault::CloseMidAnswer, 4},
    };
    for (const Case &c : cases)
        EXPECT_EQ(tokenInfoWith(c.fault), c.expected) << c.name;
}

TEST_F(NetworkTransportTest, AChangedTimeoutIsAppliedBeforeReading)
{
    EXPECT_EQ(tokenInfoWith(simtoken::AnswerFault::Silent, 300), 4u);
}

TEST_F(NetworkTransportTest, NoTokenListeningGivesOne)
{
    const uint16_t port = server->port();
    server->stop();
    TgCommNetwork::setPort(port);
    TgCommNetwork net;
    EXPECT_EQ(net.initTgComm("127.0.0.1", nullptr), 1u);
    const unsigned char telegram[4] = {0x32, 0x11, 0, 0};
    EXPECT_EQ(net.send(telegram, 4), 3u);
}

TEST(SimulatedTokenServer, ListensOnTheLoopbackNetOnly)
{
    simtoken::SimToken token;
    for (const char *address : {"0.0.0.0", "192.168.1.1", "localhost"}) {
        simtoken::TcpServer server(token, address, 0);
        EXPECT_FALSE(server.start()) << address;
    }
    simtoken::TcpServer other(token, "127.0.0.1", 0);
    EXPECT_TRUE(other.start());
}
