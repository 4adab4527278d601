// The application as the user starts it (vumoprocesstest.h): its command
// line, its start into the tray and its menu, the installation check, links
// handed over by later starts and its translations.
#include "appdelegate.h"
#include "singleinstance.h"
#include "vumoprocesstest.h"

#include <keychain/keychain.h>

#include <QRegularExpression>
#include <QSignalSpy>

namespace {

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

// Help and version answer without a window system and beside a running
// instance; Qt's own options may stand beside them.
TEST_F(VumoProcessTest, HelpAndVersionAreTheCommandLinesOwn)
{
    const auto expectAnswers = [&](const char *when) {
        SCOPED_TRACE(when);
        QProcess *help = startVumo({QStringLiteral("--help")});
        ASSERT_TRUE(finishes(help, startMs));
        const QString helpText = QString::fromLocal8Bit(help->readAllStandardOutput());
        EXPECT_EQ(help->exitStatus(), QProcess::NormalExit);
        EXPECT_EQ(help->exitCode(), 0) << help->readAllStandardError().toStdString();
        EXPECT_TRUE(helpText.contains(QStringLiteral("Vumo Suite"))) << qPrintable(helpText);
        EXPECT_TRUE(helpText.contains(QStringLiteral("--language <language>"))) << qPrintable(helpText);

        QProcess *version = startVumo({QStringLiteral("-platform"), QStringLiteral("xcb"), QStringLiteral("-reverse"),
                                       QStringLiteral("--version")});
        ASSERT_TRUE(finishes(version, startMs));
        EXPECT_EQ(version->exitStatus(), QProcess::NormalExit);
        EXPECT_EQ(version->exitCode(), 0) << version->readAllStandardError().toStdString();
        EXPECT_EQ(QString::fromLocal8Bit(version->readAllStandardOutput()), QStringLiteral("VumoUI " VUMO_VERSION "\n"));
    };

    const QByteArray display = qgetenv("DISPLAY");
    env->unsetEnv("DISPLAY");
    env->unsetEnv("WAYLAND_DISPLAY");
    expectAnswers("without a display");
    env->setEnv("DISPLAY", display);

    startNotificationServer();
    QProcess *running = startVumo({});
    ASSERT_TRUE(waitForLog(QStringLiteral("Fetching notification settings: "))) << qPrintable(log());
    expectAnswers("beside a running instance");
    EXPECT_EQ(running->state(), QProcess::Running);
    EXPECT_EQ(log().count(QStringLiteral("Application started normally")), 1);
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
    // Why a card opens no search bar here, said once.
    EXPECT_EQ(log().count(QStringLiteral("[Info   ][ch.orlaxe.vumo.vumoui.application] The search bar stays closed on "
                                         "a card and on the hot key: both are switched on only while the local "
                                         "service reports the practice software MediWinCB")),
              1);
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
    QString icon;
    ASSERT_TRUE(QTest::qWaitFor([&] { return !(icon = trayIcon(vumo)).isEmpty(); }, startMs));
    const auto openMenu = [&] { return openTrayMenu(vumo, icon); };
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

// Asking the user to allow notifications would not help when no server
// answers or when the user switched them off in Vumo: no box at start. A link
// given at start is handled once the loop runs, after any box of the start
// would have closed, so its log line marks the end of the start.
class NotificationPermissionTest : public VumoProcessTest
{
protected:
    void expectNoBoxAtStart()
    {
        QProcess *vumo = startVumo({QStringLiteral("vumo://ui/none")});
        ASSERT_TRUE(waitForLog(QStringLiteral("Application received event:"))) << qPrintable(log());
        EXPECT_TRUE(logHasInOrder({QStringLiteral("Fetching notification settings: "),
                                   QStringLiteral("Settings received: "),
                                   QStringLiteral("Application received event:")}));
        EXPECT_FALSE(log().contains(QStringLiteral("Showing permission prompt")));
        // No tray host runs: a mapped window could only be a box.
        EXPECT_EQ(visibleWindows(vumo), QStringList());
        EXPECT_EQ(vumo->state(), QProcess::Running);
    }
};

TEST_F(NotificationPermissionTest, NoServerAnsweringIsAWarningNotABox)
{
    expectNoBoxAtStart();
    EXPECT_EQ(log().count(QStringLiteral(
                  "[Warning][ch.orlaxe.vumo.suite-macos.nsnotificationservice] System preferences could not be fetched.")),
              1);
}

TEST_F(NotificationPermissionTest, SwitchedOffInVumoIsNoReasonForABox)
{
    startNotificationServer();
    QSettings(VumoUILib::buildconstants::organizationDomain(), QStringLiteral("VumoUI"))
        .setValue(QStringLiteral("notificationsEnabled"), false);
    expectNoBoxAtStart();
    EXPECT_TRUE(notifications->waitForCalls(QStringLiteral("GetCapabilities")));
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
