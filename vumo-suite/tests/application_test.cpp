// The application as the user starts it: the Vumo executable as a process on
// this test's Xvfb with trayer as the tray host, inside a private session bus
// with its own keyring and the notification test server, the helper on a
// socket of its own, the local service as a process, an update feed on
// loopback and temporary HOME and XDG folders.
#include "appdelegate.h"
#include "helpersandbox.h"
#include "singleinstance.h"

#include <VumoUILib/buildconstants.h>
#include <VumoUILib/webservice/localservice.h>
#include <keychain/keychain.h>
#include <notificationserver/notificationserverprocess.h>
#include <testsupport/serviceprocess.h>
#include <xsession/xsession.h>

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QGuiApplication>
#include <QPixmap>
#include <QProcess>
#include <QRegularExpression>
#include <QScreen>
#include <QSettings>
#include <QSignalSpy>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTest>

#include <iostream>
#include <memory>

namespace {

constexpr int startMs = 120000;
constexpr int waitMs = 30000;
const QString adswissUrl = QStringLiteral("vumo://ui/adswiss/authCode?code=a&state=b");

TEST(InstallPrefix, IsAPlainCaseSensitiveTextPrefix)
{
    const struct
    {
        const char *directory;
        bool installed;
    } cases[] = {
        {"/opt/vumo/bin", true},
        {"/opt/vumo", true},
        {"/opt/vumoOld/bin", true},
        {"/opt/Vumo/bin", false},
        {"/home/user/Downloads/vumo/bin", false},
        {"/opt", false},
    };
    for (const auto &entry : cases)
        EXPECT_EQ(isInstalledIn(QString::fromLatin1(entry.directory), QStringLiteral("/opt/vumo")), entry.installed)
            << entry.directory;
}

TEST(SingleInstanceTest, OnlyTheFirstHoldsTheLockAndLaterStartsHandTheirTextOver)
{
    QTemporaryDir directory;
    SingleInstance first(directory.path());
    ASSERT_TRUE(first.tryLock());
    SingleInstance second(directory.path());
    EXPECT_FALSE(second.tryLock());
    ASSERT_TRUE(first.listen());
    // Only the owner may reach the socket.
    EXPECT_EQ(QFile::permissions(first.socketPath()) & (QFileDevice::ReadOther | QFileDevice::WriteOther
                                                        | QFileDevice::ReadGroup | QFileDevice::WriteGroup),
              QFileDevice::Permissions());

    QSignalSpy received(&first, &SingleInstance::received);
    ASSERT_TRUE(SingleInstance::handOver(directory.path(), adswissUrl));
    ASSERT_TRUE(received.wait(waitMs));
    EXPECT_EQ(received.takeFirst().value(0).toString(), adswissUrl);

    // Oversized text is dropped, and the next hand-over still arrives.
    SingleInstance::handOver(directory.path(), QString(SingleInstance::maximumTextSize + 1, QLatin1Char('x')));
    ASSERT_TRUE(SingleInstance::handOver(directory.path(), QStringLiteral("vumo://ui/next")));
    ASSERT_TRUE(received.wait(waitMs));
    EXPECT_EQ(received.takeFirst().value(0).toString(), QStringLiteral("vumo://ui/next"));
    EXPECT_TRUE(received.isEmpty());
}

TEST(SingleInstanceTest, NoRunningInstanceTakesNothing)
{
    QTemporaryDir directory;
    EXPECT_FALSE(SingleInstance::handOver(directory.path(), adswissUrl, 200));
}

// The update feed: counts the connections it receives.
class FeedPeer : public QTcpServer
{
public:
    FeedPeer() { listen(QHostAddress::LocalHost); }
    QString url() const { return QStringLiteral("https://127.0.0.1:%1/vumo/updates.rss").arg(serverPort()); }
    int connections = 0;

protected:
    void incomingConnection(qintptr descriptor) override
    {
        ++connections;
        auto *socket = new QTcpSocket(this);
        socket->setSocketDescriptor(descriptor);
        socket->close();
    }
};

class VumoProcessTest : public HelperSandbox
{
protected:
    void SetUp() override
    {
        HelperSandbox::SetUp();
        ASSERT_FALSE(qEnvironmentVariableIsEmpty("DBUS_SESSION_BUS_ADDRESS"));
        stateHome = env->path(QStringLiteral("home/.local/state"));
        runtimeDir = env->path(QStringLiteral("runtime"));
        QDir().mkpath(runtimeDir);
        QFile::setPermissions(runtimeDir, QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
        env->setEnv("XDG_STATE_HOME", stateHome.toLocal8Bit());
        env->setEnv("XDG_RUNTIME_DIR", runtimeDir.toLocal8Bit());
        env->setEnv("VUMO_ALLOW_UNINSTALLED", "1");
        env->setEnv("QT_QUICK_BACKEND", "software");
        env->setEnv("ASAN_OPTIONS", "detect_leaks=0:abort_on_error=1");
        // The privileged installation only leaves a record.
        privilegedRecord = env->path(QStringLiteral("privileged-calls"));
        env->setEnv("VUMO_PRIVILEGED_COMMAND",
                    writeScript(QStringLiteral("bin/privileged"),
                                "printf '%s\\n' \"$*\" >> '" + privilegedRecord.toUtf8() + "'\n")
                        .toLocal8Bit());

        // The application's resources, with the update feed on loopback.
        QDirIterator resources(QStringLiteral(BUILD_APPLICATION_ROOT "/share/vumo"), QDir::Files);
        while (resources.hasNext()) {
            resources.next();
            QFile::copy(resources.filePath(), applicationRootPath + QStringLiteral("/share/vumo/") + resources.fileName());
        }
        QFile::remove(applicationRootPath + QStringLiteral("/share/vumo/VumoUI-install.ini"));
        env->writeFile(QStringLiteral("application/share/vumo/VumoUI-install.ini"),
                       "[updates]\nfeedUrl=" + feed.url().toUtf8() + "\ncheckInterval=0\n");
        startHelper();
    }

    void TearDown() override
    {
        for (auto &process : processes) {
            if (process->state() != QProcess::NotRunning) {
                process->kill();
                process->waitForFinished(waitMs);
            }
        }
        if (HasFailure())
            std::cerr << "Vumo.log:\n" << log().toStdString() << std::endl;
        HelperSandbox::TearDown();
    }

    // The local service with both plug-ins, and the library pointed at it.
    void startService()
    {
        service = std::make_unique<testsupport::ServiceProcess>(testsupport::ServiceProcess::DevicePlugin
                                                                | testsupport::ServiceProcess::ContextPlugin);
        QString why;
        ASSERT_TRUE(service->start(&why)) << qPrintable(why);
        QSettings settings(VumoUILib::buildconstants::organizationDomain(), QStringLiteral("VumoUI"));
        settings.setValue(webservice::localServiceProtocolKey(), QStringLiteral("http"));
        settings.setValue(webservice::localServiceHostKey(), QStringLiteral("127.0.0.1"));
        settings.setValue(webservice::localServicePortKey(), QString::number(service->port()));
    }

    // The desktop's notification server: without one the library asks the
    // user for notification permission in a modal box during start-up.
    void startNotificationServer()
    {
        notifications = std::make_unique<notificationserver::NotificationServerProcess>(
            qEnvironmentVariable("DBUS_SESSION_BUS_ADDRESS"), QStringList{QStringLiteral("body"), QStringLiteral("actions")});
        ASSERT_TRUE(notifications->start()) << qPrintable(notifications->error());
    }

    // The settings that the application opens with its default constructor.
    static QString userSettingsFile()
    {
        return QSettings(VumoUILib::buildconstants::organizationDomain(), QStringLiteral("VumoUI")).fileName();
    }

    QProcess *startVumo(const QStringList &arguments, const QString &program = QStringLiteral(VUMO_EXECUTABLE))
    {
        auto process = std::make_unique<QProcess>();
        process->setProgram(program);
        process->setArguments(arguments);
        process->start();
        EXPECT_TRUE(process->waitForStarted()) << qPrintable(process->errorString());
        processes.push_back(std::move(process));
        return processes.back().get();
    }

    static bool finishes(QProcess *process, int timeoutMs = waitMs)
    {
        return QTest::qWaitFor([process] { return process->state() == QProcess::NotRunning; }, timeoutMs);
    }

    QString log() const
    {
        QFile file(stateHome + QStringLiteral("/Vumo/Vumo.log"));
        return file.open(QIODevice::ReadOnly) ? QString::fromUtf8(file.readAll()) : QString();
    }

    bool waitForLog(const QString &text, int times = 1, int timeoutMs = startMs) const
    {
        return QTest::qWaitFor([&] { return log().count(text) >= times; }, timeoutMs);
    }

    // The lines of a text, each in the log after the one before.
    ::testing::AssertionResult logHasInOrder(const QStringList &texts) const
    {
        const QString text = log();
        int position = 0;
        for (const QString &expected : texts) {
            const int found = text.indexOf(expected, position);
            if (found < 0)
                return ::testing::AssertionFailure() << "not found in order: " << expected.toStdString();
            position = found + expected.size();
        }
        return ::testing::AssertionSuccess();
    }

    static void saveScreenshot(const QString &name, const QRect &area = QRect())
    {
        QDir().mkpath(QStringLiteral(VUMO_SCREENSHOT_DIR));
        const QRect rect = area.isValid() ? area : QGuiApplication::primaryScreen()->geometry();
        const QPixmap shot =
            QGuiApplication::primaryScreen()->grabWindow(0, rect.x(), rect.y(), rect.width(), rect.height());
        EXPECT_TRUE(shot.save(QStringLiteral(VUMO_SCREENSHOT_DIR "/") + name)) << qPrintable(name);
    }

    // The first visible window whose name matches, 0 while there is none.
    static QString visibleWindow(const QString &name)
    {
        bool ok = false;
        const QString output = xsession::xdotool({"search", "--onlyvisible", "--name", name}, &ok);
        return ok ? output.split(QLatin1Char('\n'), Qt::SkipEmptyParts).value(0) : QString();
    }

    FeedPeer feed;
    QString stateHome;
    QString runtimeDir;
    QString privilegedRecord;
    std::unique_ptr<testsupport::ServiceProcess> service;
    std::unique_ptr<notificationserver::NotificationServerProcess> notifications;
    std::vector<std::unique_ptr<QProcess>> processes;
};

TEST_F(VumoProcessTest, HelpAndVersionAreTheCommandLinesOwn)
{
    QProcess *help = startVumo({QStringLiteral("--help")});
    ASSERT_TRUE(finishes(help, startMs));
    const QString helpText = QString::fromLocal8Bit(help->readAllStandardOutput());
    EXPECT_EQ(help->exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(help->exitCode(), 0);
    EXPECT_TRUE(helpText.contains(QStringLiteral("Vumo Suite"))) << qPrintable(helpText);
    EXPECT_TRUE(helpText.contains(QStringLiteral("--language <language>"))) << qPrintable(helpText);

    QProcess *version = startVumo({QStringLiteral("--version")});
    ASSERT_TRUE(finishes(version, startMs));
    EXPECT_EQ(version->exitCode(), 0);
    EXPECT_TRUE(QString::fromLocal8Bit(version->readAllStandardOutput()).contains(QStringLiteral(VUMO_VERSION)));
}

TEST_F(VumoProcessTest, StartsIntoTheTrayChecksForUpdatesAndQuitsFromItsMenu)
{
    startService();
    startNotificationServer();
    xsession::TrayHost tray;
    ASSERT_TRUE(tray.isRunning()) << qPrintable(tray.error());

    // A cloud account's token in the user's keyring, under the library's key.
    const QString cloudTokenKey = QStringLiteral("ch.orlaxe.vumo.cloud.account");
    ASSERT_TRUE(keychain::Keychain::addSecret(cloudTokenKey, QString(), "{}").ok());

    QProcess *vumo = startVumo({});
    ASSERT_TRUE(waitForLog(QStringLiteral("Fetching notification settings: "))) << qPrintable(log());

    // Every line in the format: thread, time, level, category, message (a
    // message of several lines continues on lines of its own).
    const QRegularExpression format(
        QStringLiteral(R"(^\[\d+ *\]\[\d{4}-\d\d-\d\dT\d\d:\d\d:\d\d\.\d{3}\]\[(Debug|Info|Warning|Critical) *\]\[[^\]]*\] )"));
    const QStringList lines = log().split(QLatin1Char('\n'), Qt::SkipEmptyParts);
    ASSERT_FALSE(lines.isEmpty());
    for (const QString &line : lines) {
        if (line.startsWith(QLatin1Char('['))) {
            EXPECT_TRUE(format.match(line).hasMatch()) << qPrintable(line);
        }
    }
    EXPECT_TRUE(format.match(lines.first()).hasMatch()) << qPrintable(lines.first());

    EXPECT_TRUE(logHasInOrder({
        QStringLiteral("[Info   ][ch.orlaxe.vumo.main] Application started normally"),
        QStringLiteral("application name:  \"VumoUI\""),
        QStringLiteral("organization domain:  \"") + VumoUILib::buildconstants::organizationDomain(),
        QStringLiteral("application version:  \"" VUMO_VERSION "\""),
        QStringLiteral("library executables path:"),
        QStringLiteral("Check autostart launch agent"),
        QStringLiteral("Current localization: "),
        QStringLiteral("Localization language preference order: "),
        QStringLiteral("Localization language:"),
        QStringLiteral("Looking for translations in dir: "),
        QStringLiteral("Unable to load localization. Standard is en_US."),
        QStringLiteral("[ch.orlaxe.vumo.main.check.serviceDaemon]"),
        QStringLiteral("[ch.orlaxe.vumo.main] Initiating secret storage"),
        QStringLiteral("[ch.orlaxe.vumo.main] Initiating UIApplication"),
        QStringLiteral("[ch.orlaxe.vumo.main] Initiating notificationService"),
        QStringLiteral("[ch.orlaxe.vumo.main] Fetching notification settings: "),
    }));
    // The repairs ran against the helper and the log-in entry is in place.
    EXPECT_FALSE(serviceManagerCalls().isEmpty());
    EXPECT_TRUE(QFile::exists(env->path(QStringLiteral("home/.config/autostart/ch.orlaxe.vumo.launchatlogin.desktop"))));
    EXPECT_TRUE(QFile::exists(userSettingsFile()));
    // The library's start fetched the token from the keyring.
    EXPECT_TRUE(logHasInOrder({QStringLiteral("[ch.orlaxe.vumo.main] Initiating UIApplication"),
                               QStringLiteral("Successfully retrieved key \"") + cloudTokenKey}));
    // The notification service asked the desktop what it can show.
    EXPECT_TRUE(notifications->waitForCalls(QStringLiteral("GetCapabilities")));
    // The log is the user's own.
    EXPECT_EQ(fileMode(stateHome + QStringLiteral("/Vumo")), 0700u);
    EXPECT_EQ(fileMode(stateHome + QStringLiteral("/Vumo/Vumo.log")), 0600u);

    // The icon sits in the tray, the application's only window on the screen;
    // a right click opens the native menu.
    const auto visibleWindows = [&] {
        bool ok = false;
        const QString ids =
            xsession::xdotool({"search", "--onlyvisible", "--pid", QString::number(vumo->processId())}, &ok);
        return ok ? ids.split(QLatin1Char('\n'), Qt::SkipEmptyParts) : QStringList();
    };
    QString icon;
    ASSERT_TRUE(QTest::qWaitFor([&] { return !(icon = visibleWindows().value(0)).isEmpty(); }, startMs));
    // A click the application takes before it saw the pointer arrive is
    // clicked again. The pointer then leaves the menu, so that no entry is
    // active before the keys.
    const auto openMenu = [&] {
        const int before = visibleWindows().size();
        xsession::xdotool({"mousemove", "--window", icon, "8", "8"});
        for (int attempt = 0; attempt < 5; ++attempt) {
            xsession::xdotool({"click", "3"});
            if (QTest::qWaitFor([&] { return visibleWindows().size() > before; }, 3000)) {
                xsession::xdotool({"mousemove", "5", "500"});
                return true;
            }
        }
        return false;
    };
    ASSERT_TRUE(openMenu());
    saveScreenshot(QStringLiteral("application-tray-menu.png"));

    // "Check for updates" by keyboard: third from the end.
    xsession::xdotool({"key", "Up", "Up", "Up", "Return"});
    ASSERT_TRUE(QTest::qWaitFor([&] { return feed.connections > 0; }, waitMs)) << qPrintable(log());
    ASSERT_TRUE(waitForLog(QStringLiteral("The update check failed:")));
    EXPECT_EQ(feed.connections, 1);
    // The user is told in a box; Return closes it.
    QString updateBox;
    ASSERT_TRUE(QTest::qWaitFor(
        [&] { return !(updateBox = visibleWindow(QStringLiteral("^Vumo Update$"))).isEmpty(); }, waitMs));
    xsession::xdotool({"windowfocus", "--sync", updateBox, "key", "Return"});
    ASSERT_TRUE(QTest::qWaitFor([&] { return visibleWindow(QStringLiteral("^Vumo Update$")).isEmpty(); }, waitMs));

    // "Quit", the last entry, by keyboard.
    ASSERT_TRUE(openMenu());
    xsession::xdotool({"key", "Up", "Return"});
    ASSERT_TRUE(finishes(vumo)) << qPrintable(log());
    EXPECT_EQ(vumo->exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(vumo->exitCode(), 0);
    EXPECT_TRUE(logHasInOrder({QStringLiteral("Received request to quit.."),
                               QStringLiteral("[Info   ][ch.orlaxe.vumo.main] Application terminated natively by NSApplication")}));
}

TEST_F(VumoProcessTest, OutsideThePrefixOnlyTheBoxAppearsAndNothingIsRepaired)
{
    env->unsetEnv("VUMO_ALLOW_UNINSTALLED");
    QProcess *vumo = startVumo({});
    ASSERT_TRUE(waitForLog(QStringLiteral("Application is not installed. Path:")));
    QString box;
    ASSERT_TRUE(QTest::qWaitFor([&] { return !(box = visibleWindow(QStringLiteral("^Vumo Warning$"))).isEmpty(); },
                                waitMs));
    saveScreenshot(QStringLiteral("application-not-installed.png"));
    xsession::xdotool({"windowfocus", "--sync", box, "key", "Return"});
    ASSERT_TRUE(finishes(vumo));
    EXPECT_EQ(vumo->exitCode(), 0);

    EXPECT_TRUE(log().contains(QStringLiteral("Application terminated natively by NSApplication")));
    EXPECT_FALSE(log().contains(QStringLiteral("application name: ")));
    EXPECT_FALSE(QFile::exists(userSettingsFile()));
    EXPECT_TRUE(serviceManagerCalls().isEmpty());
    EXPECT_FALSE(QFile::exists(privilegedRecord));
    EXPECT_FALSE(QFile::exists(env->path(QStringLiteral("home/.config/autostart"))));
}

TEST_F(VumoProcessTest, VumoLinksOfLaterStartsReachTheLibraryOthersAreDropped)
{
    startService();
    startNotificationServer();
    // The one-time code stays out of the log; the library gets the link unchanged.
    const QString received = QStringLiteral("Application received event: \"vumo://ui/adswiss/authCode?code=***&state=b\"");
    const QString dispatched = QStringLiteral("Handle \"HANDLE_CUSTOM_URL\"");

    // The first instance gets its own link once it has started.
    QProcess *first = startVumo({adswissUrl});
    ASSERT_TRUE(waitForLog(received)) << qPrintable(log());
    ASSERT_TRUE(waitForLog(dispatched));
    EXPECT_TRUE(logHasInOrder({QStringLiteral("Fetching notification settings: "),
                               QStringLiteral("[Info   ][ch.orlaxe.vumo.main] Application received event\n"), received,
                               dispatched}));

    QProcess *second = startVumo({adswissUrl});
    ASSERT_TRUE(finishes(second));
    EXPECT_EQ(second->exitCode(), 0);
    ASSERT_TRUE(waitForLog(received, 2));
    ASSERT_TRUE(waitForLog(dispatched, 2));

    EXPECT_FALSE(log().contains(adswissUrl));

    QProcess *other = startVumo({QStringLiteral("http://www.orlaxe.test/x")});
    ASSERT_TRUE(finishes(other));
    EXPECT_EQ(other->exitCode(), 0);
    ASSERT_TRUE(waitForLog(QStringLiteral("Application received event: \"http://www.orlaxe.test/x\"")));
    ASSERT_TRUE(waitForLog(QStringLiteral("Not a link of the scheme")));

    QProcess *plain = startVumo({});
    ASSERT_TRUE(finishes(plain));
    EXPECT_EQ(plain->exitCode(), 0);
    EXPECT_EQ(log().count(dispatched), 2);
    EXPECT_EQ(log().count(QStringLiteral("Application started normally")), 1);
    EXPECT_EQ(first->state(), QProcess::Running);
}

TEST_F(VumoProcessTest, LanguageOptionLoadsItsCatalogueBesideTheExecutable)
{
    // A copy of the executable with a catalogue beside it.
    const QString bin = env->path(QStringLiteral("prefix/bin"));
    QDir().mkpath(bin + QStringLiteral("/translations"));
    const QString program = bin + QStringLiteral("/Vumo");
    ASSERT_TRUE(QFile::copy(QStringLiteral(VUMO_EXECUTABLE), program));
    QFile::setPermissions(program, QFile::permissions(QStringLiteral(VUMO_EXECUTABLE)));
    const QString source = env->writeFile(
        QStringLiteral("trans_de.ts"),
        "<?xml version=\"1.0\" encoding=\"utf-8\"?>\n<!DOCTYPE TS>\n<TS version=\"2.1\" language=\"de\">\n"
        "<context><name>SystemTrayItem</name><message><source>Quit</source>"
        "<translation>Beenden</translation></message></context>\n</TS>\n");
    QProcess lrelease;
    lrelease.start(QStringLiteral("lrelease"),
                   {source, QStringLiteral("-qm"), bin + QStringLiteral("/translations/trans_de.qm")});
    ASSERT_TRUE(lrelease.waitForFinished(waitMs));
    ASSERT_EQ(lrelease.exitCode(), 0) << lrelease.readAll().toStdString();

    startNotificationServer();
    startVumo({QStringLiteral("--language"), QStringLiteral("de")}, program);
    ASSERT_TRUE(waitForLog(QStringLiteral("Fetching notification settings: "))) << qPrintable(log());
    EXPECT_TRUE(logHasInOrder({QStringLiteral("Looking for translations in dir:  \"") + bin + QStringLiteral("/translations\""),
                               QStringLiteral("loadTranslation() language specified: \"de\""),
                               QStringLiteral("Successfully installed translator.")}));
    EXPECT_FALSE(log().contains(QStringLiteral("Unable to load localization.")));
}

} // namespace
