#include <testsupport/curl.h>
#include <testsupport/qtprinters.h>
#include <testsupport/reservedport.h>
#include <vumo/installdefaults.h>
#include <vumo/version.h>

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QRegularExpression>
#include <QStandardPaths>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTemporaryDir>
#include <QThread>

#include <gtest/gtest.h>

#include <grp.h>
#include <sys/stat.h>
#include <unistd.h>

using testsupport::curlRequest;

namespace {

unsigned modeOf(const QString &path)
{
    struct stat st {};
    return ::stat(QFile::encodeName(path).constData(), &st) == 0 ? st.st_mode & 07777 : 0xffff;
}

// One daemon installed into a temporary prefix with its own plug-ins,
// settings, system root and hosts file.
class DaemonTest : public ::testing::Test
{
protected:
    // No hyphen before the random part: "-e" anywhere in the program path
    // would switch socket activation off.
    DaemonTest() : m_dir(QDir::tempPath() + "/vumod_XXXXXX") {}

    void SetUp() override
    {
        ASSERT_TRUE(m_dir.isValid());
        QDir(m_dir.path()).mkpath("bin/plugins");
        QDir(m_dir.path()).mkpath("cwd");
        QDir(m_dir.path()).mkpath("home");
        m_executable = path("bin/ch.orlaxe.vumo.j4.launchd");
        ASSERT_TRUE(QFile::copy(DAEMON_EXECUTABLE, m_executable));
        write("hosts", "127.0.0.1 localhost\n");
        port = m_port.port();
    }

    void TearDown() override
    {
        if (m_process.state() != QProcess::NotRunning) {
            m_process.kill();
            m_process.waitForFinished(5000);
        }
    }

    QString path(const QString &relative) const { return m_dir.filePath(relative); }

    void write(const QString &relative, const QByteArray &content)
    {
        QFile f(path(relative));
        ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
        f.write(content);
    }

    void addPlugin(const QString &source, const QString &name)
    {
        ASSERT_TRUE(QFile::copy(source, path("bin/plugins/" + name)));
    }

    void settings(const QByteArray &lines)
    {
        write("service.ini", "[ch.orlaxe.vumo-service]\nlisten.port=" + QByteArray::number(port) + "\n" + lines);
    }

    QProcessEnvironment environment() const
    {
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert("OX_SETTINGS_INI_FILE", path("service.ini"));
        env.insert("OX_SYSTEM_ROOT", path("root"));
        env.insert("OX_HOSTS_FILE", path("hosts"));
        env.insert("HOME", path("home"));
        env.insert("XDG_CONFIG_HOME", path("home/.config"));
        env.insert("ASAN_OPTIONS", "detect_leaks=0:verify_asan_link_order=0");
        env.insert("LC_ALL", "C");
        env.remove("LISTEN_PID");
        env.remove("LISTEN_FDS");
        env.remove("LISTEN_FDNAMES");
        env.remove("VUMO_IDENTITY_DIR");
        env.remove("VUMO_IDENTITY_GROUP");
        for (const QString &name : m_extraEnvironment.keys())
            env.insert(name, m_extraEnvironment.value(name));
        return env;
    }

    void setEnvironment(const QString &name, const QString &value) { m_extraEnvironment.insert(name, value); }

    void start(const QString &program, const QStringList &arguments)
    {
        m_process.setProcessEnvironment(environment());
        m_process.setWorkingDirectory(path("cwd"));
        m_process.setProcessChannelMode(QProcess::MergedChannels);
        m_process.start(program, arguments);
        ASSERT_TRUE(m_process.waitForStarted(10000));
    }

    // Starts the daemon and waits until it accepts connections.
    void startDaemon(const QStringList &arguments = {"-e"}, const QString &program = QString())
    {
        start(program.isEmpty() ? m_executable : program, arguments);
        QElapsedTimer timer;
        timer.start();
        while (timer.elapsed() < 30000) {
            QTcpSocket socket;
            socket.connectToHost(QHostAddress::LocalHost, port);
            if (socket.waitForConnected(200))
                return;
            if (m_process.state() == QProcess::NotRunning)
                break;
            QThread::msleep(50);
        }
        FAIL() << "daemon did not come up:\n" << output().toStdString();
    }

    void stopDaemon()
    {
        m_process.terminate();
        ASSERT_TRUE(m_process.waitForFinished(15000));
        output();
    }

    QProcess::ExitStatus exitStatus() const { return m_process.exitStatus(); }

    // Runs the daemon to its end.
    int runToExit(const QStringList &arguments, const QString &program = QString())
    {
        start(program.isEmpty() ? m_executable : program, arguments);
        EXPECT_TRUE(m_process.waitForFinished(30000));
        return m_process.exitCode();
    }

    QString output()
    {
        m_log += QString::fromLocal8Bit(m_process.readAll());
        return m_log;
    }

    // What the daemon writes may reach its pipe after it answered a request:
    // read on until the text is there, or the daemon has ended.
    bool waitForOutput(const QString &text, int ms = 30000)
    {
        QElapsedTimer timer;
        timer.start();
        while (!output().contains(text)) {
            if (timer.elapsed() >= ms || (!m_process.waitForReadyRead(100) && m_process.state() == QProcess::NotRunning))
                return output().contains(text);
        }
        return true;
    }

    QString url(const QString &route, const QString &scheme = "http") const
    {
        return QStringLiteral("%1://127.0.0.1:%2%3").arg(scheme).arg(port).arg(route);
    }

    quint16 port = 0;
    QString m_executable;

private:
    // Kept for the test: nobody takes it before the daemon binds it.
    testsupport::ReservedPort m_port;
    QTemporaryDir m_dir;
    QProcessEnvironment m_extraEnvironment;
    QProcess m_process;
    QString m_log;
};

} // namespace

TEST_F(DaemonTest, RoutesOverHttp)
{
    settings("listen.protocol=http\n");
    addPlugin(TEST_PLUGIN_A, "libvumo-test-plugin.so");
    startDaemon();

    auto reply = curlRequest({url("/nothing/here")});
    EXPECT_EQ(reply.status, 404);
    EXPECT_EQ(reply.body, "Not found.");

    reply = curlRequest({url("/test/ping")});
    EXPECT_EQ(reply.status, 200);
    EXPECT_EQ(reply.body, "pong a");

    reply = curlRequest({url("/test/throw")});
    EXPECT_EQ(reply.status, 500);
    EXPECT_EQ(reply.body, "Test controller failure.");

    // A plain controller that writes nothing cannot answer later: the
    // service closes the exchange instead of leaving the client waiting.
    reply = curlRequest({"-m", "10", url("/test/silent")});
    EXPECT_EQ(reply.status, 204);
    EXPECT_EQ(reply.output.exitCode, 0);

    reply = curlRequest({url("/test/later")});
    EXPECT_EQ(reply.status, 200);
    EXPECT_EQ(reply.body, "later");

    // A chunk published by a plug-in comes back to it through the bus.
    reply = curlRequest({"-X", "POST", "--data-binary", R"({"exchange":"test","body":{"n":1}})", url("/test/chunks")});
    EXPECT_EQ(reply.status, 200);
    reply = curlRequest({url("/test/chunks")});
    const QJsonArray seen = QJsonDocument::fromJson(reply.body).array();
    ASSERT_EQ(seen.size(), 1) << reply.body.constData();
    EXPECT_EQ(seen.at(0).toObject().value("exchange").toString(), "test");

    // Browser requests from unconfigured origins are refused before routing.
    reply = curlRequest({"-H", "Origin: https://example.org", url("/test/ping")});
    EXPECT_EQ(reply.status, 401);

    const QString log = output();
    EXPECT_TRUE(log.contains("] VumoService " VUMO_VERSION " starting.\n")) << log.toStdString();
    EXPECT_TRUE(log.contains("Create new socket.")) << log.toStdString();
    EXPECT_EQ(log.count(QStringLiteral("VumoService listening on 127.0.0.1 : %1\n").arg(port)), 1) << log.toStdString();
    EXPECT_TRUE(log.contains("Created HTTP server."));
    EXPECT_TRUE(log.contains("7 controllers loaded."));
    EXPECT_TRUE(log.contains("No controller found for request"));
    // The file appender writes the same lines.
    QFile file(path("root/Library/Application Support/Orlaxe/Vumo-Service/logging/vumo-service.log"));
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    EXPECT_TRUE(file.readAll().contains("][ch.orlaxe.vumo-service.vumoservicelaunchd] Created HTTP server."));
}

TEST_F(DaemonTest, HttpsByDefaultWithGeneratedChain)
{
    settings("listen.protocol=HTTP\n"); // only lower-case "http" selects plain HTTP
    addPlugin(TEST_PLUGIN_A, "libvumo-test-plugin.so");
    startDaemon();

    const QString authority = path("root/Library/Application Support/Orlaxe/Vumo-Service/configuration/vumo-service-ca.crt");
    ASSERT_TRUE(QFile::exists(authority)) << output().toStdString();
    const QString host = QStringLiteral("local.vumo.orlaxe.ch:%1").arg(port);
    auto reply = curlRequest({"--cacert", authority, "--resolve", host + ":127.0.0.1", "https://" + host + "/test/ping"});
    EXPECT_EQ(reply.status, 200) << reply.output.standardError.constData();
    EXPECT_EQ(reply.body, "pong a");

    // Without trusting the authority, the certificate is refused.
    reply = curlRequest({"--resolve", host + ":127.0.0.1", "https://" + host + "/test/ping"});
    EXPECT_NE(reply.output.exitCode, 0);

    EXPECT_TRUE(output().contains("Created HTTPS server."));

    // What the service wrote is its own; what clients and browsers need is public.
    const QString base = path("root/Library/Application Support/Orlaxe/Vumo-Service/");
    const QList<QPair<QString, unsigned>> modes = {
        {"logging", 0700},
        {"logging/vumo-service.log", 0600},
        {"configuration/vumo-service.key", 0600},
        {"configuration/vumo-service.crt", 0644},
        {"configuration/vumo-service-ca.crt", 0644},
    };
    for (const auto &mode : modes)
        EXPECT_EQ(modeOf(base + mode.first), mode.second) << mode.first.toStdString();

    // A key that others could read is closed up at the next start.
    stopDaemon();
    ASSERT_EQ(::chmod(QFile::encodeName(base + "configuration/vumo-service.key").constData(), 0644), 0);
    startDaemon();
    EXPECT_EQ(modeOf(base + "configuration/vumo-service.key"), 0600u);
    EXPECT_EQ(curlRequest({"--cacert", authority, "--resolve", host + ":127.0.0.1", "https://" + host + "/test/ping"}).status, 200);
}

// The service runs without the rights to write the hosts file: it only says
// the entry is missing. The unit's privileged step writes it, and nothing else.
TEST_F(DaemonTest, HostsEntryIsWrittenByTheStartUpStepAndOnlyCheckedByTheService)
{
    settings("listen.protocol=http\n");
    startDaemon();
    stopDaemon();
    QFile hosts(path("hosts"));
    ASSERT_TRUE(hosts.open(QIODevice::ReadOnly));
    EXPECT_EQ(hosts.readAll(), "127.0.0.1 localhost\n");
    hosts.close();
    EXPECT_TRUE(output().contains("Hostname local.vumo.orlaxe.ch is not mapped to 127.0.0.1 in " + path("hosts")))
        << output().toStdString();

    QDir(path("root")).removeRecursively();
    const QStringList fixHosts{"--fix-hosts", "--hosts-file", path("hosts")};
    EXPECT_EQ(runToExit(fixHosts), 0) << output().toStdString();
    ASSERT_TRUE(hosts.open(QIODevice::ReadOnly));
    EXPECT_EQ(hosts.readAll(), "127.0.0.1 localhost\n127.0.0.1 local.vumo.orlaxe.ch\n");
    hosts.close();
    // Run as root, it makes no file of the service's (those must stay the service user's).
    EXPECT_FALSE(QFileInfo::exists(path("root")));

    // The unit runs the step as root with the service's HOME: logging rules
    // planted there that silence everything are not read.
    write("hosts", "127.0.0.1 localhost\n");
    ASSERT_TRUE(QDir().mkpath(path("home/.config/QtProject")));
    write("home/.config/QtProject/qtlogging.ini", "[Rules]\n*=false\n");
    const int before = output().size();
    EXPECT_EQ(runToExit(fixHosts), 0);
    const QString said = output().mid(before);
    EXPECT_TRUE(said.contains("Searching for hostname: local.vumo.orlaxe.ch")) << said.toStdString();
    EXPECT_TRUE(said.contains("Adding hostname local.vumo.orlaxe.ch")) << said.toStdString();
    QFile::remove(path("home/.config/QtProject/qtlogging.ini"));

    // A hosts file it cannot read fails the step; the unit goes on regardless.
    QFile::remove(path("hosts"));
    EXPECT_EQ(runToExit(fixHosts), 1);
    EXPECT_TRUE(output().contains("Unable to open etc/hosts for read."));
}

// Installed, the service takes its identity from a folder of root's, where
// the unit's privileged start-up step makes it; neither takes a path from
// the service's settings or writes into its tree.
TEST_F(DaemonTest, HttpsWithTheIdentityRootMade)
{
    const QString identity = path("identity");
    const group *own = getgrgid(getegid());
    ASSERT_NE(own, nullptr);
    // The service reads the folder from its environment; root's step is told on its command line.
    setEnvironment("VUMO_IDENTITY_DIR", identity);
    const QStringList makeIdentity{"--make-identity", "--identity-dir", identity, "--identity-group",
                                   QString::fromLocal8Bit(own->gr_name)};
    settings("tls.key=" + path("root/k.pem").toUtf8() + "\ntls.certificate=" + path("root/c.pem").toUtf8()
             + "\ntls.authority=" + path("root/a.pem").toUtf8() + "\n");
    // Logging rules planted in the unit's HOME (the service's) are not read.
    ASSERT_TRUE(QDir().mkpath(path("home/.config/QtProject")));
    write("home/.config/QtProject/qtlogging.ini", "[Rules]\n*=false\n");

    EXPECT_EQ(runToExit(makeIdentity), 0) << output().toStdString();
    EXPECT_TRUE(output().contains("Making a new server identity in " + identity)) << output().toStdString();
    EXPECT_FALSE(QFileInfo::exists(path("root")));
    const QList<QPair<QString, unsigned>> modes = {
        {"", 0755},
        {"/vumo-service.key", 0640},
        {"/vumo-service.crt", 0644},
        {"/vumo-service-ca.crt", 0644},
    };
    for (const auto &mode : modes)
        EXPECT_EQ(modeOf(identity + mode.first), mode.second) << mode.first.toStdString();
    QFile::remove(path("home/.config/QtProject/qtlogging.ini"));

    addPlugin(TEST_PLUGIN_A, "libvumo-test-plugin.so");
    startDaemon();
    const QString authority = identity + "/vumo-service-ca.crt";
    const QString host = QStringLiteral("local.vumo.orlaxe.ch:%1").arg(port);
    auto reply = curlRequest({"--cacert", authority, "--resolve", host + ":127.0.0.1", "https://" + host + "/test/ping"});
    EXPECT_EQ(reply.status, 200) << reply.output.standardError.constData() << output().toStdString();
    EXPECT_EQ(reply.body, "pong a");
    stopDaemon();
    EXPECT_TRUE(QDir(path("root/Library/Application Support/Orlaxe/Vumo-Service/configuration"))
                    .entryList({"vumo-service*", "*.pem"}, QDir::AllEntries | QDir::Hidden).isEmpty());
    EXPECT_FALSE(QFileInfo::exists(path("root/k.pem")));

    // The next start keeps it.
    QFile file(authority);
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    const QByteArray before = file.readAll();
    file.close();
    EXPECT_EQ(runToExit(makeIdentity), 0);
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    EXPECT_EQ(file.readAll(), before);
}

// Root types the steps through su with a caller's environment: they take
// nothing from it. Here it names an OpenSSL configuration that loads a
// module, other folders, another group and another hosts file, and logging
// rules that would silence the steps.
TEST_F(DaemonTest, RootStepsTakeNothingFromTheCallersEnvironment)
{
    const QString module = path("provider.so");
    ASSERT_TRUE(QFile::copy(TEST_OPENSSL_PROVIDER, module));
    write("openssl.cnf", "openssl_conf = init\n[init]\nproviders = providers\n[providers]\nrecorder = recorder\n"
                         "[recorder]\nmodule = " + module.toUtf8() + "\nactivate = 1\n");
    {
        // Whatever reads the configuration runs the module.
        QProcess openssl;
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert("OPENSSL_CONF", path("openssl.cnf"));
        openssl.setProcessEnvironment(env);
        openssl.start("openssl", {"list", "-providers"});
        ASSERT_TRUE(openssl.waitForFinished(30000));
        ASSERT_TRUE(QFile::remove(module + ".ran")) << "the module did not record that it ran";
    }
    const group *own = getgrgid(getegid());
    ASSERT_NE(own, nullptr);
    const gid_t ownGid = own->gr_gid;
    const QString ownName = QString::fromLocal8Bit(own->gr_name);
    QString otherName;
    for (const char *name : {"nogroup", "daemon", "users"}) {
        const group *other = getgrnam(name);
        if (other && other->gr_gid != ownGid) {
            otherName = QString::fromLocal8Bit(other->gr_name);
            break;
        }
    }
    ASSERT_FALSE(otherName.isEmpty());
    write("their-hosts", "# theirs\n");
    setEnvironment("OPENSSL_CONF", path("openssl.cnf"));
    setEnvironment("VUMO_IDENTITY_DIR", path("their-identity"));
    setEnvironment("VUMO_IDENTITY_GROUP", otherName);
    setEnvironment("OX_HOSTS_FILE", path("their-hosts"));
    setEnvironment("QT_LOGGING_RULES", "*=false");

    const QString identity = path("identity");
    const QStringList makeIdentity{"--make-identity", "--identity-dir", identity, "--identity-group", ownName};
    EXPECT_EQ(runToExit(makeIdentity), 0);
    output();
    // Keeping the identity, it reads it through Qt, which loads libssl then.
    EXPECT_EQ(runToExit(makeIdentity), 0);
    output();
    EXPECT_EQ(runToExit({"--fix-hosts", "--hosts-file", path("hosts")}), 0);
    const QString said = output();
    EXPECT_TRUE(said.contains("Making a new server identity in " + identity)) << said.toStdString();
    EXPECT_TRUE(said.contains("Adding hostname local.vumo.orlaxe.ch")) << said.toStdString();

    EXPECT_FALSE(QFileInfo::exists(module + ".ran")) << "the caller's OpenSSL module ran";
    struct stat key {};
    ASSERT_EQ(::stat(QFile::encodeName(identity + "/vumo-service.key").constData(), &key), 0);
    EXPECT_EQ(key.st_gid, ownGid);
    EXPECT_FALSE(QFileInfo::exists(path("their-identity")));
    QFile theirs(path("their-hosts"));
    ASSERT_TRUE(theirs.open(QIODevice::ReadOnly));
    EXPECT_EQ(theirs.readAll(), "# theirs\n");
    QFile hosts(path("hosts"));
    ASSERT_TRUE(hosts.open(QIODevice::ReadOnly));
    EXPECT_EQ(hosts.readAll(), "127.0.0.1 localhost\n127.0.0.1 local.vumo.orlaxe.ch\n");

    // Options they do not know, or without their value, are refused before anything is written.
    struct Case { QStringList arguments; QString message; };
    const Case refused[] = {
        {{"--fix-hosts", "--identity-dir", path("x")}, "unknown option '--identity-dir'"},
        {{"--fix-hosts", "--hosts-file"}, "--hosts-file needs an absolute path"},
        {{"--fix-hosts", "--hosts-file", "hosts"}, "--hosts-file needs an absolute path"},
        {{"--make-identity", "--identity-dir", path("x"), "--identity-dir", path("y")}, "--identity-dir given twice"},
        {{"--make-identity", "--identity-group", ""}, "--identity-group needs a name"},
    };
    for (const Case &c : refused) {
        const int before = output().size();
        EXPECT_EQ(runToExit(c.arguments), 2) << c.arguments.join(' ').toStdString();
        EXPECT_TRUE(output().mid(before).contains(c.message)) << output().mid(before).toStdString();
    }
    EXPECT_FALSE(QFileInfo::exists(path("x")));
}

// Without options the steps use the build's own hosts file, identity folder
// and group, whatever the environment names. They run in a mount namespace
// of their own: a temporary file stands for the hosts file, a tmpfs for the
// identity folder's parent, a copy of the group file holds the service's group.
TEST_F(DaemonTest, RootStepsWithoutOptionsUseTheBuildsPaths)
{
    const QString identity = QString::fromUtf8(vumo::installdefaults::identityDirectory);
    const QString parent = QFileInfo(identity).path();
    if (::geteuid() != 0 || QStandardPaths::findExecutable("unshare").isEmpty())
        GTEST_SKIP() << "needs root and unshare";
    if (parent == "/" || !QFileInfo(parent).isDir())
        GTEST_SKIP() << "no folder to stand in for " << identity.toStdString();

    QFile groups("/etc/group");
    ASSERT_TRUE(groups.open(QIODevice::ReadOnly));
    QByteArray groupFile = groups.readAll();
    const QByteArray serviceGroup = vumo::installdefaults::serviceGroup;
    if (!getgrnam(serviceGroup.constData())) {
        gid_t free = 64000;
        while (getgrgid(free))
            ++free;
        groupFile += serviceGroup + ":x:" + QByteArray::number(free) + ":\n";
    }
    write("group", groupFile);
    write("their-hosts", "# theirs\n");
    setEnvironment("OX_HOSTS_FILE", path("their-hosts"));
    setEnvironment("VUMO_IDENTITY_DIR", path("their-identity"));
    setEnvironment("VUMO_IDENTITY_GROUP", "root");

    const QString script = "set -e\n"
                           "mount --bind \"$1\" /etc/hosts\n"
                           "mount --bind \"$2\" /etc/group\n"
                           "mount -t tmpfs tmpfs \"$3\"\n"
                           "\"$4\" --fix-hosts\n"
                           "\"$4\" --make-identity\n"
                           "stat -c 'key: %G %a' \"$5/vumo-service.key\"\n";
    EXPECT_EQ(runToExit({"--mount", "--propagation", "private", "sh", "-c", script, "sh", path("hosts"), path("group"),
                         parent, m_executable, identity},
                        "unshare"),
              0)
        << output().toStdString();
    EXPECT_TRUE(output().contains("key: " + serviceGroup + " 640")) << output().toStdString();
    QFile hosts(path("hosts"));
    ASSERT_TRUE(hosts.open(QIODevice::ReadOnly));
    EXPECT_EQ(hosts.readAll(), "127.0.0.1 localhost\n127.0.0.1 local.vumo.orlaxe.ch\n");
    QFile theirs(path("their-hosts"));
    ASSERT_TRUE(theirs.open(QIODevice::ReadOnly));
    EXPECT_EQ(theirs.readAll(), "# theirs\n");
    EXPECT_FALSE(QFileInfo::exists(path("their-identity")));
}

// Without root's identity the service does not start: no identity of its
// own, and no plain HTTP that every client would refuse without a word.
TEST_F(DaemonTest, WithoutTheIdentityRootMadeTheServiceDoesNotStart)
{
    const QString identity = path("identity");
    setEnvironment("VUMO_IDENTITY_DIR", identity);
    settings("");
    EXPECT_EQ(runToExit({"-e"}), 1);
    const QString said = output();
    EXPECT_TRUE(said.contains("Cannot use the server identity in " + identity + ": cannot read " + identity
                              + "/vumo-service.key"))
        << said.toStdString();
    EXPECT_FALSE(said.contains("Created HTTP")) << said.toStdString();
    EXPECT_FALSE(said.contains("listening on")) << said.toStdString();
    EXPECT_FALSE(QFileInfo::exists(identity));
    EXPECT_TRUE(QDir(path("root/Library/Application Support/Orlaxe/Vumo-Service/configuration"))
                    .entryList({"vumo-service*"}, QDir::AllEntries | QDir::Hidden).isEmpty());
}

// A client that keeps asking for a route of a plug-in this service lacks
// (Vumo's vaccination-record poll) is warned of once per path; its repeats
// are Debug lines, and another path is warned of on its own.
TEST_F(DaemonTest, AnUnknownPathIsWarnedOfOnceAndItsRepeatsAreDebugLines)
{
    settings("listen.protocol=http\n");
    setEnvironment("QT_LOGGING_RULES", "*.debug=true");
    startDaemon();
    const QStringList routes{"/myvaccines/status/", "/myvaccines/status/", "/mediwincb/configuration",
                             "/myvaccines/status/?again=1", "/myvaccines/status/?last=1"};
    for (const QString &route : routes)
        EXPECT_EQ(curlRequest({url(route)}).status, 404) << route.toStdString();
    // The last request's line is there: so are the ones before.
    ASSERT_TRUE(waitForOutput("No controller found for request /myvaccines/status/?last=1\n"));
    QStringList warned;
    int repeats = 0;
    for (const QString &line : output().split('\n')) {
        if (!line.contains("No controller found for request "))
            continue;
        if (line.contains("[Warning]"))
            warned << line.mid(line.indexOf("request ") + 8);
        else if (line.contains("[Debug"))
            ++repeats;
    }
    EXPECT_EQ(warned, (QStringList{"/myvaccines/status/", "/mediwincb/configuration"})) << output().toStdString();
    EXPECT_EQ(repeats, 3);
}

// The log is written on a thread of its own: a stop in the middle of a burst
// of requests must not cut it short.
TEST_F(DaemonTest, LastLinesReachBothLogsWhenStopped)
{
    settings("listen.protocol=http\n");
    addPlugin(TEST_PLUGIN_A, "libvumo-test-plugin.so");
    startDaemon();

    // One curl, many requests on one connection, each answered 404 after
    // its line was logged.
    QStringList arguments{"-w", "\n%{http_code} %{url_effective} answered\n"};
    for (int n = 0; n < 5000; ++n)
        arguments << url(QStringLiteral("/nothing/%1").arg(n));
    testsupport::PendingCurl burst(arguments);
    QElapsedTimer timer;
    timer.start();
    while (!output().contains("/nothing/300") && timer.elapsed() < 20000)
        burst.finished(5); // keeps curl's output flowing
    stopDaemon();
    // Still ended by the signal, as before.
    EXPECT_EQ(exitStatus(), QProcess::CrashExit);
    ASSERT_TRUE(burst.finished(30000));

    QFile file(path("root/Library/Application Support/Orlaxe/Vumo-Service/logging/vumo-service.log"));
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    const QString fileText = QString::fromUtf8(file.readAll());
    const QRegularExpression answered(QStringLiteral("^404 \\S+/nothing/(\\d+) answered$"), QRegularExpression::MultilineOption);
    int last = -1;
    for (auto it = answered.globalMatch(QString::fromUtf8(burst.reply().output.standardOutput)); it.hasNext();)
        last = qMax(last, it.next().captured(1).toInt());
    ASSERT_GE(last, 300);
    for (const QString &text : {fileText, output()}) {
        int at = 0;
        for (int n = 0; n <= last; ++n) {
            at = text.indexOf(QStringLiteral("No controller found for request /nothing/%1\n").arg(n), at);
            ASSERT_GE(at, 0) << "request " << n << " of " << last << " missing or out of order";
        }
    }
}

TEST_F(DaemonTest, PluginLoading)
{
    settings("listen.protocol=http\n");
    addPlugin(TEST_PLUGIN_FAILING, "Able.so");
    addPlugin(TEST_PLUGIN_A, "alpha.so");
    addPlugin(TEST_PLUGIN_B, "Bravo.so");
    ASSERT_TRUE(QFile::link(path("bin/plugins/alpha.so"), path("bin/plugins/charlie.so")));
    write("bin/plugins/delta.so", "not a library\n");
    write("bin/plugins/readme.txt", "ignored\n");
    startDaemon();

    // Both plug-ins take /test/ping; the first in load order answers.
    auto reply = curlRequest({url("/test/ping")});
    EXPECT_EQ(reply.body, "pong a");

    const QString log = output();
    const int able = log.indexOf("Loading plugin Able.so");
    const int alpha = log.indexOf("Loading plugin alpha.so");
    const int bravo = log.indexOf("Loading plugin Bravo.so");
    const int delta = log.indexOf("Loading plugin delta.so");
    EXPECT_TRUE(able >= 0 && able < alpha && alpha < bravo && bravo < delta) << log.toStdString();
    EXPECT_TRUE(log.contains("Plugin Able.so could not be loaded.")) << log.toStdString();
    EXPECT_TRUE(log.contains("Test plug-in refuses to start."));
    EXPECT_TRUE(log.contains("Plugin delta.so is not matching expected interface."));
    EXPECT_FALSE(log.contains("charlie.so"));
    EXPECT_FALSE(log.contains("readme.txt"));
}

TEST_F(DaemonTest, SocketActivation)
{
    settings("listen.protocol=http\n");
    addPlugin(TEST_PLUGIN_A, "libvumo-test-plugin.so");
    // The activator hands on only the environment it is told to.
    QStringList arguments{"-l", QStringLiteral("127.0.0.1:%1").arg(port), "--fdname=Listener"};
    for (const char *name : {"OX_SETTINGS_INI_FILE", "OX_SYSTEM_ROOT", "OX_HOSTS_FILE", "HOME", "ASAN_OPTIONS"})
        arguments << "-E" << QStringLiteral("%1=%2").arg(name, environment().value(name));
    startDaemon(arguments << m_executable, "systemd-socket-activate");
    auto reply = curlRequest({url("/test/ping")});
    EXPECT_EQ(reply.body, "pong a") << output().toStdString();
    EXPECT_TRUE(waitForOutput("Found a socket descriptor. Try to use it.")) << output().toStdString();
}

TEST_F(DaemonTest, StartFailures)
{
    struct Case { const char *name; QStringList arguments; QByteArray settings; QString message; };
    const Case cases[] = {
        {"no service manager", {}, "", "The caller is not a process managed by launchd."},
        {"upper-case E keeps activation on", {"-E"}, "", "The caller is not a process managed by launchd."},
        {"port out of range", {"-e"}, "listen.protocol=http\nlisten.port=70000\n", "Invalid port 70000"},
        {"port not a number", {"-e"}, "listen.protocol=http\nlisten.port=eighty\n", "Invalid port eighty"},
        {"port zero", {"-e"}, "listen.protocol=http\nlisten.port=0\n", "Invalid port 0"},
    };
    for (const auto &c : cases) {
        if (!c.settings.isEmpty())
            write("service.ini", "[ch.orlaxe.vumo-service]\n" + c.settings);
        else
            settings("listen.protocol=http\n");
        const int before = output().size();
        EXPECT_EQ(runToExit(c.arguments), 1) << c.name;
        const QString said = output().mid(before);
        EXPECT_TRUE(said.contains(c.message)) << c.name << "\n" << said.toStdString();
        // Once, and in no other spelling.
        EXPECT_EQ(said.count(c.message.section(' ', 0, 1)), 1) << c.name << "\n" << said.toStdString();
    }

    // The port is taken, on the loopback address and on all addresses.
    QTcpServer blocker;
    ASSERT_TRUE(blocker.listen(QHostAddress::LocalHost, 0));
    port = blocker.serverPort();
    for (const char *address : {"127.0.0.1", "0.0.0.0"}) {
        settings(QByteArray("listen.protocol=http\n") + (address == QLatin1String("0.0.0.0") ? "listen.ip=any\n" : ""));
        const int before = output().size();
        EXPECT_EQ(runToExit({"-e"}), 1) << address;
        const QString said = output().mid(before);
        EXPECT_TRUE(said.contains(QStringLiteral("Failed to start listening on %1:%2").arg(address).arg(port)))
            << said.toStdString();
        // Said only once it listens.
        EXPECT_FALSE(said.contains("VumoService listening")) << said.toStdString();
    }
}

// Under the service manager the journal reads standard error: each line
// leads with its level's priority and holds the category and the message
// alone, since the journal keeps the time and the level; the log file keeps
// the whole format. The root steps write to the journal the same way.
TEST_F(DaemonTest, WhereTheJournalReadsStandardErrorEachLineCarriesItsPriority)
{
    // Standard error named as the service manager names its journal stream.
    const QStringList journalStream{"-c", "export JOURNAL_STREAM=$(stat -L -c %d:%i /proc/self/fd/2); exec \"$@\"",
                                    "sh", m_executable};
    const QRegularExpression journalLine(QStringLiteral(R"(^<[1-7]>\[[a-z0-9.-]+\] \S)"));
    const auto everyLineCarriesItsPriority = [&](const QString &text) {
        QStringList others;
        for (const QString &line : text.split('\n', Qt::SkipEmptyParts)) {
            if (!journalLine.match(line).hasMatch())
                others << line;
        }
        return others;
    };
    const QString service = QStringLiteral("[ch.orlaxe.vumo-service.vumoservicelaunchd] ");
    const QString hostsFix = QStringLiteral("[ch.orlaxe.vumo-service.etchostsfix] ");

    settings("listen.protocol=http\n");
    startDaemon(journalStream + QStringList{"-e"}, "sh");
    EXPECT_EQ(curlRequest({url("/no/such/route/13")}).status, 404);
    ASSERT_TRUE(waitForOutput("/no/such/route/13\n")) << output().toStdString();
    stopDaemon();
    // The first line too leads with its priority.
    const QString said = '\n' + output();
    EXPECT_TRUE(said.contains("\n<4>" + service + "No controller found for request /no/such/route/13\n"))
        << said.toStdString();
    EXPECT_TRUE(said.contains("\n<6>" + service + "VumoService " VUMO_VERSION " starting.\n")) << said.toStdString();
    EXPECT_TRUE(said.contains("\n<7>" + service + "Construct VumoLaunchdService...\n")) << said.toStdString();
    EXPECT_EQ(everyLineCarriesItsPriority(said), QStringList());
    QFile file(path("root/Library/Application Support/Orlaxe/Vumo-Service/logging/vumo-service.log"));
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    EXPECT_TRUE(QRegularExpression(QStringLiteral(R"(\n\[\d+ *\]\[[-0-9T:.]{23}\]\[Warning\]\[ch\.orlaxe\.vumo-service\.)"
                                                  R"(vumoservicelaunchd\] No controller found for request /no/such/route/13\n)"))
                    .match(QString::fromUtf8(file.readAll()))
                    .hasMatch());

    write("service.ini", "[ch.orlaxe.vumo-service]\nlisten.protocol=http\nlisten.port=70000\n");
    int before = output().size();
    EXPECT_EQ(runToExit(journalStream + QStringList{"-e"}, "sh"), 1);
    QString step = output().mid(before);
    EXPECT_TRUE(step.contains(QRegularExpression("(^|\n)<2>\\[[a-z0-9.-]+\\] Invalid port 70000"))) << step.toStdString();
    EXPECT_EQ(everyLineCarriesItsPriority(step), QStringList());

    // The root step: what it changes at Info, what fails as a warning.
    before = output().size();
    EXPECT_EQ(runToExit(journalStream + QStringList{"--fix-hosts", "--hosts-file", path("hosts")}, "sh"), 0);
    step = output().mid(before);
    EXPECT_TRUE(step.contains("<6>" + hostsFix + "Adding hostname local.vumo.orlaxe.ch  pointing to 127.0.0.1\n"))
        << step.toStdString();
    EXPECT_EQ(everyLineCarriesItsPriority(step), QStringList());
    QFile::remove(path("hosts"));
    before = output().size();
    EXPECT_EQ(runToExit(journalStream + QStringList{"--fix-hosts", "--hosts-file", path("hosts")}, "sh"), 1);
    step = output().mid(before);
    EXPECT_TRUE(step.contains("<4>" + hostsFix + "Unable to open etc/hosts for read. " + path("hosts") + "\n"))
        << step.toStdString();
    EXPECT_EQ(everyLineCarriesItsPriority(step), QStringList());
}
