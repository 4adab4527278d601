// The simulated token as a program: its command line, its TCP address and
// the volume directory it serves.
#include "tokentestsupport.h"

#include "r3api/r3apiimpl.h"

#include <QProcess>
#include <QRegularExpression>
#include <QTimer>

using namespace tokentest;

TEST(SimTokenTool, ServesTcpAndTheVolumeAsConfigured)
{
    QTemporaryDir volume;
    ASSERT_TRUE(volume.isValid());
    QProcess tool;
    tool.start(QStringLiteral(SIMTOKEN_BINARY),
               {QStringLiteral("--address"), QStringLiteral("127.0.0.1"), QStringLiteral("--port"), QStringLiteral("0"),
                QStringLiteral("--volume"), volume.path(), QStringLiteral("--serial"), QStringLiteral("00112233445566ff"),
                QStringLiteral("--pin"), QStringLiteral("2468"), QStringLiteral("--keypad"), QStringLiteral("2468"),
                QStringLiteral("--card"), QStringLiteral("2:" VIRTUALCARD_FIXTURES_DIR "/basic-card.json")});
    ASSERT_TRUE(tool.waitForStarted(5000));
    ASSERT_TRUE(tool.waitForReadyRead(10000)) << qPrintable(tool.readAllStandardError());
    const QString banner = QString::fromLatin1(tool.readLine());
    const QRegularExpressionMatch match = QRegularExpression(QStringLiteral("listening on 127\\.0\\.0\\.1:(\\d+)")).match(banner);
    ASSERT_TRUE(match.hasMatch()) << qPrintable(banner);
    TgCommNetwork::setPort(match.captured(1).toUShort());

    {
        vumo::R3ApiImpl api;
        Initialise_t init = networkInit();
        ASSERT_EQ(api.initialise(&init), 0u);
        GetTokenInfo_t info{};
        ASSERT_EQ(api.getTokenInfo(&info), 0u);
        const unsigned char serial[8] = {0x00, 0x11, 0x22, 0x33, 0x44, 0x55, 0x66, 0xFF};
        EXPECT_EQ(std::memcmp(info.serialNumber, serial, 8), 0);
        QTimer::singleShot(15000, &api, [&api] { emit api.keypadInputTerminated(); });
        api.keypadIputAndWait(0, false, true);
        EXPECT_EQ(api.login(), 0u);
    }
    {
        // The same token behind the volume files.
        vumo::R3ApiImpl api;
        Initialise_t init{};
        std::strncpy(init.path, volume.path().toLocal8Bit().constData(), sizeof init.path - 1);
        init.mode = R3API_MODE_PATH;
        init.interfaceType = R3API_IF_DRIVE;
        ASSERT_EQ(api.initialise(&init), 0u);
        GetTokenInfo_t info{};
        ASSERT_EQ(api.getTokenInfo(&info), 0u);
        EXPECT_EQ(info.token0IsLoggedIn, 1u);

        // The card in reader 2, through the volume's pushed and pulled exchanges.
        GetStatusAltCCID_t status{};
        ASSERT_EQ(api.getStatusAltCCID(&status), 0u);
        EXPECT_EQ(status.statusSlot1, 0x4u);
        EXPECT_EQ(status.statusSlot2, 0x6u);
        InitialiseAltCCID_t power{};
        power.slot = 2;
        ASSERT_EQ(api.initialiseAltCCID(&power), 0u);
        EXPECT_GT(power.atrLength, 0u);
        const unsigned char selectMf[] = {0x00, 0xA4, 0x00, 0x0C, 0x02, 0x3F, 0x00};
        for (size_t length : {sizeof selectMf, size_t(600)}) {
            std::vector<unsigned char> command(selectMf, selectMf + sizeof selectMf);
            command.resize(length, 0); // a long command goes in pieces
            unsigned char answer[300];
            XferApduAltCCID_t xfer{};
            xfer.slot = 2;
            xfer.command = command.data();
            xfer.commandLength = uint32_t(command.size());
            xfer.response = answer;
            xfer.responseLength = sizeof answer;
            ASSERT_EQ(api.xferApduAltCCID(&xfer), 0u) << length;
            ASSERT_EQ(xfer.responseLength, 2u) << length;
            EXPECT_EQ(answer[0], length == sizeof selectMf ? 0x90 : 0x67) << length;
        }
    }
    tool.terminate();
    EXPECT_TRUE(tool.waitForFinished(5000));
    EXPECT_EQ(tool.exitCode(), 0);
}
