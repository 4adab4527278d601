// The service that cannot start, with both plug-ins loaded and a context of
// pcscd's in use: it ends with status 1, says why, and takes itself down
// before main returns, so the sanitizer finds nothing at exit.
#include "endtoendsupport.h"

#include <QFile>
#include <QProcess>
#include <QTcpServer>
#include <QTemporaryDir>

#include <gtest/gtest.h>

using namespace endtoend;

namespace {

const char *const sanitizerReports[] = {"Sanitizer", "runtime error:"};

} // namespace

TEST(FailedStart, EndsWithStatusOneSaysWhyAndLeavesCleanly)
{
    // Held for the whole test.
    QTcpServer holder;
    ASSERT_TRUE(holder.listen(QHostAddress::LocalHost, 0));

    struct Case
    {
        const char *name;
        QByteArray port;
        QString says;
    };
    const Case cases[] = {
        {"port taken", QByteArray::number(holder.serverPort()),
         QStringLiteral("Failed to start listening on 127.0.0.1:%1: ").arg(holder.serverPort())},
        {"port out of range", "70000", QStringLiteral("Invalid port 70000")},
        {"port not a number", "eighty", QStringLiteral("Invalid port eighty")},
    };
    for (const Case &c : cases) {
        Service service;
        QFile settings(service.path(QStringLiteral("service.ini")));
        ASSERT_TRUE(settings.open(QIODevice::WriteOnly | QIODevice::Truncate));
        settings.write("[ch.orlaxe.vumo-service]\nlisten.protocol=http\nlisten.port=" + c.port
                       + "\n[ch.orlaxe.scard]\ndeveloper.supportedReadersFilter=Virtual PCD 00 00\n");
        settings.close();

        EXPECT_EQ(service.runToExit(), 1) << c.name << "\n" << service.log().toStdString();
        const QString log = service.log();
        EXPECT_TRUE(log.contains(c.says)) << c.name << "\n" << log.toStdString();
        // Both plug-ins were up, the device plug-in with its context of pcscd's.
        EXPECT_TRUE(log.contains(QLatin1String("Establish SCard context."))) << c.name << "\n" << log.toStdString();
        EXPECT_EQ(log.count(QLatin1String("Unloaded plugin")), 2) << c.name << "\n" << log.toStdString();
        for (const char *report : sanitizerReports)
            EXPECT_FALSE(log.contains(QLatin1String(report))) << c.name << "\n" << log.toStdString();
    }
}

namespace {

struct HostRun
{
    int exitCode = -1;
    QProcess::ExitStatus exitStatus = QProcess::CrashExit;
    QString log;
};

// A host that leaves the device plug-in loaded when main returns, its first
// polling pass held until the application object is gone or the plug-in
// stops the polling.
HostRun runHostLeavingThePluginLoaded()
{
    HostRun run;
    QTemporaryDir home;
    EXPECT_TRUE(home.isValid());
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert("HOME", home.path());
    environment.insert("XDG_CONFIG_HOME", home.filePath(".config"));
    environment.insert("OX_SETTINGS_INI_FILE", home.filePath("service.ini"));
    environment.insert("OX_SYSTEM_ROOT", home.filePath("root"));
    environment.insert("QT_LOGGING_RULES", "*.debug=true");
    environment.insert("ASAN_OPTIONS", "detect_leaks=0:verify_asan_link_order=0");
    QProcess host;
    host.setProcessEnvironment(environment);
    host.setProcessChannelMode(QProcess::MergedChannels);
    host.start(QStringLiteral(PLUGIN_EXIT_HOST), {QStringLiteral(VUMO_PLUGIN_FILE)});
    EXPECT_TRUE(host.waitForFinished(90000));
    run.log = QString::fromLocal8Bit(host.readAll());
    run.exitStatus = host.exitStatus();
    run.exitCode = host.exitCode();
    return run;
}

} // namespace

// Where a program leaves the device plug-in to Qt's clean-up within exit,
// its context of pcscd's is not released then: libpcsclite has torn down
// its own state by that time. The end of the process ends the connection.
TEST(PluginLeftLoaded, ContextIsNotReleasedWithinExit)
{
    const HostRun run = runHostLeavingThePluginLoaded();
    const std::string log = run.log.toStdString();
    EXPECT_EQ(run.exitStatus, QProcess::NormalExit) << log;
    EXPECT_EQ(run.exitCode, 0) << log;
    EXPECT_TRUE(run.log.contains(QLatin1String("Establish SCard context."))) << log;
    EXPECT_TRUE(run.log.contains(QLatin1String("Info started"))) << log;
    EXPECT_FALSE(run.log.contains(QLatin1String("Release SCard context."))) << log;
    for (const char *report : sanitizerReports)
        EXPECT_FALSE(run.log.contains(QLatin1String(report))) << log;
}

// The polling reads the settings, which needs the application object: the
// pass under way when it goes ends first, and no other begins.
TEST(PluginLeftLoaded, PollingEndsBeforeTheApplicationObject)
{
    const HostRun run = runHostLeavingThePluginLoaded();
    const std::string log = run.log.toStdString();
    // pcscd lists readers, so the held pass goes on to read the settings.
    ASSERT_TRUE(run.log.contains(QLatin1String("Available readers:"))) << log;
    ASSERT_TRUE(run.log.contains(QLatin1String("Holding the first polling pass"))) << log;
    EXPECT_FALSE(run.log.contains(QLatin1String("The held polling pass was never let go"))) << log;
    EXPECT_FALSE(run.log.contains(QLatin1String("Please instantiate the QApplication object first"))) << log;
    EXPECT_EQ(run.exitStatus, QProcess::NormalExit) << log;
    EXPECT_EQ(run.exitCode, 0) << log;
    for (const char *report : sanitizerReports)
        EXPECT_FALSE(run.log.contains(QLatin1String(report))) << log;
}
