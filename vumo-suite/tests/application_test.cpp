// The application as the user starts it (vumoprocesstest.h): its command
// line, its start into the tray and its menu, the installation check, links
// handed over by later starts and its translations.
#include "appdelegate.h"
#include "singleinstance.h"
#include "vumoprocesstest.h"

#include <helpershared.h>
#include <keychain/keychain.h>
#include <orlaxe/system/servicehost.h>
#include <testsupport/reservedport.h>
#include <vumo/version.h>

#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QFileInfo>
#include <QJsonObject>
#include <QLocalSocket>
#include <QRegularExpression>
#include <QSignalSpy>
#include <QTcpServer>
#include <QScopeGuard>
#include <QTemporaryDir>
#include <QUuid>

#include <algorithm>
#include <csignal>
#include <cstdio>

#include <sys/stat.h>
#include <unistd.h>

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

// A Unix socket listener run as another user (nobody) with setpriv: it
// binds the path, prints "ready", then prints every text it receives.
class ForeignListener
{
public:
    explicit ForeignListener(const QString &path)
        : path(path)
    {
        static const char script[] = "import socket, sys, os\n"
                                     "s = socket.socket(socket.AF_UNIX)\n"
                                     "s.bind(sys.argv[1])\n"
                                     "os.chmod(sys.argv[1], 0o777)\n"
                                     "s.listen(8)\n"
                                     "print('ready', flush=True)\n"
                                     "while True:\n"
                                     "    c, _ = s.accept()\n"
                                     "    data = b''\n"
                                     "    while True:\n"
                                     "        chunk = c.recv(4096)\n"
                                     "        if not chunk: break\n"
                                     "        data += chunk\n"
                                     "    if data: print('got ' + data.decode(errors='replace'), flush=True)\n"
                                     "    c.close()\n";
        process.start(QStringLiteral("setpriv"),
                      {QStringLiteral("--reuid=65534"), QStringLiteral("--regid=65534"), QStringLiteral("--clear-groups"),
                       // The system's, which the other user can run.
                       QStringLiteral("/usr/bin/python3"), QStringLiteral("-c"), QString::fromLatin1(script), path});
        process.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        started = process.waitForStarted(waitMs) && process.waitForReadyRead(waitMs)
                  && process.readLine().trimmed() == "ready";
    }
    ~ForeignListener()
    {
        process.kill();
        process.waitForFinished(waitMs);
    }
    // What it received before a last text of ours, which it takes after all
    // earlier connections.
    QString received()
    {
        QLocalSocket socket;
        socket.connectToServer(path);
        if (socket.waitForConnected(waitMs)) {
            socket.write("end");
            socket.flush();
            socket.disconnectFromServer();
            if (socket.state() != QLocalSocket::UnconnectedState)
                socket.waitForDisconnected(waitMs);
        }
        QByteArray output;
        while (!output.contains("got end\n") && process.waitForReadyRead(waitMs))
            output += process.readAllStandardOutput();
        output.replace("got end\n", "");
        // What is left of the "ready" line may come in a later piece.
        return QString::fromUtf8(output).trimmed();
    }

    QString path;
    QProcess process;
    bool started = false;
};

// A folder another user (nobody) may write in, as the attacker's.
QString openFolder(const QTemporaryDir &base, const QString &name)
{
    const QString path = QDir(base.path()).filePath(name);
    QDir().mkpath(path);
    ::chmod(QFile::encodeName(path).constData(), 0777);
    return path;
}

TEST(SingleInstanceTest, LockAndSocketLieOnlyInAPrivateFolderAndTextGoesOnlyToOurOwnUser)
{
    QTemporaryDir base;
    ASSERT_TRUE(base.isValid());
    ::chmod(QFile::encodeName(base.path()).constData(), 0755);
    const QDir root(base.path());

    // Another user waits where Qt's own fall-back ($TMPDIR/runtime-<user>)
    // and the old last resort ($TMPDIR) would put the socket.
    const QString tmp = openFolder(base, QStringLiteral("tmp"));
    const QString foreignRuntime = openFolder(base, QStringLiteral("tmp/runtime-%1").arg(qEnvironmentVariable("USER", QStringLiteral("root"))));
    ::chown(QFile::encodeName(foreignRuntime).constData(), 65534, 65534);
    ForeignListener inTmp(QDir(tmp).filePath(QStringLiteral("ch.orlaxe.vumo.socket")));
    ForeignListener inRuntime(QDir(foreignRuntime).filePath(QStringLiteral("ch.orlaxe.vumo.socket")));
    ASSERT_TRUE(inTmp.started);
    ASSERT_TRUE(inRuntime.started);
    const QByteArray oldTmp = qgetenv("TMPDIR");
    qputenv("TMPDIR", QFile::encodeName(tmp));

    const auto folder = [&](const QString &name, mode_t mode, uid_t owner = ::getuid()) {
        const QString path = root.filePath(name);
        QDir().mkpath(path);
        ::chmod(QFile::encodeName(path).constData(), mode);
        ::chown(QFile::encodeName(path).constData(), owner, owner);
        return path;
    };
    const QString good = folder(QStringLiteral("good"), 0700);
    const QString othersRuntime = folder(QStringLiteral("others"), 0700, 65534);
    const QString wide = folder(QStringLiteral("wide"), 0755);
    const QString userRun = folder(QStringLiteral("run-user"), 0700);
    QDir().mkpath(root.filePath(QStringLiteral("linkto")));
    ::chmod(QFile::encodeName(root.filePath(QStringLiteral("linkto"))).constData(), 0700);
    QFile::link(root.filePath(QStringLiteral("linkto")), root.filePath(QStringLiteral("link")));
    const QString cache = root.filePath(QStringLiteral("cache"));
    const QString cacheOwn = QDir(cache).filePath(QStringLiteral("ch.orlaxe.vumo"));
    const QString missing = root.filePath(QStringLiteral("missing"));

    const struct
    {
        const char *name;
        QString runtime;
        QString userRun;
        QString expected;
    } cases[] = {
        {"unset", QString(), missing, cacheOwn},
        {"another user's", othersRuntime, missing, cacheOwn},
        {"mode 0755", wide, missing, cacheOwn},
        {"relative", QStringLiteral("good"), missing, cacheOwn},
        {"a link", root.filePath(QStringLiteral("link")), missing, cacheOwn},
        {"good", good, missing, good},
        {"unset, /run/user/<uid> good", QString(), userRun, userRun},
        {"mode 0755, /run/user/<uid> another user's", wide, othersRuntime, cacheOwn},
    };
    for (const auto &entry : cases) {
        SCOPED_TRACE(entry.name);
        // An earlier version's folder with wider rights is narrowed.
        if (QFileInfo::exists(cacheOwn))
            ::chmod(QFile::encodeName(cacheOwn).constData(), 0755);
        const QString chosen = SingleInstance::privateDirectory(entry.runtime, entry.userRun, cache);
        ASSERT_EQ(chosen, entry.expected);
        ASSERT_TRUE(SingleInstance::isPrivateDirectory(chosen));

        SingleInstance first(chosen);
        ASSERT_TRUE(first.tryLock());
        ASSERT_TRUE(first.listen());
        EXPECT_TRUE(first.socketPath().startsWith(entry.expected + QLatin1Char('/')));
        QSignalSpy received(&first, &SingleInstance::received);
        ASSERT_TRUE(SingleInstance::handOver(chosen, adswissUrl));
        ASSERT_TRUE(received.wait(waitMs));
        EXPECT_EQ(received.takeFirst().value(0).toString(), adswissUrl);
    }

    // A cache folder another user made in advance is not taken.
    const QString othersCache = folder(QStringLiteral("others-cache/ch.orlaxe.vumo"), 0700, 65534);
    EXPECT_EQ(SingleInstance::privateDirectory(QString(), missing, root.filePath(QStringLiteral("others-cache"))),
              QString());
    EXPECT_FALSE(SingleInstance::isPrivateDirectory(othersCache));
    // A folder that is not private receives no hand-over at all.
    EXPECT_FALSE(SingleInstance::handOver(tmp, adswissUrl, 200));

    // Another user's listener in our own private folder (moved there, as a
    // folder handed down or mounted would be) is refused by its credentials.
    const QString handedDown = folder(QStringLiteral("handed-down"), 0700);
    {
        ForeignListener listener(QDir(tmp).filePath(QStringLiteral("moved.socket")));
        ASSERT_TRUE(listener.started);
        ASSERT_TRUE(QFile::rename(QDir(tmp).filePath(QStringLiteral("moved.socket")),
                                  QDir(handedDown).filePath(QStringLiteral("ch.orlaxe.vumo.socket"))));
        EXPECT_FALSE(SingleInstance::handOver(handedDown, adswissUrl, 2000));
        listener.path = QDir(handedDown).filePath(QStringLiteral("ch.orlaxe.vumo.socket"));
        EXPECT_EQ(listener.received(), QString());
    }

    qputenv("TMPDIR", oldTmp);
    EXPECT_EQ(inTmp.received(), QString());
    EXPECT_EQ(inRuntime.received(), QString());
}

// Every command line of a process of our user that holds the text, but for
// the one excluded (the launcher, which stands for the browser that already
// holds the link).
QStringList commandLinesHolding(const QByteArray &text, qint64 excluded)
{
    QStringList found;
    const QStringList pids = QDir(QStringLiteral("/proc")).entryList({QStringLiteral("[0-9]*")}, QDir::Dirs);
    for (const QString &pid : pids) {
        if (pid.toLongLong() == excluded)
            continue;
        struct stat status = {};
        if (::stat(QFile::encodeName(QStringLiteral("/proc/") + pid).constData(), &status) != 0
            || status.st_uid != ::getuid())
            continue;
        QFile file(QStringLiteral("/proc/%1/cmdline").arg(pid));
        if (!file.open(QIODevice::ReadOnly))
            continue;
        QByteArray line = file.readAll();
        if (line.contains(text))
            found << pid + QLatin1Char(' ') + QString::fromLocal8Bit(line.replace('\0', ' '));
    }
    return found;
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
                  "[Warning][ch.orlaxe.vumo.suite.notificationservice] No notification server on the session bus (")),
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

// A user outside the helper's group: the helper refuses every request, and
// Vumo says why, once, in its log and on the desktop, with what to do;
// nothing is reported as a fault of the settings or of the connection.
class OutsideTheHelpersGroupTest : public VumoProcessTest
{
protected:
    OutsideTheHelpersGroupTest()
    {
        helperArguments = QStringList{QStringLiteral("--allowed-users=4242"),
                                        QStringLiteral("--allowed-groups=4242")};
    }
};

TEST_F(OutsideTheHelpersGroupTest, TheUserIsToldOnceHowToJoinTheGroup)
{
    startNotificationServer();
    QProcess *vumo = startVumo({});
    ASSERT_TRUE(waitForLog(QStringLiteral("Fetching notification settings: "))) << qPrintable(log());
    EXPECT_EQ(vumo->state(), QProcess::Running);

    EXPECT_TRUE(logHasInOrder({QStringLiteral("[Warning][ch.orlaxe.vumo.main.check.helper] The privileged helper refused "
                                              "this user: root is not a member of group vumo. An administrator adds "
                                              "you with: sudo adduser root vumo (the helper serves you from its next "
                                              "request on)."),
                               QStringLiteral("Reply: Access denied."),
                               QStringLiteral("System daemon not checked: the privileged helper refused this user."),
                               QStringLiteral("Notice to the user: Vumo: not a member of group vumo")}));
    EXPECT_EQ(log().count(QStringLiteral("The privileged helper refused this user")), 1);
    for (const char *fault : {"Settings file is incomplete", "Settings file is corrupted", "XPC connection",
                              "Connection got interrupted", "as System LaunchDaemon"})
        EXPECT_FALSE(log().contains(QLatin1String(fault))) << fault;

    // One notice on the desktop, naming the group and the command.
    const QString title = QStringLiteral("Vumo: not a member of group vumo");
    const auto notices = [&] {
        QList<QJsonObject> found;
        for (const QJsonObject &call : notifications->calls(QStringLiteral("Notify"))) {
            if (call.value("summary").toString() == title)
                found << call;
        }
        return found;
    };
    ASSERT_TRUE(QTest::qWaitFor([&] { return !notices().isEmpty(); }, waitMs)) << qPrintable(log());
    const QList<QJsonObject> shown = notices();
    ASSERT_EQ(shown.size(), 1);
    EXPECT_EQ(shown.first().value("summary").toString(), QStringLiteral("Vumo: not a member of group vumo"));
    EXPECT_TRUE(shown.first().value("body").toString().contains(
        QStringLiteral("An administrator adds you to group vumo, for example with: sudo adduser root vumo. Vumo is "
                       "served from its next request on, without logging out.")))
        << qPrintable(shown.first().value("body").toString());
}

// Refused at start-up while the service answers (another user's Vumo keeps
// it running): the tray says so all the same, and the user gets one notice.
TEST_F(OutsideTheHelpersGroupTest, TheTraySaysSoWhileTheServiceAnswers)
{
    ASSERT_NO_FATAL_FAILURE(startService());
    startNotificationServer();
    startVumo({});
    ASSERT_TRUE(waitForLog(QStringLiteral("Service status in the tray: Vumo's helper does not serve root: an "
                                          "administrator adds root to group vumo (sudo adduser root vumo)\n")))
        << qPrintable(log());
    const auto notices = [&] {
        int found = 0;
        for (const QJsonObject &call : notifications->calls(QStringLiteral("Notify")))
            found += call.value("summary").toString() == QStringLiteral("Vumo: not a member of group vumo") ? 1 : 0;
        return found;
    };
    ASSERT_TRUE(QTest::qWaitFor([&] { return notices() > 0; }, waitMs)) << qPrintable(log());
    EXPECT_EQ(notices(), 1);
    EXPECT_FALSE(log().contains(QStringLiteral("The local service is not reachable"))) << qPrintable(log());
}

// An upgrade replaces the executable while Vumo runs: the user is asked once,
// on the desktop, to restart Vumo; a second replacement asks nothing more,
// and the same build installed again asks nothing at all.
TEST_F(VumoProcessTest, AReplacedExecutableAsksOnceForARestart)
{
    // A copy in a prefix of its own, watched as the installed one is.
    const QString bin = env->path(QStringLiteral("prefix/bin"));
    QDir().mkpath(bin);
    const QString program = bin + QStringLiteral("/Vumo");
    ASSERT_TRUE(QFile::copy(QStringLiteral(VUMO_EXECUTABLE), program));
    QFile::setPermissions(program, QFile::permissions(QStringLiteral(VUMO_EXECUTABLE)));
    env->setEnv("VUMO_WATCH_EXECUTABLE", "1");
    startNotificationServer();
    startVumo({}, program);
    ASSERT_TRUE(waitForLog(QStringLiteral("Fetching notification settings: "))) << qPrintable(log());

    // As dpkg does: the new file beside it, then renamed over it. Another
    // build is another file: here a byte more at its end.
    const auto replace = [&](const QByteArray &appended) {
        const QString next = program + QStringLiteral(".dpkg-new");
        QFile::remove(next);
        ASSERT_TRUE(QFile::copy(QStringLiteral(VUMO_EXECUTABLE), next));
        QFile file(next);
        ASSERT_TRUE(file.open(QIODevice::Append));
        file.write(appended);
        file.close();
        ASSERT_EQ(::rename(QFile::encodeName(next).constData(), QFile::encodeName(program).constData()), 0);
    };
    const QString title = QStringLiteral("Restart Vumo to finish its update");
    const auto notices = [&] {
        int found = 0;
        for (const QJsonObject &call : notifications->calls(QStringLiteral("Notify")))
            found += call.value("summary").toString() == title ? 1 : 0;
        return found;
    };
    // The same build installed again: nothing to restart for.
    replace(QByteArray());
    ASSERT_TRUE(waitForLog(QStringLiteral("was installed again, unchanged"))) << qPrintable(log());
    EXPECT_EQ(notices(), 0);
    replace("\n");
    ASSERT_TRUE(QTest::qWaitFor([&] { return notices() > 0; }, waitMs)) << qPrintable(log());
    for (const QJsonObject &call : notifications->calls(QStringLiteral("Notify"))) {
        if (call.value("summary").toString() == title) {
            EXPECT_TRUE(call.value("body").toString().contains(
                QStringLiteral("Quit Vumo from its menu in the tray and start it again")))
                << qPrintable(call.value("body").toString());
        }
    }
    EXPECT_TRUE(logHasInOrder({QStringLiteral("[Warning][ch.orlaxe.vumo.main.executableWatch] The executable ") + program
                                   + QStringLiteral(" was replaced while Vumo runs (an upgrade): Vumo must be restarted"),
                               QStringLiteral("[Info   ][ch.orlaxe.vumo.main] Notice to the user: ") + title}))
        << qPrintable(log());

    replace("\n\n");
    ASSERT_TRUE(waitForLog(QStringLiteral("was replaced again; the user has been asked to restart Vumo already.")))
        << qPrintable(log());
    EXPECT_EQ(notices(), 1);
    EXPECT_EQ(log().count(QStringLiteral("Notice to the user: ") + title), 1);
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

namespace {

// Vumo's settings name a loopback port where nothing listens, as where the
// service does not run.
void useClosedServicePort(const testsupport::ReservedPort &closed)
{
    QSettings settings(VumoUILib::buildconstants::organizationDomain(), QStringLiteral("VumoUI"));
    settings.setValue(webservice::localServiceHostKey(), QStringLiteral("127.0.0.1"));
    settings.setValue(webservice::localServicePortKey(), QString::number(closed.port()));
}

} // namespace

// A start of the service that the helper answers as failed is checked at
// once: the tray says why the service cannot be reached. The log keeps
// systemctl's text of the failure, at start-up and at the checks' next ask,
// without its advice to read the journal, which needs root.
TEST_F(VumoProcessTest, AFailedStartOfTheServiceShowsInTheTray)
{
    const testsupport::ReservedPort closed;
    useClosedServicePort(closed);
    env->writeFile(QStringLiteral("fail-start"), "");
    startVumo({});
    ASSERT_TRUE(waitForLog(QStringLiteral("Service status in the tray: The local service is not reachable")))
        << qPrintable(log());
    EXPECT_TRUE(logHasInOrder({QStringLiteral("could not be started."),
                               QStringLiteral("Service status in the tray: The local service is not reachable: it is "
                                              "not running")}))
        << qPrintable(log());

    ASSERT_TRUE(waitForLog(QStringLiteral("The local service did not start: "))) << qPrintable(log());
    EXPECT_TRUE(logHasInOrder({QStringLiteral("Request start_system_daemon (sync)..."), QStringLiteral("Job failed."),
                               QStringLiteral("Received async message:"), QStringLiteral("Job failed.")}))
        << qPrintable(log());
    EXPECT_FALSE(log().contains(QStringLiteral("journalctl"))) << qPrintable(log());
    EXPECT_FALSE(log().contains(QStringLiteral("See \""))) << qPrintable(log());
}

// The administrator switched the service's socket off while it ran: the
// restart that Vumo's start-up asks for (its settings were completed) is
// answered so, nothing is started, and the tray says it in words.
TEST_F(VumoProcessTest, ASwitchedOffServiceIsLeftOffAndTheTraySaysSo)
{
    const testsupport::ReservedPort closed;
    useClosedServicePort(closed);
    setServiceActive(true);
    env->writeFile(QStringLiteral("enabled-state"), "disabled\n");
    startVumo({});
    ASSERT_TRUE(waitForLog(QStringLiteral("Service status in the tray: The local service was switched off by the "
                                          "administrator")))
        << qPrintable(log());
    EXPECT_TRUE(logHasInOrder({QStringLiteral("System daemon is loaded. Restart it."),
                               QStringLiteral("Reply: Service ch.orlaxe.vumo.j4.launchd was switched off by the "
                                              "administrator (disabled).")}))
        << qPrintable(log());
    // Told at once, from the restart's answer: no outage was shown first,
    // and no start was asked for.
    EXPECT_FALSE(log().contains(QStringLiteral("Service status in the tray: The local service is not reachable")))
        << qPrintable(log());
    EXPECT_FALSE(log().contains(QStringLiteral("Request start_system_daemon"))) << qPrintable(log());
    for (const QString &call : serviceManagerCalls())
        EXPECT_FALSE(call.startsWith(QStringLiteral("start ")) || call.startsWith(QStringLiteral("try-restart ")))
            << call.toStdString();
}

// Vumo and the helper read a group database of the test's own: each runs in
// a mount namespace where that file is /etc/group, and the test changes it
// while they run, as `adduser` would.
class OwnGroupDatabaseTest : public VumoProcessTest
{
protected:
    OwnGroupDatabaseTest(const QString &helpersGroup, const QByteArray &groups)
        : m_groups(groups)
    {
        helperArguments = QStringList{QStringLiteral("--allowed-users=4242"),
                                      QStringLiteral("--allowed-groups=") + helpersGroup};
    }

    void SetUp() override
    {
        if (geteuid() != 0)
            GTEST_SKIP() << "a group database of one's own needs root";
        VumoProcessTest::SetUp();
    }

    void beforeHelperStarts() override { useGroupDatabase(m_groups); }

    QProcess *startVumoOnTheGroupDatabase()
    {
        return startVumo({QStringLiteral("--mount"), QStringLiteral("--propagation=private"), QStringLiteral("--"),
                          QStringLiteral("sh"), QStringLiteral("-c"),
                          QStringLiteral("mount --bind \"$0\" /etc/group && exec \"$@\""),
                          env->path(QStringLiteral("group")), QStringLiteral(VUMO_EXECUTABLE)},
                         QStringLiteral("unshare"));
    }

    // The bodies of the notices about the helper's group.
    QStringList groupNotices() const
    {
        QStringList found;
        for (const QJsonObject &call : notifications->calls(QStringLiteral("Notify"))) {
            if (call.value("summary").toString() == QStringLiteral("Vumo: not a member of group vumo"))
                found << call.value("body").toString();
        }
        return found;
    }

private:
    QByteArray m_groups;
};

// The group database lists the user in group vumo, the process's groups
// do not (added after the log-in), and the helper serves another group:
// Vumo tells by the database, as the helper decides by it, never by the
// groups its process started with.
class ListedButRefusedTest : public OwnGroupDatabaseTest
{
protected:
    ListedButRefusedTest()
        : OwnGroupDatabaseTest(QStringLiteral("4242"), "vumo:x:4243:root\n")
    {
    }
};

TEST_F(ListedButRefusedTest, TheNoticeGoesByTheGroupDatabaseNotByTheProcesssGroups)
{
    // Vumo starts with this process's groups, which lack the one listed.
    std::vector<gid_t> own(std::size_t(std::max(0, getgroups(0, nullptr))));
    own.resize(std::size_t(std::max(0, getgroups(int(own.size()), own.data()))));
    ASSERT_EQ(std::count(own.begin(), own.end(), gid_t(4243)), 0);
    ASSERT_NE(getegid(), gid_t(4243));

    startNotificationServer();
    QProcess *vumo = startVumoOnTheGroupDatabase();
    ASSERT_TRUE(waitForLog(QStringLiteral("Fetching notification settings: "))) << qPrintable(log());
    EXPECT_EQ(vumo->state(), QProcess::Running);
    EXPECT_TRUE(log().contains(QStringLiteral("The privileged helper refused this user, although the group database "
                                              "lists root in group vumo.")))
        << qPrintable(log());
    ASSERT_TRUE(QTest::qWaitFor([&] { return !groupNotices().isEmpty(); }, waitMs)) << qPrintable(log());
    EXPECT_EQ(groupNotices().size(), 1);
    EXPECT_TRUE(groupNotices().first().contains(QStringLiteral("although you are a member of group vumo")))
        << qPrintable(groupNotices().first());
}

// A user the helper refuses while the service is out: the tray says why and
// what helps, one notice. Added to the group while Vumo runs, the user is
// served at the next check: the log says so once, the tray line is gone and
// the repairs that start-up skipped are done.
class AddedWhileVumoRunsTest : public OwnGroupDatabaseTest
{
protected:
    AddedWhileVumoRunsTest()
        : OwnGroupDatabaseTest(QStringLiteral("vumo"), "vumo:x:4243:\n")
    {
    }
};

TEST_F(AddedWhileVumoRunsTest, TheRefusalIsShownUntilTheUserIsAddedAndTheSkippedRepairsAreDone)
{
    const testsupport::ReservedPort closed;
    useClosedServicePort(closed);
    env->writeFile(QStringLiteral("etc/hosts"), "127.0.0.1 localhost\n");
    startNotificationServer();
    const QString refused = QStringLiteral("Service status in the tray: Vumo's helper does not serve root: an "
                                           "administrator adds root to group vumo (sudo adduser root vumo)");
    startVumoOnTheGroupDatabase();
    ASSERT_TRUE(waitForLog(refused + QStringLiteral(" | The local service is not reachable: it is not running")))
        << qPrintable(log());
    EXPECT_TRUE(logHasInOrder({QStringLiteral("System daemon not checked: the privileged helper refused this user."),
                               refused}))
        << qPrintable(log());
    EXPECT_FALSE(QFile::exists(vumosuite::serviceSettingsFilePath(systemRootPath)));
    EXPECT_FALSE(readFile(hostsPath).contains(orlaxe::system::serviceHostAlias().toUtf8()));
    ASSERT_TRUE(QTest::qWaitFor([&] { return !groupNotices().isEmpty(); }, waitMs)) << qPrintable(log());

    setGroupDatabase("vumo:x:4243:root\n");
    const QString done = QStringLiteral("The helper serves this user now: the start-up's repairs are done.");
    ASSERT_TRUE(waitForLog(done)) << qPrintable(log());
    ASSERT_TRUE(waitForLog(QStringLiteral("Service status in the tray: The local service is not reachable: it is not "
                                          "running")))
        << qPrintable(log());
    EXPECT_TRUE(logHasInOrder({refused, QStringLiteral("The group database lists this user in group vumo now: the "
                                                       "helper is asked at once."),
                               QStringLiteral("The privileged helper serves this user again."), done}))
        << qPrintable(log());
    EXPECT_EQ(log().count(QStringLiteral("The privileged helper serves this user again.")), 1);
    EXPECT_TRUE(QFile::exists(vumosuite::serviceSettingsFilePath(systemRootPath)));
    EXPECT_TRUE(readFile(hostsPath).contains(orlaxe::system::serviceHostAlias().toUtf8())) << readFile(hostsPath).constData();
    EXPECT_EQ(groupNotices().size(), 1);
    EXPECT_FALSE(log().contains(QStringLiteral("did not start"))) << qPrintable(log());
}

// Refused while the service is out: the tray says both. Another user's
// Vumo then has the service started: the outage's line goes, the refusal's
// stays. Added to the group, the user is served once at the next check, and
// the tray has nothing more to say.
TEST_F(AddedWhileVumoRunsTest, TheRefusalStaysWhenAnotherUsersVumoBringsTheServiceBack)
{
    // The service, out until the test starts it on the port of Vumo's settings.
    service = std::make_unique<testsupport::ServiceProcess>(testsupport::ServiceProcess::DevicePlugin);
    {
        QSettings settings(VumoUILib::buildconstants::organizationDomain(), QStringLiteral("VumoUI"));
        settings.setValue(webservice::localServiceProtocolKey(), QStringLiteral("http"));
        settings.setValue(webservice::localServiceUnsafeHttpKey(), true);
        settings.setValue(webservice::localServiceHostKey(), QStringLiteral("127.0.0.1"));
        settings.setValue(webservice::localServicePortKey(), QString::number(service->port()));
    }
    startNotificationServer();
    const QString refused = QStringLiteral("Service status in the tray: Vumo's helper does not serve root: an "
                                           "administrator adds root to group vumo (sudo adduser root vumo)");
    startVumoOnTheGroupDatabase();
    ASSERT_TRUE(waitForLog(refused + QStringLiteral(" | The local service is not reachable: it is not running\n")))
        << qPrintable(log());

    QString why;
    ASSERT_TRUE(service->start(&why)) << qPrintable(why);
    // The refusal's line alone, a second time: first at start-up, now once
    // a check saw the service answer.
    ASSERT_TRUE(waitForLog(refused + QLatin1Char('\n'), 2)) << qPrintable(log());
    EXPECT_TRUE(log().contains(QStringLiteral("The local service answers again."))) << qPrintable(log());
    EXPECT_FALSE(log().contains(QStringLiteral("Service status in the tray: no problem."))) << qPrintable(log());

    setGroupDatabase("vumo:x:4243:root\n");
    ASSERT_TRUE(waitForLog(QStringLiteral("Service status in the tray: no problem."))) << qPrintable(log());
    EXPECT_TRUE(logHasInOrder({QStringLiteral("The group database lists this user in group vumo now: the helper is "
                                              "asked at once."),
                               QStringLiteral("The privileged helper serves this user again.")}))
        << qPrintable(log());
    EXPECT_EQ(log().count(QStringLiteral("The privileged helper serves this user again.")), 1);
    EXPECT_EQ(groupNotices().size(), 1);
}

// A Vumo run from its build tree runs the trust tool its settings name, at
// its start and for a user only: root's browsers are the package's.
TEST_F(VumoProcessTest, TheTrustToolOfTheSettingsRunsAtStartForAUserAndNeverForRoot)
{
    const QString record = env->path(QStringLiteral("trust-calls"));
    const QString tool = writeScript(QStringLiteral("bin/trust-tool"),
                                     "echo \"$(id -u) $*\" >> '" + QFile::encodeName(record) + "'\n");
    {
        QSettings settings(VumoUILib::buildconstants::organizationDomain(), QStringLiteral("VumoUI"));
        settings.setValue(QStringLiteral("browsertrust/tool"), tool);
        settings.setValue(QStringLiteral("browsertrust/authority"),
                          env->path(QStringLiteral("identity/vumo-service-ca.crt")));
    }
    startVumo({});
    ASSERT_TRUE(waitForLog(QStringLiteral("Fetching notification settings: "))) << qPrintable(log());
    if (::getuid() == 0) {
        EXPECT_TRUE(log().contains(QStringLiteral("The browsers' trust is not set up here: root's trust is the "
                                                  "package's to set up.")))
            << qPrintable(log());
        EXPECT_FALSE(QFile::exists(record));
    } else {
        ASSERT_TRUE(waitForLog(QStringLiteral("This user's browsers are set up to trust the local service.")))
            << qPrintable(log());
        EXPECT_EQ(readFile(record), QByteArray::number(::getuid()) + " --auto\n");
    }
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
    // Started by a launcher with the link: the code leaves its command line.
    QFile commandLine(QStringLiteral("/proc/%1/cmdline").arg(first->processId()));
    ASSERT_TRUE(commandLine.open(QIODevice::ReadOnly));
    EXPECT_FALSE(commandLine.readAll().contains("code=a"));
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


TEST_F(VumoProcessTest, DesktopLinksArriveOverTheSessionBusAndNeverOnACommandLine)
{
    // A private session bus that starts the application from its service file.
    const QString share = env->path(QStringLiteral("desktop-share"));
    const QString busPath = env->path(QStringLiteral("bus"));
    const QString busAddress = QStringLiteral("unix:path=") + busPath;
    // The entries name the installed programs; here they run from the build
    // tree, through links in the test's folder: xdg-open splits an entry's
    // command at spaces, which the path of a checkout may hold.
    const QByteArray vumo = QFile::encodeName(env->path(QStringLiteral("programs/Vumo")));
    const QByteArray vumoOpen = QFile::encodeName(env->path(QStringLiteral("programs/vumo-open")));
    ASSERT_TRUE(QDir().mkpath(env->path(QStringLiteral("programs"))));
    ASSERT_EQ(::symlink(VUMO_EXECUTABLE, vumo.constData()), 0);
    ASSERT_EQ(::symlink(VUMO_OPEN_EXECUTABLE, vumoOpen.constData()), 0);
    const auto installed = [&](const QString &built, const QString &relative) {
        QFile file(QStringLiteral(BUILD_APPLICATION_ROOT "/share/") + built);
        EXPECT_TRUE(file.open(QIODevice::ReadOnly)) << qPrintable(file.fileName());
        QByteArray text = file.readAll();
        text.replace(QByteArray(VUMO_INSTALL_PREFIX_FOR_TESTS "/bin/Vumo"), vumo);
        text.replace(QByteArray(VUMO_COMMAND_PATH_FOR_TESTS), vumo);
        text.replace(QByteArray(VUMO_INSTALL_PREFIX_FOR_TESTS "/bin/vumo-open"), vumoOpen);
        return env->writeFile(QStringLiteral("desktop-share/") + relative, text);
    };
    const QString desktopEntry = installed(QStringLiteral("applications/ch.orlaxe.vumo.desktop"),
                                           QStringLiteral("applications/ch.orlaxe.vumo.desktop"));
    installed(QStringLiteral("dbus-1/services/ch.orlaxe.vumo.service"),
              QStringLiteral("dbus-1/services/ch.orlaxe.vumo.service"));
    ASSERT_TRUE(readFile(desktopEntry).contains("\nDBusActivatable=true\n"));
    ASSERT_TRUE(readFile(desktopEntry).contains("\nExec=" + vumoOpen + " %u\n"));
    const QString busConfig = env->writeFile(
        QStringLiteral("session.conf"),
        "<!DOCTYPE busconfig PUBLIC \"-//freedesktop//DTD D-Bus Bus Configuration 1.0//EN\"\n"
        " \"http://www.freedesktop.org/standards/dbus/1.0/busconfig.dtd\">\n"
        "<busconfig>\n  <type>session</type>\n  <listen>" + busAddress.toUtf8() + "</listen>\n"
        "  <servicedir>" + share.toUtf8() + "/dbus-1/services</servicedir>\n"
        "  <policy context=\"default\">\n    <allow send_destination=\"*\" eavesdrop=\"true\"/>\n"
        "    <allow eavesdrop=\"true\"/>\n    <allow own=\"*\"/>\n  </policy>\n</busconfig>\n");
    // The bus, and so the application it starts, sees this bus as the session's.
    env->setEnv("DBUS_SESSION_BUS_ADDRESS", busAddress.toUtf8());
    QProcess bus;
    bus.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    bus.start(QStringLiteral("dbus-daemon"),
              {QStringLiteral("--nofork"), QStringLiteral("--print-address=1"), QStringLiteral("--config-file=") + busConfig});
    ASSERT_TRUE(bus.waitForStarted(waitMs) && bus.waitForReadyRead(waitMs));
    auto cleanup = qScopeGuard([&] {
        bus.kill();
        bus.waitForFinished(waitMs);
    });
    startService();
    startNotificationServer();

    // The launcher finds the entry as the handler of "vumo" links.
    env->writeFile(QStringLiteral("desktop-config/mimeapps.list"),
                   "[Default Applications]\nx-scheme-handler/vumo=ch.orlaxe.vumo.desktop\n");
    QProcessEnvironment launcherEnvironment = QProcessEnvironment::systemEnvironment();
    launcherEnvironment.insert(QStringLiteral("XDG_DATA_DIRS"), share);
    launcherEnvironment.insert(QStringLiteral("XDG_DATA_HOME"), env->path(QStringLiteral("desktop-data")));
    launcherEnvironment.insert(QStringLiteral("XDG_CONFIG_HOME"), env->path(QStringLiteral("desktop-config")));
    launcherEnvironment.insert(QStringLiteral("GIO_USE_VFS"), QStringLiteral("local"));

    const QByteArray code = QUuid::createUuid().toByteArray(QUuid::Id128);
    const QString link = QStringLiteral("vumo://ui/adswiss/authCode?code=%1&state=s").arg(QString::fromLatin1(code));
    const QString received = QStringLiteral("Application received event: \"vumo://ui/adswiss/authCode?code=***&state=s\"");
    const QString dispatched = QStringLiteral("Handle \"HANDLE_CUSTOM_URL\"");
    QStringList shown;
    const auto open = [&](int times) {
        QProcess launcher;
        launcher.setProcessEnvironment(launcherEnvironment);
        launcher.setProcessChannelMode(QProcess::ForwardedChannels);
        launcher.start(QStringLiteral("gio"), {QStringLiteral("open"), link});
        EXPECT_TRUE(launcher.waitForStarted(waitMs));
        // Sampled until the application has the link.
        const bool arrived = QTest::qWaitFor(
            [&] {
                shown << commandLinesHolding(code, launcher.processId());
                return log().count(dispatched) >= times;
            },
            startMs);
        EXPECT_TRUE(arrived) << qPrintable(log());
        // It may have returned long before.
        EXPECT_TRUE(launcher.state() == QProcess::NotRunning || launcher.waitForFinished(waitMs));
        EXPECT_EQ(launcher.exitStatus(), QProcess::NormalExit);
        EXPECT_EQ(launcher.exitCode(), 0);
    };
    // The started application belongs to no QProcess of the test.
    const auto applicationPid = [&] {
        QDBusConnection connection = QDBusConnection::connectToBus(busAddress, QStringLiteral("vumo-test"));
        const uint pid = connection.interface()->servicePid(QStringLiteral("ch.orlaxe.vumo")).value();
        QDBusConnection::disconnectFromBus(QStringLiteral("vumo-test"));
        return pid_t(pid);
    };
    const auto stopApplication = [&] {
        const pid_t pid = applicationPid();
        ASSERT_GT(pid, 0);
        ::kill(pid, SIGTERM);
        EXPECT_TRUE(QTest::qWaitFor([pid] { return ::kill(pid, 0) != 0; }, waitMs));
    };
    // xdg-open's road without a named desktop: it runs the entry's command
    // and waits for it. It returns while the application lives on, and then
    // no command line holds the link.
    const auto openGeneric = [&](int times) {
        QProcessEnvironment environment = launcherEnvironment;
        for (const char *name : {"XDG_CURRENT_DESKTOP", "DESKTOP_SESSION", "GNOME_DESKTOP_SESSION_ID", "KDE_FULL_SESSION"})
            environment.remove(QString::fromLatin1(name));
        QProcess launcher;
        launcher.setProcessEnvironment(environment);
        launcher.setProcessChannelMode(QProcess::ForwardedChannels);
        launcher.start(QStringLiteral("xdg-open"), {link});
        EXPECT_TRUE(launcher.waitForFinished(startMs));
        EXPECT_EQ(launcher.exitCode(), 0);
        EXPECT_EQ(commandLinesHolding(code, 0), QStringList());
        EXPECT_TRUE(QTest::qWaitFor([&] { return log().count(dispatched) >= times; }, startMs)) << qPrintable(log());
        EXPECT_GT(applicationPid(), 0);
    };

    // Not running: the bus starts it, then it gets the link; even when its
    // start-up takes longer than the launcher awaits the answer (25 s).
    env->writeFile(QStringLiteral("slow-check"), "30");
    open(1);
    QFile::remove(env->path(QStringLiteral("slow-check")));
    // Running: the link goes straight to it.
    open(2);
    stopApplication();
    openGeneric(3);
    openGeneric(4);
    EXPECT_EQ(log().count(received), 4);
    EXPECT_EQ(log().count(QStringLiteral("Application started normally")), 2);
    EXPECT_EQ(shown, QStringList());
    EXPECT_FALSE(log().contains(QString::fromLatin1(code)));
    stopApplication();
}

// The processes of our user that run the executable with the environment
// variable set so (the application that a launcher started, which belongs to
// no QProcess of the test).
QList<pid_t> processesOf(const QString &executable, const QByteArray &variable)
{
    QList<pid_t> found;
    const QString wanted = QFileInfo(executable).canonicalFilePath();
    for (const QString &pid : QDir(QStringLiteral("/proc")).entryList({QStringLiteral("[0-9]*")}, QDir::Dirs)) {
        if (QFileInfo(QStringLiteral("/proc/%1/exe").arg(pid)).canonicalFilePath() != wanted)
            continue;
        QFile environment(QStringLiteral("/proc/%1/environ").arg(pid));
        if (environment.open(QIODevice::ReadOnly) && ('\0' + environment.readAll()).contains('\0' + variable + '\0'))
            found << pid_t(pid.toInt());
    }
    return found;
}

// Without a session bus the launcher starts the application itself: the
// link goes on its standard input, never on its command line.
TEST_F(VumoProcessTest, WithoutASessionBusTheLauncherHandsTheLinkOnStandardInput)
{
    startService();
    startNotificationServer();
    env->setEnv("DBUS_SESSION_BUS_ADDRESS", "unix:path=" + env->path(QStringLiteral("no-bus")).toUtf8());
    const QByteArray code = QUuid::createUuid().toByteArray(QUuid::Id128);
    const QString link = QStringLiteral("vumo://ui/adswiss/authCode?code=%1&state=s").arg(QString::fromLatin1(code));
    const auto launch = [&](const QString &program, const QString &argument, QStringList *shown) {
        QProcess launcher;
        launcher.setProcessChannelMode(QProcess::ForwardedChannels);
        launcher.start(program, {argument});
        EXPECT_TRUE(launcher.waitForStarted(waitMs));
        // Sampled until the launcher returns; it stands for the browser, which holds the link already.
        EXPECT_TRUE(QTest::qWaitFor(
            [&] {
                *shown << commandLinesHolding(code, launcher.processId());
                return launcher.state() == QProcess::NotRunning;
            },
            startMs));
        EXPECT_EQ(launcher.exitCode(), 0);
    };
    QStringList shown;

    // A stand-in application beside a copy of the launcher keeps what it gets.
    const QString launcherCopy = env->path(QStringLiteral("launcher/vumo-open"));
    QDir().mkpath(env->path(QStringLiteral("launcher")));
    ASSERT_TRUE(QFile::copy(QStringLiteral(VUMO_OPEN_EXECUTABLE), launcherCopy));
    const QString record = env->path(QStringLiteral("stand-in"));
    writeScript(QStringLiteral("launcher/Vumo"), "cat > '" + record.toUtf8() + ".stdin'\nprintf '%s\\n' \"$@\" > '"
                                                     + record.toUtf8() + ".tmp'\nmv '" + record.toUtf8() + ".tmp' '"
                                                     + record.toUtf8() + ".args'\n");
    launch(launcherCopy, link, &shown);
    ASSERT_TRUE(QTest::qWaitFor([&] { return QFile::exists(record + QStringLiteral(".args")); }, waitMs));
    EXPECT_EQ(readFile(record + QStringLiteral(".args")), QByteArray("--link-stdin\n"));
    EXPECT_EQ(readFile(record + QStringLiteral(".stdin")), link.toUtf8());

    // The application opens it when it does not run, and hands it to the one
    // that runs; a link of another scheme is dropped as any other.
    const QString dispatched = QStringLiteral("Handle \"HANDLE_CUSTOM_URL\"");
    auto stop = qScopeGuard([&] {
        for (const pid_t pid : processesOf(QStringLiteral(VUMO_EXECUTABLE), "XDG_RUNTIME_DIR=" + runtimeDir.toLocal8Bit())) {
            ::kill(pid, SIGTERM);
            EXPECT_TRUE(QTest::qWaitFor([pid] { return ::kill(pid, 0) != 0; }, waitMs));
        }
    });
    launch(QStringLiteral(VUMO_OPEN_EXECUTABLE), link, &shown);
    ASSERT_TRUE(waitForLog(dispatched)) << qPrintable(log());
    launch(QStringLiteral(VUMO_OPEN_EXECUTABLE), link, &shown);
    ASSERT_TRUE(waitForLog(dispatched, 2)) << qPrintable(log());
    launch(QStringLiteral(VUMO_OPEN_EXECUTABLE), QStringLiteral("http://www.orlaxe.test/x"), &shown);
    ASSERT_TRUE(waitForLog(QStringLiteral("Not a link of the scheme")));
    EXPECT_EQ(log().count(QStringLiteral("Application received event: \"vumo://ui/adswiss/authCode?code=***&state=s\"")), 2);
    EXPECT_EQ(log().count(QStringLiteral("Application started normally")), 1);
    EXPECT_FALSE(log().contains(QString::fromLatin1(code)));
    EXPECT_EQ(shown, QStringList());

    // A link both on the command line and on standard input is refused.
    QProcess *both = startVumo({QStringLiteral("--link-stdin"), adswissUrl});
    both->closeWriteChannel();
    ASSERT_TRUE(finishes(both));
    EXPECT_EQ(both->exitCode(), 2);
    EXPECT_TRUE(both->readAllStandardError().contains("A link both given and on standard input"));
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
