// The application's side of the helper: the commands, broken connections,
// the installation check and the privileged installation.
#include "helpersandbox.h"

#include <helpershared.h>
#include <installcheck.h>
#include <privilegedhelper.h>
#include "testretrytimer.h"

#include <servicestartretry.h>
#include <servicestatus.h>

#include <testsupport/reservedport.h>

#include <VumoUILib/webservice/getreaderstatus.h>
#include <VumoUILib/webservice/localservice.h>

#include <QCoreApplication>
#include <QDir>
#include <QEventLoop>
#include <QFile>
#include <QLocalServer>
#include <QDeadlineTimer>
#include <QNetworkAccessManager>
#include <QProcess>
#include <QSettings>
#include <QSignalSpy>
#include <QTcpServer>
#include <QTcpSocket>
#include <QThread>
#include <QTest>
#include <QTimer>

#include <gtest/gtest.h>

#include <functional>
#include <thread>

#include <sys/stat.h>
#include <unistd.h>

namespace {

const QString serviceLabel = QStringLiteral("ch.orlaxe.vumo.j4.launchd");
const QString helperLabel = QStringLiteral("ch.orlaxe.vumo.helper");
const QString helperCategory = QStringLiteral("ch.orlaxe.vumo.main.check.helper");

class HelperClientTest : public HelperSandbox
{
};

struct Results
{
    bool check;
    bool start;
    bool restart;
    bool create;
};

Results runAllCommands()
{
    return {checkSystemDaemon(serviceLabel), startSystemDaemon(serviceLabel), restartSystemDaemon(serviceLabel),
            createApplicationSupportDirectory()};
}

// What the library's reader poll reports from the address.
QString readerPollError(const QString &address)
{
    QNetworkAccessManager manager;
    auto *request = new GetReaderStatus(QStringLiteral("https://") + address, &manager, nullptr);
    QSignalSpy error(request, &GetReaderStatus::error);
    request->send();
    return error.wait(20000) ? error.first().first().toString() : QStringLiteral("<no error>");
}

} // namespace

TEST_F(HelperClientTest, OnlyTheCheckReadsSuccess)
{
    startScriptHelper("read -r line\ncat '" + env->path("reply").toUtf8() + "'\n");
    struct Case
    {
        const char *name;
        QByteArray reply;
        bool check;
    };
    const Case cases[] = {
        {"success missing", R"({"reply":"r","output":"o"})", false},
        {"success false", R"({"reply":"r","output":"o","success":false})", false},
        {"success true", R"({"reply":"r","output":"o","success":true})", true},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        env->writeFile(QStringLiteral("reply"), c.reply + "\n");
        testsupport::LogCapture log;
        const Results results = runAllCommands();
        EXPECT_EQ(results.check, c.check);
        EXPECT_TRUE(results.start);
        EXPECT_TRUE(results.restart);
        EXPECT_TRUE(results.create);
        EXPECT_TRUE(logsInOrder(log, {"Request check_system_daemon (sync)...", "Received sync message: ", "Reply: r",
                                      "Output: o", "Request start_system_daemon (sync)...", "Reply: \"r\"",
                                      "Output: \"o\"", "Request restart_system_daemon (sync)...", "Reply: r",
                                      "Request create_application_support_dir (sync)...", "Reply: r"}));
        EXPECT_EQ(log.count(QString(), QStringLiteral("ch.orlaxe.vumo.main.check.helper")), log.messages().size());
    }
}

// The service's port is taken: its socket unit cannot listen, and the
// application, asking for the start, warns with systemd's reason, the bind's
// own error naming the address. Once the port is free the start succeeds.
TEST_F(HelperClientTest, AStartOnATakenPortIsAWarningThatNamesThePortsFault)
{
    const testsupport::ReservedPort reserved;
    const QString port = QString::number(reserved.port());
    QTcpServer taken;
    ASSERT_TRUE(taken.listen(QHostAddress::LocalHost, reserved.port()));
    const QString address = QStringLiteral("127.0.0.1:") + port;
    env->writeFile(QStringLiteral("listen"), address.toUtf8());
    startHelper();

    testsupport::LogCapture log;
    loadServiceDaemon(QStringLiteral("localhost"), port, false);
    const QString warning = "Reply: \"Service " + serviceLabel + " could not be started. " + serviceLabel
                            + ".socket: Failed to create listening socket (" + address + "): Address already in use\"";
    EXPECT_TRUE(log.contains(QtWarningMsg, warning, helperCategory)) << log.dump().toStdString();
    // systemctl's advice needs root: not in a user's log.
    EXPECT_FALSE(log.dump().contains(QStringLiteral("journalctl"))) << log.dump().toStdString();

    taken.close();
    log.clear();
    loadServiceDaemon(QStringLiteral("localhost"), port, false);
    EXPECT_TRUE(log.contains(QtInfoMsg, "Reply: \"Service " + serviceLabel + " started.\"", helperCategory))
        << log.dump().toStdString();
    for (const testsupport::CapturedMessage &message : log.messages())
        EXPECT_NE(message.type, QtWarningMsg) << message.text.toStdString();
}

// Another program holds the service's port and answers there, but not in
// TLS: the socket unit cannot listen, the library's requests name the port
// and what answers on it, and the tray says so. While the start fails the
// helper is asked again at the retry's pace; once the program has ended,
// the next check asks at once, whatever the back-off, the start succeeds and
// the service's port answers.
TEST_F(HelperClientTest, AFreedPortHealsAtTheNextCheckWhileTheRequestsNameTheProgramOnIt)
{
    // Once freed, the port stays the stand-in's: no other test nor outgoing
    // connection takes it in between.
    const testsupport::ReservedPort reserved;
    QTcpServer taken;
    ASSERT_TRUE(taken.listen(QHostAddress::LocalHost, reserved.port()));
    QObject::connect(&taken, &QTcpServer::newConnection, &taken, [&taken] {
        while (QTcpSocket *peer = taken.nextPendingConnection()) {
            QObject::connect(peer, &QTcpSocket::readyRead, peer, [peer] {
                peer->readAll();
                peer->write("HTTP/1.1 400 Bad Request\r\nContent-Length: 0\r\n\r\n");
            });
            QObject::connect(peer, &QTcpSocket::disconnected, peer, &QObject::deleteLater);
        }
    });
    const quint16 port = taken.serverPort();
    const QString address = QStringLiteral("127.0.0.1:%1").arg(port);
    env->writeFile(QStringLiteral("listen"), address.toUtf8());
    QSettings().setValue(webservice::localServiceHostKey(), QStringLiteral("127.0.0.1"));
    QSettings().setValue(webservice::localServicePortKey(), port);
    startHelper();
    const QString start = QStringLiteral("start ") + serviceLabel + QStringLiteral(".socket");

    ASSERT_EQ(loadServiceDaemon(QStringLiteral("127.0.0.1"), QString::number(port), false), StartAnswer::Failed);
    auto *timer = new TestRetryTimer;
    ServiceStatus status;
    // The unit's stand-in listens without speaking: its check ends soon.
    ServiceStartRetry retry(new ServiceProbe(QStringLiteral("127.0.0.1"), port, true, 2000),
                            ServiceStartRetry::helperAsk(serviceLabel), &status, port, timer);
    QSignalSpy asked(&retry, &ServiceStartRetry::asked);
    QSignalSpy shown(&status, &ServiceStatus::textChanged);
    retry.begin(StartAnswer::Failed);
    // The second look at the outage, 5 s on.
    ASSERT_TRUE(QTest::qWaitFor([&] { return timer->running; }, 20000));
    EXPECT_EQ(timer->interval, ServiceStartRetry::secondCheckMs);
    EXPECT_TRUE(shown.isEmpty());
    timer->fire();
    ASSERT_TRUE(shown.wait(20000));
    EXPECT_EQ(status.text(), QStringLiteral("The local service is not reachable: another program uses port %1").arg(port));
    EXPECT_EQ(timer->interval, 30000);

    {
        testsupport::LogCapture log;
        const QString named = "The program on " + address + " does not speak TLS; is another program using the port?";
        EXPECT_EQ(readerPollError(address), named);
        EXPECT_TRUE(log.contains(QtDebugMsg, named, "ch.orlaxe.vumo.vumoui.getreaderstatus")) << log.dump().toStdString();
    }

    // Still held: the ask fails as the first start did, and the next is a
    // minute away by the back-off; the checks go on every 30 s meanwhile.
    timer->fire();
    ASSERT_TRUE(asked.wait(60000));
    EXPECT_EQ(asked.takeFirst().first().value<StartAnswer>(), StartAnswer::Failed);
    EXPECT_TRUE(timer->running);
    EXPECT_EQ(timer->interval, 30000);
    EXPECT_EQ(serviceManagerCalls().count(start), 2);

    taken.close();
    {
        testsupport::LogCapture log;
        timer->fire();
        ASSERT_TRUE(asked.wait(60000));
        EXPECT_EQ(asked.takeFirst().first().value<StartAnswer>(), StartAnswer::Started);
        EXPECT_TRUE(log.contains(QtDebugMsg, "Reply: Service " + serviceLabel + " started.", helperCategory))
            << log.dump().toStdString();
        EXPECT_TRUE(log.contains(QtInfoMsg, QStringLiteral("The helper started the local service.")))
            << log.dump().toStdString();
    }
    EXPECT_EQ(serviceManagerCalls().count(start), 3);
    QTcpSocket service;
    service.connectToHost(QHostAddress::LocalHost, port);
    EXPECT_TRUE(service.waitForConnected(10000)) << service.errorString().toStdString();
    // The stand-in does not answer TLS: the check after the start says so.
    QDeadlineTimer checked(60000);
    while (!timer->running && !checked.hasExpired())
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 100);
    EXPECT_EQ(timer->interval, 30000);
    EXPECT_EQ(status.text(), QStringLiteral("The local service is not reachable: it does not answer"));
}

// The service's socket is active already (another user's Vumo was first):
// the helper starts nothing and says so, and Vumo reads that answer as its
// own, whichever way it asks. It logs that the service was running, never
// that the helper started it, and checks the service at once as after a
// start.
TEST_F(HelperClientTest, AServiceRunningAlreadyIsNotToldAsStarted)
{
    startHelper();
    setServiceActive(true);
    const QString start = QStringLiteral("start ") + serviceLabel + QStringLiteral(".socket");
    testsupport::LogCapture log;
    bool started = true;
    StartAnswer answer = StartAnswer::None;
    EXPECT_TRUE(startSystemDaemon(serviceLabel, &started, &answer));
    EXPECT_FALSE(started);
    EXPECT_EQ(answer, StartAnswer::AlreadyRunning);

    // The service's port, closed until the helper has answered the ask.
    const testsupport::ReservedPort reserved;
    const quint16 port = reserved.port();
    QTcpServer service;
    auto *timer = new TestRetryTimer;
    ServiceStatus status;
    ServiceStartRetry retry(new ServiceProbe(QStringLiteral("127.0.0.1"), port, false),
                            ServiceStartRetry::helperAsk(serviceLabel), &status, port, timer);
    QSignalSpy asked(&retry, &ServiceStartRetry::asked);
    QSignalSpy shown(&status, &ServiceStatus::textChanged);
    QObject::connect(&retry, &ServiceStartRetry::asked, &retry,
                     [&service, port] { service.listen(QHostAddress::LocalHost, port); });
    retry.begin(StartAnswer::Started);
    // The second look, then the next check, which asks.
    for (int i = 0; i < 2; ++i) {
        ASSERT_TRUE(QTest::qWaitFor([&] { return timer->running; }, 20000));
        timer->fire();
    }
    ASSERT_TRUE(asked.wait(60000));
    EXPECT_EQ(asked.first().first().value<StartAnswer>(), StartAnswer::AlreadyRunning);
    EXPECT_TRUE(service.isListening());
    // Checked at once: the tray clears without the timer.
    ASSERT_TRUE(QTest::qWaitFor([&] { return status.text().isEmpty(); }, 20000)) << status.text().toStdString();
    EXPECT_EQ(shown.size(), 2);
    EXPECT_TRUE(log.contains(QtInfoMsg, QStringLiteral("The helper found the local service running already: nothing to start.")))
        << log.dump().toStdString();
    EXPECT_EQ(log.count(QStringLiteral("started the local service")), 0) << log.dump().toStdString();
    EXPECT_FALSE(serviceManagerCalls().contains(start));
}

// The helper's "switched off" answer is Vumo's own reading, for a start and
// a restart, whichever way they are asked: nothing asks again until the
// service answers.
TEST_F(HelperClientTest, TheHelpersSwitchedOffAnswerIsReadAsSuch)
{
    env->writeFile(QStringLiteral("enabled-state"), "disabled\n");
    startHelper();
    struct Case
    {
        const char *name;
        bool active;
        std::function<StartAnswer()> ask;
    };
    const Case cases[] = {
        {"start", false,
         [] {
             StartAnswer answer = StartAnswer::None;
             EXPECT_TRUE(startSystemDaemon(serviceLabel, nullptr, &answer));
             return answer;
         }},
        {"start without blocking", false,
         [] {
             StartAnswer answer = StartAnswer::None;
             QObject context;
             QEventLoop loop;
             startSystemDaemonAsync(serviceLabel, &context, [&](StartAnswer given, const QString &) {
                 answer = given;
                 loop.quit();
             });
             loop.exec();
             return answer;
         }},
        {"restart", true,
         [] {
             StartAnswer answer = StartAnswer::None;
             EXPECT_TRUE(restartSystemDaemon(serviceLabel, &answer));
             return answer;
         }},
        {"start-up, socket inactive", false,
         [] { return loadServiceDaemon(QStringLiteral("localhost"), QStringLiteral("8743"), false); }},
        {"start-up, socket active, settings changed", true,
         [] { return loadServiceDaemon(QStringLiteral("localhost"), QStringLiteral("8743"), true); }},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        setServiceActive(c.active);
        EXPECT_EQ(c.ask(), StartAnswer::SwitchedOff);
    }
    const QStringList calls = serviceManagerCalls();
    EXPECT_FALSE(calls.contains(QStringLiteral("start ") + serviceLabel + QStringLiteral(".socket")));
    EXPECT_FALSE(calls.contains(QStringLiteral("try-restart ") + serviceLabel + QStringLiteral(".service")));
}

// The administrator switched the socket off, then on again without starting
// it: Vumo reads the switch of the unit the helper reads, through the
// service manager of its settings and without privilege, and asks at the
// check that finds it on; the service answers and the tray clears.
TEST_F(HelperClientTest, ASocketSwitchedOnWithoutAStartIsAskedForAtTheNextCheck)
{
    const testsupport::ReservedPort reserved;
    const quint16 port = reserved.port();
    env->writeFile(QStringLiteral("listen"), QStringLiteral("127.0.0.1:%1").arg(port).toUtf8());
    env->writeFile(QStringLiteral("enabled-state"), "disabled\n");
    startHelper();
    const QString start = QStringLiteral("start ") + serviceLabel + QStringLiteral(".socket");
    const QString read = QStringLiteral("is-enabled ") + serviceLabel + QStringLiteral(".socket");
    ASSERT_EQ(loadServiceDaemon(QStringLiteral("127.0.0.1"), QString::number(port), false), StartAnswer::SwitchedOff);
    const int helperReads = serviceManagerCalls().count(read);

    auto *timer = new TestRetryTimer;
    ServiceStatus status;
    // The unit's stand-in listens without TLS: a connection is an answer.
    ServiceStartRetry retry(new ServiceProbe(QStringLiteral("127.0.0.1"), port, false),
                            ServiceStartRetry::helperAsk(serviceLabel), &status, port, timer);
    QSignalSpy asked(&retry, &ServiceStartRetry::asked);
    retry.begin(StartAnswer::SwitchedOff);
    // The second look first, then the checks every 30 s.
    const auto nextCheck = [&] {
        ASSERT_TRUE(QTest::qWaitFor([&] { return timer->running; }, 30000));
        timer->fire();
    };
    nextCheck();
    for (int i = 0; i < 2; ++i) {
        if (i > 0)
            nextCheck();
        // The check and its reading of the switch are done.
        ASSERT_TRUE(QTest::qWaitFor([&] { return timer->running; }, 30000));
        EXPECT_EQ(timer->interval, 30000);
        EXPECT_EQ(serviceManagerCalls().count(read), helperReads + 1 + i);
        EXPECT_EQ(status.text(), ServiceStartRetry::switchedOffText());
    }
    EXPECT_TRUE(asked.isEmpty());

    env->writeFile(QStringLiteral("enabled-state"), "enabled\n");
    nextCheck();
    ASSERT_TRUE(asked.wait(60000));
    EXPECT_EQ(asked.takeFirst().first().value<StartAnswer>(), StartAnswer::Started);
    ASSERT_TRUE(QTest::qWaitFor([&] { return status.text().isEmpty(); }, 30000)) << status.text().toStdString();
    EXPECT_FALSE(retry.switchedOff());
    EXPECT_EQ(serviceManagerCalls().count(start), 1);
}

// A user the helper refused is served at the retry's ask once an
// administrator added them to the group, in the same run of Vumo, whose
// process keeps the groups it started with.
TEST_F(HelperClientTest, AUserAddedToTheGroupIsServedAtTheRetrysNextAsk)
{
    if (geteuid() != 0)
        GTEST_SKIP() << "a group database of the helper's own needs root";
    useGroupDatabase("vumo-test:x:4242:\n");
    startHelper({QStringLiteral("--allowed-users=4242"), QStringLiteral("--allowed-groups=vumo-test")});
    const testsupport::ReservedPort reserved;
    const quint16 closedPort = reserved.port();
    testsupport::LogCapture log;
    EXPECT_EQ(loadServiceDaemon(QStringLiteral("127.0.0.1"), QString::number(closedPort), false),
              StartAnswer::Refused);
    EXPECT_TRUE(helperRefusedAccess());

    auto *timer = new TestRetryTimer;
    ServiceStatus status;
    ServiceStartRetry retry(new ServiceProbe(QStringLiteral("127.0.0.1"), closedPort, true),
                            ServiceStartRetry::helperAsk(serviceLabel), &status, closedPort, timer);
    // The helper's group database, as this process would read its own.
    bool listed = false;
    retry.setMembershipRead([&listed] { return listed; });
    QSignalSpy asked(&retry, &ServiceStartRetry::asked);
    QSignalSpy served(&retry, &ServiceStartRetry::servedAgain);
    retry.begin(StartAnswer::Refused);
    // The checks (a second look first) until the next ask is answered.
    const auto nextAnswer = [&] {
        QDeadlineTimer deadline(120000);
        while (asked.isEmpty() && !deadline.hasExpired()) {
            if (timer->running)
                timer->fire();
            QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 50);
        }
        return asked.isEmpty() ? StartAnswer::None : asked.takeFirst().first().value<StartAnswer>();
    };

    // Still refused: asked at the usual pace, and the tray says why.
    EXPECT_EQ(nextAnswer(), StartAnswer::Refused);
    EXPECT_TRUE(helperRefusedAccess());
    EXPECT_EQ(status.problem(ServiceStartRetry::refusalStatusSource()), ServiceStartRetry::refusedText());

    setGroupDatabase("vumo-test:x:4242:root\n");
    listed = true;
    EXPECT_EQ(nextAnswer(), StartAnswer::Started);
    EXPECT_FALSE(helperRefusedAccess());
    EXPECT_EQ(served.size(), 1);
    EXPECT_EQ(status.problem(ServiceStartRetry::refusalStatusSource()), QString());
    EXPECT_EQ(log.count(QStringLiteral("The privileged helper refused this user"), helperCategory), 1)
        << log.dump().toStdString();
    EXPECT_TRUE(logsInOrder(log, {"The privileged helper refused this user", "The privileged helper serves this user again."}));
}

// systemctl's advice to read the journal or the unit's status needs root;
// the rest of its text stays.
TEST(HelperReplyTextTest, AdviceThatNeedsRootIsLeftOut)
{
    const struct
    {
        QString given;
        QString shown;
    } cases[] = {
        {"Job failed. See \"journalctl -xe\" for details.", "Job failed."},
        {"Job for ch.orlaxe.vumo.j4.launchd.socket failed.\nSee \"systemctl status ch.orlaxe.vumo.j4.launchd.socket\" "
         "and \"journalctl -xe\" for details.",
         "Job for ch.orlaxe.vumo.j4.launchd.socket failed."},
        {"Service x could not be started. x.socket: Address already in use",
         "Service x could not be started. x.socket: Address already in use"},
    };
    for (const auto &c : cases)
        EXPECT_EQ(withoutRootAdvice(c.given), c.shown);
}

TEST_F(HelperClientTest, BrokenConnectionsGiveFalse)
{
    {
        testsupport::LogCapture log;
        const Results results = runAllCommands();
        EXPECT_FALSE(results.check || results.start || results.restart || results.create);
        EXPECT_EQ(log.count("Connection went invalid before reply could be received.", helperCategory), 4);
        EXPECT_TRUE(log.contains(QtCriticalMsg, "XPC connection invalid, releasing.", helperCategory));
    }

    // The helper reads the request and goes away without a reply.
    startScriptHelper("read -r line\n");
    {
        testsupport::LogCapture log;
        const Results results = runAllCommands();
        EXPECT_FALSE(results.check || results.start || results.restart || results.create);
        EXPECT_EQ(log.count("Connection got interrupted before reply could be received.", helperCategory), 4);
    }
}

TEST_F(HelperClientTest, ASilentHelperTimesOut)
{
    // Connections are queued by the kernel but never answered.
    QLocalServer silent;
    ASSERT_TRUE(silent.listen(socketPath));
    // A repair of a file is quick: the client gives up after its short limit.
    testsupport::LogCapture log;
    EXPECT_FALSE(createApplicationSupportDirectory());
    EXPECT_TRUE(log.contains(QtCriticalMsg, "Connection got interrupted before reply could be received.", helperCategory));
}

TEST_F(HelperClientTest, ASlowRestartKeepsOnlyTheServiceManagersCallsWaitingAndIsWaitedFor)
{
    startHelper();
    setServiceActive(true);
    env->writeFile(QStringLiteral("hold"), "");
    const QByteArray restart = R"({"request":"restart_system_daemon","argument":"ch.orlaxe.vumo.j4.launchd"})";

    // Another client's restart is under way, held until the test lets it end...
    QProcess other;
    other.start(QStringLiteral(HELPER_REQUEST_TOOL), {socketPath, QString::fromUtf8(restart)});
    ASSERT_TRUE(other.waitForStarted());
    ASSERT_TRUE(awaitHelperLog(QStringLiteral("Run ") + serviceManagerPath + QStringLiteral(" try-restart ")));
    // ...while a repair of a file is answered...
    EXPECT_TRUE(createApplicationSupportDirectory());
    EXPECT_FALSE(other.waitForFinished(0));
    // ...and a check, asked meanwhile, waits for it: the service manager
    // runs once at a time.
    bool checked = false;
    std::thread check([&checked] { checked = checkSystemDaemon(serviceLabel); });
    const bool asked = awaitHelperLog(QStringLiteral("Request check_system_daemon"));
    QFile::remove(env->path(QStringLiteral("hold")));
    check.join();
    ASSERT_TRUE(asked) << helperLog().toStdString();
    EXPECT_TRUE(checked);
    ASSERT_TRUE(other.waitForFinished(60000));
    EXPECT_TRUE(other.readAllStandardOutput().contains("\"success\":true"));
    EXPECT_EQ(serviceManagerCalls().mid(1), (QStringList{"is-enabled ch.orlaxe.vumo.j4.launchd.socket",
                                                         "is-active --quiet ch.orlaxe.vumo.j4.launchd.service",
                                                         "try-restart ch.orlaxe.vumo.j4.launchd.service",
                                                         "is-active --quiet ch.orlaxe.vumo.j4.launchd.socket"}));
    EXPECT_EQ(serviceManagerOverlaps(), QStringList());

    // The application waits through a restart longer than its short limit.
    env->writeFile(QStringLiteral("slow"), "11");
    testsupport::LogCapture log;
    EXPECT_TRUE(restartSystemDaemon(serviceLabel));
    EXPECT_TRUE(log.contains("The helper is still working on restart_system_daemon", helperCategory)) << log.dump().toStdString();
    EXPECT_TRUE(log.contains("Reply: Service ch.orlaxe.vumo.j4.launchd restarted.", helperCategory));
    EXPECT_FALSE(log.contains("Connection got interrupted"));
}

TEST_F(HelperClientTest, IsHelperInstalledChecksUnitOwnerModeVersionAndBytes)
{
    if (geteuid() != 0)
        GTEST_SKIP() << "needs root to own the installed copy";
    const QString installed = installRootPath + vumosuite::installedHelperSystemPath();
    const QString unit = installRootPath + QStringLiteral("/etc/systemd/system/ch.orlaxe.vumo.helper.socket");
    auto helperScript = [](const QByteArray &version) {
        return version.isEmpty() ? QByteArray("exit 0\n") : "echo 'ch.orlaxe.vumo.helper " + version + "'\n";
    };

    struct Case
    {
        const char *name;
        QByteArray installedVersion;
        QByteArray applicationVersion;
        bool installed;
        bool unitKnown = true;
        uid_t owner = 0;
        mode_t mode = 0755;
        QByteArray installedExtra = QByteArray();
    };
    const Case cases[] = {
        {"same version, same bytes", "1.2.3", "1.2.3", true},
        {"application copy newer", "1.2.3", "1.2.4", false},
        {"application copy older", "1.2.4", "1.2.3", true},
        {"1.2.10 installed, 1.3.0 in the application", "1.2.10", "1.3.0", false},
        {"1.3.0 installed, 1.2.10 in the application", "1.3.0", "1.2.10", true},
        {"2.0 installed, 1.2.3 in the application", "2.0", "1.2.3", true},
        {"installed copy without version", "", "1.2.3", false},
        {"not owned by root", "1.2.3", "1.2.3", false, true, 65534},
        {"group-writable", "1.2.3", "1.2.3", false, true, 0, 0775},
        {"writable by others", "1.2.3", "1.2.3", false, true, 0, 0757},
        {"other bytes at the same version", "1.2.3", "1.2.3", false, true, 0, 0755, "# patched\n"},
        {"unit unknown to the service manager", "1.2.3", "1.2.3", false, false},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        env->writeFile(QStringLiteral("application/libexec/ch.orlaxe.vumo.helper"), "#!/bin/sh\n" + helperScript(c.applicationVersion));
        ::chmod(QFile::encodeName(applicationRootPath + "/libexec/ch.orlaxe.vumo.helper").constData(), 0755);
        env->writeFile(QDir(env->path()).relativeFilePath(installed), "#!/bin/sh\n" + helperScript(c.installedVersion) + c.installedExtra);
        ASSERT_EQ(::chown(QFile::encodeName(installed).constData(), c.owner, 0), 0);
        ASSERT_EQ(::chmod(QFile::encodeName(installed).constData(), c.mode), 0);
        if (c.unitKnown)
            env->writeFile(QDir(env->path()).relativeFilePath(unit), "[Socket]\n");
        else
            QFile::remove(unit);
        clearServiceManagerCalls();

        EXPECT_EQ(isHelperInstalled(helperLabel), c.installed);
        EXPECT_EQ(serviceManagerCalls(), QStringList{"show --property=LoadState --value ch.orlaxe.vumo.helper.socket"});
    }
}

TEST_F(HelperClientTest, BlessRunsThePrivilegedCommandOnTheApplicationsCopy)
{
    struct Case
    {
        int exitCode;
        bool installed;
        QtMsgType type;
        QString line;
    };
    const Case cases[] = {
        {0, true, QtDebugMsg, "Authorization succeeded."},
        {126, false, QtCriticalMsg, "Authorization canceled: Request dismissed"},
        {127, false, QtCriticalMsg, "Authorization denied: Request dismissed"},
        {1, false, QtCriticalMsg, "Could not install helper tool: Request dismissed"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.exitCode);
        const QString command = writeScript(QStringLiteral("bin/pkexec"),
            "printf '%s\\n' \"$*\" > '" + env->path("privileged").toUtf8() + "'\n"
            "[ " + QByteArray::number(c.exitCode) + " = 0 ] || echo 'Request dismissed' >&2\n"
            "exit " + QByteArray::number(c.exitCode) + "\n");
        env->setEnv("VUMO_PRIVILEGED_COMMAND", command.toLocal8Bit());
        testsupport::LogCapture log;
        EXPECT_EQ(blessHelperWithLabel(helperLabel), c.installed);
        EXPECT_TRUE(log.contains(c.type, c.line, helperCategory)) << log.dump().toStdString();
        EXPECT_EQ(readFile(env->path("privileged")),
                  (applicationRootPath + QStringLiteral("/libexec/ch.orlaxe.vumo.helper --install\n")).toUtf8());
    }
}

TEST_F(HelperClientTest, LoadHelperDaemonInstallsTheApplicationsHelperOnce)
{
    if (geteuid() != 0)
        GTEST_SKIP() << "installing needs root";
    // The build tree holds the real helper; the privileged command runs it
    // with the sandbox's places, as root would name them.
    env->setEnv("VUMO_APPLICATION_ROOT", BUILD_APPLICATION_ROOT);
    env->setEnv("VUMO_PRIVILEGED_COMMAND",
                writeScript(QStringLiteral("bin/privileged"), "exec \"$@\" " + helperOptions().join(' ').toUtf8() + "\n")
                    .toLocal8Bit());

    testsupport::LogCapture log;
    loadHelperDaemon();
    EXPECT_TRUE(log.contains("Helper not yet installed. Install now...", "ch.orlaxe.vumo.main.check.helperDaemon"));
    EXPECT_TRUE(QFileInfo::exists(installRootPath + vumosuite::installedHelperSystemPath()));

    log.clear();
    loadHelperDaemon();
    EXPECT_TRUE(log.contains("The installed helper is the application's copy, byte for byte.", helperCategory)) << log.dump().toStdString();
    EXPECT_TRUE(log.contains("Helper tool is already installed.", "ch.orlaxe.vumo.main.check.helperDaemon"));
}

TEST_F(HelperClientTest, FromTheBuildTreeNeitherTheHelperNorTheLogInEntryIsInstalled)
{
    env->setEnv("VUMO_APPLICATION_ROOT", BUILD_APPLICATION_ROOT);
    const QString record = env->path(QStringLiteral("privileged"));
    env->setEnv("VUMO_PRIVILEGED_COMMAND",
                writeScript(QStringLiteral("bin/privileged"), "echo \"$@\" >> '" + record.toUtf8() + "'\n").toLocal8Bit());
    const QString entry = env->path(QStringLiteral("home/.config/autostart/ch.orlaxe.vumo.launchatlogin.desktop"));

    env->setEnv("VUMO_RUN_FROM_BUILD_TREE", "1");
    loadHelperDaemon();
    loadAutostartAgent();
    EXPECT_FALSE(QFileInfo::exists(record));
    EXPECT_FALSE(QFileInfo::exists(entry));

    // The installed application keeps both.
    env->unsetEnv("VUMO_RUN_FROM_BUILD_TREE");
    loadHelperDaemon();
    loadAutostartAgent();
    EXPECT_TRUE(QFileInfo::exists(record));
    EXPECT_TRUE(QFileInfo::exists(entry));
}

TEST_F(HelperClientTest, ConnectionTestsReachTheHelper)
{
    int calls = 0;
    QEventLoop loop;
    auto callback = [&]() {
        ++calls;
        loop.quit();
    };
    testsupport::LogCapture log;
    // No helper listening: the callback runs once all the same.
    testHelperConnection(helperLabel, callback);
    loop.exec();
    EXPECT_EQ(calls, 1);

    startHelper();
    env->writeFile(QStringLiteral("etc/hosts"), "127.0.0.1 localhost\n");

    EXPECT_TRUE(testHelperConnectionSync(helperLabel));
    EXPECT_TRUE(log.contains("Received sync message: Hosts file is correct.", helperCategory)) << log.dump().toStdString();
    EXPECT_TRUE(readFile(hostsPath).endsWith("127.0.0.1 local.vumo.orlaxe.ch\n"));

    // The greeting is no command: the helper answers, and the callback runs once.
    testHelperConnection(helperLabel, callback);
    loop.exec();
    EXPECT_EQ(calls, 2);
    EXPECT_TRUE(log.contains("Received async response: Unknown request.", helperCategory)) << log.dump().toStdString();

    // Another label has no helper: no connection and no callback.
    EXPECT_FALSE(testHelperConnectionSync(QStringLiteral("ch.orlaxe.other")));
    testHelperConnection(QStringLiteral("ch.orlaxe.other"), [&]() { ++calls; });
    EXPECT_EQ(log.count("Failed to create XPC connection.", helperCategory), 2);
    QCoreApplication::processEvents();
    EXPECT_EQ(calls, 2);
}

// The package was removed while Vumo runs: every ask finds no helper. The
// failure to connect is the helper's answer, which the retry tells once as
// a warning and then at Debug, and Qt has nothing to warn of, whichever way
// the helper is asked.
TEST_F(HelperClientTest, AnAbsentHelperIsToldOnceAndQtHasNothingToWarnOf)
{
    testsupport::LogCapture log;
    const Results results = runAllCommands();
    EXPECT_FALSE(results.check || results.start || results.restart || results.create);
    EXPECT_FALSE(testHelperConnectionSync(helperLabel));
    QEventLoop loop;
    testHelperConnection(helperLabel, [&loop] { loop.quit(); });
    loop.exec();

    auto *timer = new TestRetryTimer;
    ServiceStatus status;
    // Nothing ever listens on port 0: the service is out at every check.
    ServiceStartRetry retry(new ServiceProbe(QStringLiteral("127.0.0.1"), 0, true),
                            ServiceStartRetry::helperAsk(serviceLabel), &status, 0, timer);
    retry.setSwitchRead([](QObject *, const std::function<void(const QString &)> &done) { done(QString()); });
    QSignalSpy asked(&retry, &ServiceStartRetry::asked);
    retry.begin(StartAnswer::None);
    QDeadlineTimer deadline(120000);
    while (asked.size() < 3 && !deadline.hasExpired()) {
        if (timer->running)
            timer->fire();
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 50);
    }
    ASSERT_EQ(asked.size(), 3) << log.dump().toStdString();
    for (const QList<QVariant> &answer : asked)
        EXPECT_EQ(answer.first().value<StartAnswer>(), StartAnswer::None);

    int warned = 0;
    int repeated = 0;
    for (const testsupport::CapturedMessage &message : log.messages()) {
        if (!message.text.startsWith(QStringLiteral("The helper did not answer.")))
            continue;
        EXPECT_EQ(message.category, QStringLiteral("ch.orlaxe.vumo.main.check.serviceDaemon"));
        if (message.type == QtWarningMsg)
            ++warned;
        else if (message.type == QtDebugMsg)
            ++repeated;
        else
            ADD_FAILURE() << message.text.toStdString();
    }
    EXPECT_EQ(warned, 1) << log.dump().toStdString();
    EXPECT_EQ(repeated, 2) << log.dump().toStdString();
    EXPECT_EQ(log.count(QString(), QStringLiteral("default")), 0) << log.dump().toStdString();
}

// A user outside the helper's group is a state the administrator sets, not
// a failure of Vumo: the refusal is a warning, told once while it lasts,
// and its end at Info.
TEST_F(HelperClientTest, ARefusalIsAWarningToldOnceUntilTheHelperServesAgain)
{
    startScriptHelper("read -r line\ncat '" + env->path("reply").toUtf8() + "'\n");
    env->writeFile(QStringLiteral("reply"), R"({"reply":"Access denied.","success":false})" "\n");
    testsupport::LogCapture log;
    for (int i = 0; i < 3; ++i) {
        StartAnswer answer = StartAnswer::None;
        EXPECT_TRUE(startSystemDaemon(serviceLabel, nullptr, &answer));
        EXPECT_EQ(answer, StartAnswer::Refused);
    }
    env->writeFile(QStringLiteral("reply"), R"({"reply":"Service ch.orlaxe.vumo.j4.launchd started.","success":true})" "\n");
    EXPECT_TRUE(startSystemDaemon(serviceLabel));
    EXPECT_FALSE(helperRefusedAccess());

    QList<QtMsgType> refusals;
    for (const testsupport::CapturedMessage &message : log.messages()) {
        if (message.text.startsWith(QStringLiteral("The privileged helper refused this user")))
            refusals << message.type;
    }
    EXPECT_EQ(refusals, QList<QtMsgType>{QtWarningMsg}) << log.dump().toStdString();
    EXPECT_TRUE(log.contains(QtInfoMsg, QStringLiteral("The privileged helper serves this user again."), helperCategory))
        << log.dump().toStdString();
}
