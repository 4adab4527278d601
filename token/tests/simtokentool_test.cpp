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
                QStringLiteral("--pin"), QStringLiteral("2468"), QStringLiteral("--keypad"), QStringLiteral("2468")});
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
    }
    tool.terminate();
    EXPECT_TRUE(tool.waitForFinished(5000));
    EXPECT_EQ(tool.exitCode(), 0);
}
