// The helper as a process: what each request does, what it refuses, and its installation.
#include "helpersandbox.h"

#include <helperreplies.h>
#include <helpershared.h>
#include <privilegedhelper.h>
#include <vumo/installdefaults.h>
#include <vumo/version.h>
#include <settingscheck.h>

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QHash>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLocalSocket>
#include <QRegularExpression>
#include <QSettings>
#include <QScopeGuard>
#include <QThread>

#include <gtest/gtest.h>

#include <signal.h>
#include <sys/inotify.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/time.h>
#include <sys/un.h>
#include <unistd.h>

#include <cstring>
#include <functional>
#include <memory>

using namespace vumosuite;

namespace {

const QString label = QStringLiteral("ch.orlaxe.vumo.j4.launchd");
const QString startLimitCall =
    QStringLiteral("show --property=StartLimitIntervalUSec --property=StartLimitBurst ch.orlaxe.vumo.j4.launchd.service");
const QString restartCall = QStringLiteral("try-restart ch.orlaxe.vumo.j4.launchd.service");
// A start: whether the socket listens already, its start limit, then, right
// before the start, its enablement; nothing enables it or reloads the
// service manager.
const QString socketUnit = QStringLiteral("ch.orlaxe.vumo.j4.launchd.socket");
const QString enabledCall = "is-enabled " + socketUnit;
const QString socketActiveCall = "is-active --quiet " + socketUnit;
const QStringList startCalls{socketActiveCall,
                             "show --property=StartLimitIntervalUSec --property=StartLimitBurst " + socketUnit,
                             enabledCall, "start " + socketUnit};
// A restart, of a running service only, as guarded as a start.
const QString serviceActiveCall = QStringLiteral("is-active --quiet ch.orlaxe.vumo.j4.launchd.service");
const QStringList restartCalls{startLimitCall, enabledCall, serviceActiveCall, restartCall};
const QByteArray restartRequest = R"({"request":"restart_system_daemon","argument":"ch.orlaxe.vumo.j4.launchd"})";

class HelperProcessTest : public HelperSandbox
{
protected:
    void SetUp() override
    {
        HelperSandbox::SetUp();
        // Each request logged, the repeats too: the tests await them.
        startHelper({QStringLiteral("--log-repeats")});
    }

    QJsonObject send(const QString &request, const QString &argument)
    {
        const HelperAnswer answer = sendHelperCommand(request, argument);
        EXPECT_TRUE(answer.answered) << request.toStdString();
        return answer.reply;
    }

    QString settingsFile() const { return serviceSettingsFilePath(); }
    QString writeSettingsFile(const QByteArray &content) const
    {
        return env->writeFile(QDir(env->path()).relativeFilePath(settingsFile()), content);
    }
};

// Starts the helper itself, with allow-lists of its own.
class HelperPeerTest : public HelperSandbox
{
protected:
    // Clients that run as nobody reach the socket and the request tool.
    void openToNobody(QString *tool)
    {
        ::chmod(QFile::encodeName(env->path()).constData(), 0755);
        ::chmod(QFile::encodeName(socketPath).constData(), 0666);
        *tool = copyForOtherUsers(QStringLiteral(HELPER_REQUEST_TOOL));
        ASSERT_TRUE(reachableBy(65534, 65534, *tool));
    }

    // Nine members of the allowed group (uids 4261-4269): eight shares fill
    // the helper. Started with the repeats logged, for the tests to count.
    void startWithNineMembers(QString *tool)
    {
        QByteArray users;
        QStringList names;
        for (int i = 1; i <= 9; ++i) {
            names << QStringLiteral("vumo-m%1").arg(i);
            users += names.last().toUtf8() + ":x:" + QByteArray::number(member(i))
                + ":65534::/nonexistent:/usr/sbin/nologin\n";
        }
        useUserDatabase(users);
        useGroupDatabase("vumo-test:x:4242:" + names.join(',').toUtf8() + "\n");
        startHelper({QStringLiteral("--allowed-users=root"), QStringLiteral("--allowed-groups=vumo-test"),
                     QStringLiteral("--log-repeats")});
        setServiceActive(true);
        ASSERT_NO_FATAL_FAILURE(openToNobody(tool));
    }
    static int member(int i) { return 4260 + i; }
};

QJsonObject parse(const QByteArray &line)
{
    return QJsonDocument::fromJson(line).object();
}

// A client in this process: sends one request and keeps its connection.
std::unique_ptr<QLocalSocket> sendRequest(const QString &socketPath, const QByteArray &line)
{
    auto socket = std::make_unique<QLocalSocket>();
    socket->connectToServer(socketPath);
    EXPECT_TRUE(socket->waitForConnected(10000)) << socket->errorString().toStdString();
    socket->write(line + '\n');
    EXPECT_TRUE(socket->waitForBytesWritten(10000));
    return socket;
}

QJsonObject awaitReply(QLocalSocket &socket)
{
    while (!socket.canReadLine() && socket.waitForReadyRead(60000)) {
    }
    return parse(socket.readLine());
}

// A connection that sends nothing; -1 when it cannot connect.
int connectTo(const QString &socketPath)
{
    const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_un address = {};
    address.sun_family = AF_UNIX;
    const QByteArray path = QFile::encodeName(socketPath);
    qstrncpy(address.sun_path, path.constData(), sizeof(address.sun_path));
    if (fd < 0 || ::connect(fd, reinterpret_cast<sockaddr *>(&address), sizeof(address)) != 0) {
        if (fd >= 0)
            ::close(fd);
        return -1;
    }
    const struct timeval bound = {60, 0};
    ::setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &bound, sizeof(bound));
    return fd;
}

// What the peer sent until it closed.
QByteArray readToEnd(int fd)
{
    QByteArray received;
    char buffer[4096];
    ssize_t count = 0;
    while ((count = ::read(fd, buffer, sizeof(buffer))) > 0)
        received.append(buffer, int(count));
    return received;
}

// Processes whose command line names the directory, but for `except`.
QStringList processesNaming(const QString &directory, qint64 except)
{
    QStringList found;
    for (const QString &pid : QDir(QStringLiteral("/proc")).entryList({QStringLiteral("[0-9]*")}, QDir::Dirs)) {
        if (pid.toLongLong() == except)
            continue;
        QFile file(QStringLiteral("/proc/%1/cmdline").arg(pid));
        if (!file.open(QIODevice::ReadOnly))
            continue;
        const QByteArray commandLine = file.readAll().replace('\0', ' ');
        if (commandLine.contains(directory.toUtf8()))
            found << pid + QStringLiteral(": ") + QString::fromUtf8(commandLine);
    }
    return found;
}

} // namespace

TEST_F(HelperProcessTest, ServiceCommandsRunTheServiceManagerWithFixedArguments)
{
    struct Case
    {
        const char *name;
        QString request;
        bool active;
        bool success;
        QString reply;
        QStringList calls;
    };
    const Case cases[] = {
        {"check, socket active", protocol::checkSystemDaemon(), true, true, "Service " + label + " is loaded.",
         {"is-active --quiet " + label + ".socket"}},
        {"check, socket inactive", protocol::checkSystemDaemon(), false, false, "Service " + label + " is not loaded.",
         {"is-active --quiet " + label + ".socket"}},
        {"start", protocol::startSystemDaemon(), false, true, "Service " + label + " started.", startCalls},
        // A socket that listens already is left as it is.
        {"start, socket active", protocol::startSystemDaemon(), true, true,
         "Service " + label + " was already running; nothing to start.", {socketActiveCall}},
        // The unit's start limit is read before each restart.
        {"restart", protocol::restartSystemDaemon(), true, true, "Service " + label + " restarted.", restartCalls},
        // A service that does not run is left to its socket, and the reply says nothing was restarted.
        {"restart, service not running", protocol::restartSystemDaemon(), false, true,
         "Service " + label + " is not running; nothing to restart.", restartCalls.mid(0, 3)},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        clearServiceManagerCalls();
        setServiceActive(c.active);
        const QJsonObject reply = send(c.request, label);
        EXPECT_EQ(reply.value("success").toBool(!c.success), c.success);
        EXPECT_EQ(reply.value("reply").toString(), c.reply);
        EXPECT_TRUE(reply.value("output").isString());
        EXPECT_EQ(serviceManagerCalls(), c.calls);
    }
}

// A failed start carries systemd's reason after the reply's own text: the
// first of systemd's error lines about that start of the socket unit in the
// journal (also when the journal takes them a moment late), else the unit's
// result; its text escaped to one line.
TEST_F(HelperProcessTest, AFailedStartCarriesSystemdsReason)
{
    const QString id = QStringLiteral("0123456789abcdef0123456789abcdef");
    const QString socket = label + ".socket";
    const QString failed = "Service " + label + " could not be started.";
    struct Case
    {
        const char *name;
        QString invocation;
        QString result;
        QByteArray journal;
        int late;
        QString reply;
    };
    const QByteArray listenFailure = id.toUtf8() + " 3 1 " + socket.toUtf8()
                                     + ": Failed to create listening socket (127.0.0.1:8743): Address already in use\n"
                                     + id.toUtf8() + " 3 1 Failed to listen on " + socket.toUtf8() + ".\n";
    const Case cases[] = {
        {"from the journal", id, "resources", listenFailure, 0,
         failed + " " + socket + ": Failed to create listening socket (127.0.0.1:8743): Address already in use"},
        {"late in the journal", id, "resources", listenFailure, 3,
         failed + " " + socket + ": Failed to create listening socket (127.0.0.1:8743): Address already in use"},
        // Only systemd's own error lines of this start count.
        {"only other lines", id, "resources",
         "fedcba9876543210fedcba9876543210 3 1 " + socket.toUtf8() + ": an earlier start\n" + id.toUtf8() + " 3 4242 "
             + socket.toUtf8() + ": a program's line\n" + id.toUtf8() + " 4 1 " + socket.toUtf8() + ": a warning\n",
         0, failed + " " + socket + ": Failed with result 'resources'."},
        {"no invocation", "", "resources", listenFailure, 0, failed + " " + socket + ": Failed with result 'resources'."},
        {"an invocation that is none", "../x", "", listenFailure, 0, failed},
        {"escaped", id, "", id.toUtf8() + " 3 1 a\x1b[2Jb\xe2\x80\xae\\c\n", 0, failed + " a\\u001b[2Jb\\u202e\\u005cc"},
    };
    env->writeFile("fail-start", "");
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        env->writeFile("invocation", c.invocation.toUtf8() + "\n");
        env->writeFile("result", c.result.toUtf8() + "\n");
        env->writeFile("journal", c.journal);
        env->writeFile("journal-late", QByteArray::number(c.late));
        QFile::remove(env->path("journal-calls"));
        clearServiceManagerCalls();
        const QJsonObject reply = send(protocol::startSystemDaemon(), label);
        EXPECT_FALSE(reply.value("success").toBool(true));
        EXPECT_EQ(reply.value("reply").toString(), c.reply);
        EXPECT_EQ(serviceManagerCalls(), startCalls + QStringList{"show --property=InvocationID --property=Result " + socket});
        if (c.invocation == id) {
            ASSERT_FALSE(journalCalls().isEmpty());
            EXPECT_EQ(journalCalls().first(),
                      "--no-pager --quiet --output=cat --priority=err _PID=1 INVOCATION_ID=" + id);
        } else {
            EXPECT_EQ(journalCalls(), QStringList());
        }
    }
}

TEST_F(HelperProcessTest, WrongLabelsAndUnknownRequestsRunNothing)
{
    setServiceActive(true);
    struct Case
    {
        QString request;
        QString argument;
        QString reply;
    };
    const Case cases[] = {
        {protocol::checkSystemDaemon(), "ch.orlaxe.vumo.helper", "Unknown service label."},
        {protocol::startSystemDaemon(), "ch.orlaxe.vumo.j4.launchd; reboot", "Unknown service label."},
        {protocol::restartSystemDaemon(), "", "Unknown service label."},
        {"systemctl", "poweroff", "Unknown request."},
        {"Hi there, helper service.", "", "Unknown request."},
    };
    for (const Case &c : cases) {
        const QJsonObject reply = send(c.request, c.argument);
        EXPECT_FALSE(reply.value("success").toBool(true)) << c.request.toStdString();
        EXPECT_EQ(reply.value("reply").toString(), c.reply) << c.request.toStdString();
    }
    EXPECT_EQ(serviceManagerCalls(), QStringList());
}

TEST_F(HelperProcessTest, LogsKnownRequestNamesAndEscapesEverythingElse)
{
    const struct
    {
        QString request;
        QString argument;
        QString logged;
    } cases[] = {
        {protocol::checkSystemDaemon(), label, "Request " + protocol::checkSystemDaemon() + " (" + label + ") from uid "},
        {"x\"\nFORGED Request fix_hosts_file", "", "Request unknown \"x\\\"\\nFORGED Request fix_hosts_file\" () from uid "},
        {protocol::startSystemDaemon(), "a\r\nFORGED\x1b[2J\u202e", "Request " + protocol::startSystemDaemon()
                                                                     + " (\"a\\r\\nFORGED\\u001b[2J\\u202e\") from uid "},
        {QString(100, QLatin1Char('y')), "", "Request unknown \"" + QString(80, QLatin1Char('y')) + "\"... () from uid "},
        {protocol::checkSystemDaemon(), "%1%3", "Request " + protocol::checkSystemDaemon() + " (\"%1%3\") from uid 0 pid "},
    };
    for (const auto &entry : cases) {
        SCOPED_TRACE(entry.logged.toStdString());
        send(entry.request, entry.argument);
        // The helper's output is read while events are processed.
        for (int i = 0; i < 600 && !helperLog().contains(entry.logged); ++i) {
            QCoreApplication::processEvents();
            QThread::msleep(50);
        }
        EXPECT_TRUE(helperLog().contains(entry.logged)) << helperLog().toStdString();
    }
    for (const QString &line : helperLog().split(QLatin1Char('\n')))
        EXPECT_FALSE(line.startsWith(QStringLiteral("FORGED"))) << line.toStdString();
}

// Membership is the group database's at each request, not the groups the
// peer's process carries: a process started before its user was added to
// the group is served, one started before the user was taken out is not.
TEST_F(HelperPeerTest, ServesPeersByTheGroupDatabaseAtEachRequest)
{
    if (geteuid() != 0)
        GTEST_SKIP() << "needs root to connect as another user and for a group database of the helper's own";
    useGroupDatabase("vumo-test:x:4242:\n");
    // A user whose own group is the allowed one.
    useUserDatabase("vumo-own:x:4250:4242::/nonexistent:/usr/sbin/nologin\n");
    startHelper({QStringLiteral("--allowed-users=root"), QStringLiteral("--allowed-groups=vumo-test")});
    setServiceActive(true);
    const QString request = QStringLiteral(R"({"request":"check_system_daemon","argument":"ch.orlaxe.vumo.j4.launchd"})");
    QString tool;
    ASSERT_NO_FATAL_FAILURE(openToNobody(&tool));

    const QStringList keepsTheGroup{"--reuid=65534", "--regid=65534", "--groups=4242"};
    const QStringList keepsNoGroup{"--reuid=65534", "--regid=65534", "--clear-groups"};
    struct Case
    {
        const char *name;
        QByteArray database;
        QStringList identity;
        bool served;
    };
    const Case cases[] = {
        {"nobody, in no group", "vumo-test:x:4242:\n", keepsNoGroup, false},
        {"nobody added, the process without the group", "vumo-test:x:4242:nobody\n", keepsNoGroup, true},
        {"nobody among others", "vumo-test:x:4242:root,nobody,daemon\n", keepsNoGroup, true},
        {"nobody taken out, the process with the group", "vumo-test:x:4242:daemon\n", keepsTheGroup, false},
        {"root, by its uid", "vumo-test:x:4242:\n", {"--reuid=0"}, true},
        // The group database lists only supplementary members.
        {"the group as the user's own, listed nowhere", "vumo-test:x:4242:\n",
         {"--reuid=4250", "--regid=65534", "--clear-groups"}, true},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        setGroupDatabase(c.database);
        clearServiceManagerCalls();
        QProcess client;
        client.start(QStringLiteral("setpriv"), c.identity + QStringList{tool, socketPath, request});
        ASSERT_TRUE(client.waitForFinished(30000));
        ASSERT_EQ(client.exitCode(), 0) << client.readAllStandardError().toStdString();
        const QJsonObject reply = parse(client.readAllStandardOutput());
        EXPECT_EQ(reply.value("success").toBool(!c.served), c.served);
        if (c.served) {
            EXPECT_EQ(serviceManagerCalls().size(), 1);
        } else {
            EXPECT_EQ(reply.value("reply").toString(), QStringLiteral("Access denied."));
            EXPECT_EQ(serviceManagerCalls(), QStringList());
        }
    }
}

// A peer the helper does not serve is answered and closed at once, however
// much it writes, before or after: it reads the whole answer. What it sent
// before the helper took the connection is read first, so that it reads the
// end of the connection after the answer, not a reset.
TEST_F(HelperPeerTest, ARefusedPeerGetsTheWholeAnswerHoweverMuchItWrites)
{
    // Root itself is not served here.
    startHelper({QStringLiteral("--allowed-users=4242"), QStringLiteral("--allowed-groups=4242")});
    struct Case
    {
        int size;
        // The request is in the connection before the helper takes it (the
        // helper stopped meanwhile).
        bool sentFirst;
    };
    for (const Case c : {Case{0, false}, Case{100, false}, Case{protocol::maximumMessageSize - 100, false},
                         Case{100, true}, Case{3000, true}}) {
        const int size = c.size;
        SCOPED_TRACE(std::to_string(size) + (c.sentFirst ? " sent first" : ""));
        const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
        ASSERT_GE(fd, 0);
        const auto closeSocket = qScopeGuard([fd] { ::close(fd); });
        const int sendBuffer = 4096;
        const struct timeval bound = {30, 0};
        ::setsockopt(fd, SOL_SOCKET, SO_SNDBUF, &sendBuffer, sizeof(sendBuffer));
        ::setsockopt(fd, SOL_SOCKET, SO_SNDTIMEO, &bound, sizeof(bound));
        ::setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &bound, sizeof(bound));
        sockaddr_un address = {};
        address.sun_family = AF_UNIX;
        const QByteArray path = QFile::encodeName(socketPath);
        qstrncpy(address.sun_path, path.constData(), sizeof(address.sun_path));
        const pid_t helper = pid_t(helperPid());
        if (c.sentFirst)
            ASSERT_EQ(::kill(helper, SIGSTOP), 0);
        const auto goOn = qScopeGuard([&] {
            if (c.sentFirst)
                ::kill(helper, SIGCONT);
        });
        ASSERT_EQ(::connect(fd, reinterpret_cast<sockaddr *>(&address), sizeof(address)), 0);

        // Sent while the helper answers, or after it closed, or before it looked.
        const QByteArray request = size == 0 ? QByteArray()
            : R"({"request":"check_service_settings","argument":")" + QByteArray(size, 'x') + "\"}\n";
        qint64 written = 0;
        while (written < request.size()) {
            const ssize_t count = ::send(fd, request.constData() + written, size_t(request.size() - written), MSG_NOSIGNAL);
            if (count <= 0) {
                ASSERT_TRUE(errno == EPIPE || errno == ECONNRESET) << strerror(errno);
                break;
            }
            written += count;
        }
        if (c.sentFirst) {
            ASSERT_EQ(written, request.size());
            ASSERT_EQ(::kill(helper, SIGCONT), 0);
        }
        QByteArray received;
        char buffer[4096];
        ssize_t count = 0;
        while ((count = ::read(fd, buffer, sizeof(buffer))) > 0)
            received.append(buffer, int(count));
        if (c.sentFirst)
            EXPECT_EQ(count, 0) << strerror(errno);
        else
            EXPECT_TRUE(count == 0 || errno == ECONNRESET) << strerror(errno);
        EXPECT_TRUE(received.endsWith('\n')) << received.toStdString();
        const QJsonObject reply = parse(received);
        EXPECT_EQ(reply.value("reply").toString(), replies::accessDenied());
        EXPECT_FALSE(reply.value("success").toBool(true));
    }
    EXPECT_TRUE(awaitHelperLog(QStringLiteral("Refused peer uid 0 ")));
}

// Any local user may connect, as often as their descriptors allow: more
// connections than the helper has descriptors, holding them and sending
// nothing, are each answered and closed at once; the socket stays, and a
// member is answered after them, while the refusals are logged once for
// each user.
TEST_F(HelperPeerTest, AStrangersFloodOfSilentConnectionsIsAnsweredAtOnceAndTheSocketStays)
{
    if (geteuid() != 0)
        GTEST_SKIP() << "needs root to connect as another user";
    helperDescriptorLimit = 64;
    startHelper({QStringLiteral("--allowed-users=root"), QStringLiteral("--allowed-groups=4242")});
    setServiceActive(true);
    QString tool;
    ASSERT_NO_FATAL_FAILURE(openToNobody(&tool));

    // Two strangers at once.
    constexpr int connections = 600;
    const QStringList strangers{QStringLiteral("65534"), QStringLiteral("4243")};
    std::vector<std::unique_ptr<QProcess>> floods;
    for (const QString &uid : strangers) {
        floods.push_back(std::make_unique<QProcess>());
        floods.back()->start(QStringLiteral("setpriv"), {"--reuid=" + uid, "--regid=65534", "--clear-groups", tool, "--hold",
                                                         QString::number(connections), socketPath});
        floods.back()->closeWriteChannel();
    }
    for (auto &flood : floods) {
        ASSERT_TRUE(flood->waitForFinished(180000));
        ASSERT_EQ(flood->exitCode(), 0) << flood->readAllStandardError().toStdString();
        const QList<QByteArray> lines = flood->readAllStandardOutput().split('\n');
        ASSERT_GE(lines.size(), 2);
        EXPECT_EQ(lines.at(0), QByteArray("answered 600 closed 600 of 600"));
        EXPECT_EQ(parse(lines.at(1)).value("reply").toString(), replies::accessDenied());
    }

    EXPECT_TRUE(QFileInfo(socketPath).exists());
    const HelperAnswer answer = sendHelperCommand(protocol::checkSystemDaemon(), label);
    ASSERT_TRUE(answer.answered);
    EXPECT_TRUE(answer.reply.value("success").toBool());
    // Once a minute for each user, however many connections (the member's
    // request is logged after every refusal).
    ASSERT_TRUE(awaitHelperLog(QStringLiteral("Request check_system_daemon")));
    for (const QString &uid : strangers) {
        const int refusals = helperLog().count("Refused peer uid " + uid + " ");
        EXPECT_TRUE(refusals == 1 || refusals == 2) << uid.toStdString() << "\n" << helperLog().toStdString();
    }
    EXPECT_FALSE(helperLog().contains(QStringLiteral("Cannot accept"))) << helperLog().toStdString();
}

// Members hold a bounded number of connections, each user a share of them:
// a connection beyond either is told the helper is busy at once, and the
// others are served meanwhile; root is never refused for places. Connections
// that end give their places back.
TEST_F(HelperPeerTest, MembersShareThePlacesFairlyAndRootIsNeverRefused)
{
    if (geteuid() != 0)
        GTEST_SKIP() << "needs root to connect as other users";
    QString tool;
    ASSERT_NO_FATAL_FAILURE(startWithNineMembers(&tool));
    const auto member = [](int i) { return QString::number(HelperPeerTest::member(i)); };

    // Restarts hold their connections while the service manager holds.
    env->writeFile(QStringLiteral("hold"), "");
    const QString restart = QString::fromUtf8(restartRequest);
    const auto hold = [&](const QString &uid, int count) {
        auto process = std::make_unique<QProcess>();
        process->start(QStringLiteral("setpriv"), {"--reuid=" + uid, "--regid=65534", "--clear-groups", tool, "--each",
                                                   QString::number(count), socketPath, restart});
        return process;
    };
    // A request answered at once, without the service manager.
    const auto ask = [&](const QString &uid) {
        QProcess client;
        client.start(QStringLiteral("setpriv"), {"--reuid=" + uid, "--regid=65534", "--clear-groups", tool, socketPath,
                                                 R"({"request":"check_service_settings","argument":""})"});
        EXPECT_TRUE(client.waitForFinished(60000));
        return parse(client.readAllStandardOutput()).value("reply").toString();
    };
    const QString served = replies::settingsFileMissing();
    const QString restarted = "Service " + label + " restarted.";

    // One member takes more than its share: the rest are told "busy".
    std::vector<std::unique_ptr<QProcess>> holders;
    holders.push_back(hold(member(1), 12));
    ASSERT_TRUE(awaitHelperLog("Busy (this user holds its share of 8 connections), refused peer uid " + member(1) + " ", 4))
        << helperLog().toStdString();
    EXPECT_EQ(ask(member(2)), served);
    EXPECT_EQ(ask(QStringLiteral("0")), served);

    // Eight members hold all places: a ninth is told "busy", root is not.
    for (int i = 2; i <= 8; ++i)
        holders.push_back(hold(member(i), 8));
    ASSERT_TRUE(awaitHelperLog(QStringLiteral("Request restart_system_daemon"), 64)) << helperLog().toStdString();
    EXPECT_EQ(ask(member(9)), replies::helperBusy());
    EXPECT_TRUE(awaitHelperLog("Busy (the helper is full: 64 connections held), refused peer uid " + member(9) + " "));
    EXPECT_EQ(ask(QStringLiteral("0")), served);
    holders.push_back(hold(QStringLiteral("0"), 12));
    ASSERT_TRUE(awaitHelperLog(QStringLiteral("Request restart_system_daemon"), 76)) << helperLog().toStdString();

    QFile::remove(env->path(QStringLiteral("hold")));
    for (std::size_t i = 0; i < holders.size(); ++i) {
        SCOPED_TRACE(i);
        ASSERT_TRUE(holders[i]->waitForFinished(60000));
        EXPECT_EQ(holders[i]->exitCode(), 0) << holders[i]->readAllStandardError().toStdString();
        QStringList replies;
        for (const QByteArray &line : holders[i]->readAllStandardOutput().split('\n'))
            replies << parse(line).value("reply").toString();
        replies.removeLast(); // after the last line's end
        const auto times = [](int count, const QString &reply) { return QVector<QString>(count, reply).toList(); };
        const QStringList expected = i == 0 ? times(8, restarted) + times(4, replies::helperBusy())
                                            : times(i == 8 ? 12 : 8, restarted);
        EXPECT_EQ(replies, expected);
    }
    // Every place is free again.
    for (const int i : {1, 9})
        EXPECT_EQ(ask(member(i)), served) << i;
}

// Root's connections take none of the members' places: while root holds
// some, eight members still hold all of theirs. "Busy" is told once a minute
// for each user and reason: a member told the helper is full, and within the
// minute that it holds its share, reads both as first lines.
TEST_F(HelperPeerTest, RootTakesNoMembersPlaceAndEachReasonForBusyIsToldOnItsOwn)
{
    if (geteuid() != 0)
        GTEST_SKIP() << "needs root to connect as other users";
    // Repeats logged too (at debug level, without the once-a-minute note):
    // the test counts the requests.
    QString tool;
    ASSERT_NO_FATAL_FAILURE(startWithNineMembers(&tool));
    const auto member = [](int i) { return QString::number(HelperPeerTest::member(i)); };
    const QString restart = QString::fromUtf8(restartRequest);
    const QString restarted = "Service " + label + " restarted.";
    const QString requested = QStringLiteral("Request restart_system_daemon (");
    const QString once = QStringLiteral(" (said once a minute for this user)");
    // Restarts hold their connections while the service manager holds.
    const auto hold = [&](const QString &uid, int count) {
        auto process = std::make_unique<QProcess>();
        process->start(QStringLiteral("setpriv"), {"--reuid=" + uid, "--regid=65534", "--clear-groups", tool, "--each",
                                                   QString::number(count), socketPath, restart});
        EXPECT_TRUE(process->waitForStarted());
        return process;
    };
    const auto repliesOf = [](QProcess &holder) {
        EXPECT_TRUE(holder.waitForFinished(60000));
        EXPECT_EQ(holder.exitCode(), 0) << holder.readAllStandardError().toStdString();
        QStringList replies;
        for (const QByteArray &line : holder.readAllStandardOutput().split('\n'))
            replies << parse(line).value("reply").toString();
        replies.removeLast(); // after the last line's end
        return replies;
    };
    const auto times = [](int count, const QString &reply) { return QVector<QString>(count, reply).toList(); };

    env->writeFile(QStringLiteral("hold"), "");
    std::vector<std::unique_ptr<QProcess>> holders;
    holders.push_back(hold(QStringLiteral("0"), 8));
    ASSERT_TRUE(awaitHelperLog(requested, 8)) << helperLog().toStdString();
    for (int i = 1; i <= 8; ++i)
        holders.push_back(hold(member(i), 8));
    ASSERT_TRUE(awaitHelperLog(requested, 72)) << helperLog().toStdString();
    QProcess client;
    client.start(QStringLiteral("setpriv"), {"--reuid=" + member(9), "--regid=65534", "--clear-groups", tool, socketPath,
                                             R"({"request":"check_service_settings","argument":""})"});
    ASSERT_TRUE(client.waitForStarted());
    const qint64 asking = client.processId();
    ASSERT_TRUE(client.waitForFinished(60000));
    EXPECT_EQ(parse(client.readAllStandardOutput()).value("reply").toString(), replies::helperBusy());
    EXPECT_TRUE(awaitHelperLog("Busy (the helper is full: 64 connections held), refused peer uid " + member(9) + " pid "
                               + QString::number(asking) + once))
        << helperLog().toStdString();
    QFile::remove(env->path(QStringLiteral("hold")));
    for (std::size_t i = 0; i < holders.size(); ++i)
        EXPECT_EQ(repliesOf(*holders[i]), times(8, restarted)) << i;

    // The same member over its share, within the minute.
    env->writeFile(QStringLiteral("hold"), "");
    const auto over = hold(member(9), 9);
    EXPECT_TRUE(awaitHelperLog("Busy (this user holds its share of 8 connections), refused peer uid " + member(9)
                               + " pid " + QString::number(over->processId()) + once))
        << helperLog().toStdString();
    QFile::remove(env->path(QStringLiteral("hold")));
    EXPECT_EQ(repliesOf(*over), times(8, restarted) + times(1, replies::helperBusy()));
}

// Each connection reads the user and the group database once, for the
// peer's groups; the allow-list's names are looked up again at most once a
// second, not at each connection. The databases are files of the helper's
// own, each of whose opens the test sees.
TEST_F(HelperPeerTest, EachConnectionReadsTheUserAndGroupDatabasesOnce)
{
    if (geteuid() != 0)
        GTEST_SKIP() << "needs root for a user and group database of the helper's own";
    useUserDatabase("vumo-own:x:4250:65534::/nonexistent:/usr/sbin/nologin\n");
    useGroupDatabase("vumo-test:x:4242:\n");
    // Both lists by name; root, the test, is in neither and is refused.
    startHelper({QStringLiteral("--allowed-users=vumo-own"), QStringLiteral("--allowed-groups=vumo-test")});
    const int watch = ::inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
    ASSERT_GE(watch, 0);
    const auto closeWatch = qScopeGuard([watch] { ::close(watch); });
    // Closes too, so that no two opens in a row are merged into one event.
    const int userDatabase =
        ::inotify_add_watch(watch, QFile::encodeName(env->path(QStringLiteral("passwd"))).constData(), IN_OPEN | IN_CLOSE);
    const int groupDatabase =
        ::inotify_add_watch(watch, QFile::encodeName(env->path(QStringLiteral("group"))).constData(), IN_OPEN | IN_CLOSE);
    ASSERT_GE(userDatabase, 0);
    ASSERT_GE(groupDatabase, 0);

    constexpr int connections = 40;
    std::vector<int> held;
    const auto closeHeld = qScopeGuard([&held] {
        for (const int fd : held)
            ::close(fd);
    });
    for (int i = 0; i < connections; ++i) {
        held.push_back(connectTo(socketPath));
        ASSERT_GE(held.back(), 0);
    }
    // Each is read before it is answered.
    for (const int fd : held)
        ASSERT_EQ(parse(readToEnd(fd)).value("reply").toString(), replies::accessDenied());

    QHash<int, int> opens;
    alignas(struct inotify_event) char buffer[4096];
    ssize_t length = 0;
    while ((length = ::read(watch, buffer, sizeof(buffer))) > 0) {
        for (ssize_t at = 0; at < length;) {
            const auto *event = reinterpret_cast<const struct inotify_event *>(buffer + at);
            if (event->mask & IN_OPEN)
                ++opens[event->wd];
            at += ssize_t(sizeof(struct inotify_event) + event->len);
        }
    }
    // The names' lookups: a few at most while the refusals go by.
    for (const int database : {userDatabase, groupDatabase}) {
        SCOPED_TRACE(database == userDatabase ? "passwd" : "group");
        EXPECT_GE(opens.value(database), connections);
        EXPECT_LT(opens.value(database), connections + connections / 2);
    }
}

// A member that starts a request and never ends it does not keep its place:
// it is dropped at the request's deadline, without an answer.
TEST_F(HelperProcessTest, AMembersUnfinishedRequestIsDroppedAtItsDeadline)
{
    const int fd = connectTo(socketPath);
    ASSERT_GE(fd, 0);
    const auto closeFd = qScopeGuard([fd] { ::close(fd); });
    const QByteArray partial = R"({"request":"check_system_daemon")";
    ASSERT_EQ(::write(fd, partial.constData(), std::size_t(partial.size())), partial.size());

    ASSERT_TRUE(awaitHelperLog(QStringLiteral("Dropped (request not completed in time) peer uid 0 ")))
        << helperLog().toStdString();
    EXPECT_TRUE(readToEnd(fd).isEmpty());
    EXPECT_FALSE(helperLog().contains(QStringLiteral("Request check_system_daemon")));
    EXPECT_TRUE(send(protocol::checkSystemDaemon(), label).contains("reply"));
}

// A member's requests are logged as refusals are: the first of a kind (per
// user and command) in a minute, with what it ran, and each reply once a
// minute; the rest only counted when the minute is over.
TEST_F(HelperPeerTest, AMembersFloodOfRequestsIsLoggedOnceAMinute)
{
    startHelper();
    setServiceActive(true);
    for (int i = 0; i < 60; ++i) {
        SCOPED_TRACE(i);
        ASSERT_TRUE(sendHelperCommand(protocol::checkServiceSettings(), QString()).answered);
        ASSERT_TRUE(sendHelperCommand(protocol::checkSystemDaemon(), label).answered);
        // The helper's output is read meanwhile, as the journal would.
        QCoreApplication::processEvents();
    }
    // Logged after all the others.
    ASSERT_TRUE(sendHelperCommand(protocol::fixHostsFile(), QString()).answered);
    ASSERT_TRUE(awaitHelperLog(QStringLiteral("Request fix_hosts_file ")));
    const QString log = helperLog();
    // Each line, and how its minute's repeats are counted. A minute may have
    // ended meanwhile: then its count comes before the next first.
    const QString checked = "Request " + protocol::checkSystemDaemon() + " (";
    const struct
    {
        QString first;
        QString counted;
    } kinds[] = {
        {"Request " + protocol::checkServiceSettings() + " (", "Request " + protocol::checkServiceSettings() + " from uid 0: "},
        {checked, "Request " + protocol::checkSystemDaemon() + " from uid 0: "},
        {"Reply: " + replies::settingsFileMissing() + " success: false (", "Reply: " + replies::settingsFileMissing() + " success: false: "},
        {"Reply: Service " + label + " is loaded. success: true (", "Reply: Service " + label + " is loaded. success: true: "},
    };
    for (const auto &kind : kinds) {
        SCOPED_TRACE(kind.first.toStdString());
        const int firsts = log.count(kind.first);
        EXPECT_GE(firsts, 1);
        EXPECT_LE(firsts, 1 + log.count(kind.counted)) << log.toStdString();
    }
    // What a check runs is logged with its request.
    EXPECT_LE(log.count(QStringLiteral("Run ")), log.count(checked)) << log.toStdString();
}

// As installed (no --log-repeats), a flood of any one kind of request leaves
// a handful of lines, whichever unit writes them: the first of each line in
// the minute, a failure's included, each at its own priority as the journal
// reads it, and no Debug line of any category.
TEST_F(HelperPeerTest, AFloodOfEachKindOfRequestLeavesAHandfulOfLines)
{
    helperLogsToJournalStream = true;
    startHelper();
    // Its start-up lines (a warning for a group this machine lacks) come
    // before the floods: a connection starts it.
    const int fd = connectTo(socketPath);
    ASSERT_GE(fd, 0);
    ::close(fd);
    ASSERT_TRUE(awaitHelperLog(QStringLiteral("ch.orlaxe.vumo.helper: Vumo privileged helper "))) << helperLog().toStdString();
    setServiceActive(true);
    // Starts and restarts unspaced: the flood is not kept waiting.
    env->writeFile(QStringLiteral("startlimit"), "StartLimitIntervalUSec=0\nStartLimitBurst=0\n");
    const QString settings = serviceSettingsFilePath();
    const QString elsewhere = env->path(QStringLiteral("elsewhere.ini"));
    const auto linkSettings = [&] {
        QDir().mkpath(QFileInfo(settings).path());
        env->writeFile(QStringLiteral("elsewhere.ini"), "[a]\nb=c\n");
        ASSERT_TRUE(QFile::link(elsewhere, settings));
    };
    const auto noHosts = [&] { QFile::remove(hostsPath); };
    const auto hosts = [&] { env->writeFile(QDir(env->path()).relativeFilePath(hostsPath), "127.0.0.1 localhost\n"); };
    const auto noSettings = [&] { QFile::remove(settings); };
    const QString once = QStringLiteral(" (for uid 0; said once a minute for this user)");
    constexpr int warning = 4;
    constexpr int info = 6;
    constexpr int debug = 7;
    // As the journal reads its stream: a line without a priority stands at info.
    const auto priorityOf = [](const QString &line) {
        static const QRegularExpression prefix(QStringLiteral("^<([0-7])>"));
        const QRegularExpressionMatch match = prefix.match(line);
        return match.hasMatch() ? match.captured(1).toInt() : info;
    };
    const struct
    {
        const char *name;
        std::function<void()> prepare;
        QString request;
        QString argument;
        // A line the flood must leave: its outcome, or the failure it meets.
        QString logged;
        // That line's priority, the highest of the flood's lines.
        int priority;
    } cases[] = {
        {"check", [] {}, protocol::checkSystemDaemon(), label, "Reply: Service " + label + " is loaded. success: true (",
         info},
        {"start", [this] { setServiceActive(false); }, protocol::startSystemDaemon(), label,
         "Reply: " + replies::serviceStarted().arg(label) + " success: true (", info},
        {"restart", [this] { setServiceActive(true); }, protocol::restartSystemDaemon(), label,
         "Reply: " + replies::serviceRestarted().arg(label) + " success: true (", info},
        {"hosts file missing", noHosts, protocol::fixHostsFile(), QString(),
         "Unable to open etc/hosts for read. " + hostsPath + once, warning},
        {"hosts file", hosts, protocol::fixHostsFile(), QString(),
         "Reply: " + replies::hostsFileCorrect() + " success: true (", info},
        {"settings file a link, checked", linkSettings, protocol::checkServiceSettings(), QString(),
         "Refused: " + settings + " is a link or not what belongs there; nothing changed." + once, warning},
        {"settings file missing, checked", noSettings, protocol::checkServiceSettings(), QString(),
         "Reply: " + replies::settingsFileMissing() + " success: false (", info},
        {"settings file repaired", [] {}, protocol::createApplicationSupportDir(), QString(),
         replies::settingsFileCreated() + ' ' + settings + once, info},
        {"unknown", [] {}, QStringLiteral("no_such_request"), QString(),
         "Reply: " + replies::unknownRequest() + " success: false (", info},
    };
    constexpr int batches = 3;
    constexpr int requestsPerBatch = 100;
    // Each line's first of the minute, and again with its count when a
    // minute ends meanwhile; a line for each request would be hundreds.
    constexpr int handful = 24;
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        c.prepare();
        if (HasFatalFailure())
            return;
        QCoreApplication::processEvents();
        const int from = helperLog().size();
        const QJsonObject line{{"request", c.request}, {"argument", c.argument}};
        for (int batch = 0; batch < batches; ++batch) {
            QProcess flood;
            flood.start(QStringLiteral(HELPER_REQUEST_TOOL),
                        {QStringLiteral("--each"), QString::number(requestsPerBatch), socketPath,
                         QString::fromUtf8(QJsonDocument(line).toJson(QJsonDocument::Compact))});
            // The helper's output is read meanwhile, as the journal would.
            while (flood.state() != QProcess::NotRunning) {
                flood.waitForFinished(100);
                QCoreApplication::processEvents();
            }
            ASSERT_EQ(flood.exitStatus(), QProcess::NormalExit);
            ASSERT_EQ(flood.exitCode(), 0) << flood.readAllStandardError().toStdString();
            EXPECT_EQ(flood.readAllStandardOutput().count("\"reply\":"), requestsPerBatch);
        }
        const bool logged = awaitHelperLog(c.logged);
        // Everything the helper wrote before its last answer.
        QCoreApplication::processEvents();
        QStringList lines;
        QStringList misplaced;
        for (const QString &text : helperLog().mid(from).split(QLatin1Char('\n'), Qt::SkipEmptyParts)) {
            if (!text.endsWith(QStringLiteral(" more in the minute after the first.")))
                lines << text;
            const int priority = priorityOf(text);
            if (priority == debug || priority < c.priority || (text.contains(c.logged) && priority != c.priority))
                misplaced << text;
        }
        const std::string shown = lines.mid(0, 12).join(QLatin1Char('\n')).toStdString();
        EXPECT_TRUE(logged) << shown;
        EXPECT_LE(lines.size(), handful) << shown;
        EXPECT_TRUE(misplaced.isEmpty()) << misplaced.size() << " lines, the first:\n"
                                         << misplaced.mid(0, 12).join(QLatin1Char('\n')).toStdString();
    }
}

// The helper says which build it is: the full version, as the package has it.
TEST_F(HelperProcessTest, TellsTheBuildsFullVersion)
{
    QProcess version;
    version.start(QStringLiteral(HELPER_EXECUTABLE), {QStringLiteral("--version")});
    ASSERT_TRUE(version.waitForFinished(60000));
    EXPECT_EQ(version.readAllStandardOutput().trimmed(), QByteArray("ch.orlaxe.vumo.helper " VUMO_VERSION));
    // It starts at the first connection, and says so.
    send(protocol::checkServiceSettings(), QString());
    EXPECT_TRUE(awaitHelperLog(QStringLiteral("Vumo privileged helper " VUMO_VERSION " serves users ")))
        << helperLog().toStdString();
}

// Out of descriptors, the helper pauses accepting and goes on once
// connections are given up: its socket stays, and it answers; the
// connections it holds meanwhile are served.
TEST_F(HelperPeerTest, OutOfDescriptorsAcceptingPausesAndGoesOn)
{
    helperDescriptorLimit = 32;
    startHelper({QStringLiteral("--log-repeats")});
    std::vector<int> held;
    const auto closeHeld = qScopeGuard([&held] {
        for (const int fd : held)
            ::close(fd);
    });
    for (int i = 0; i < 48; ++i) {
        held.push_back(connectTo(socketPath));
        ASSERT_GE(held.back(), 0);
    }
    ASSERT_TRUE(awaitHelperLog(QStringLiteral("Cannot accept connections: Too many open files")));
    // A connection taken before is served meanwhile, service manager and all.
    setServiceActive(true);
    const QByteArray check = R"({"request":"check_system_daemon","argument":"ch.orlaxe.vumo.j4.launchd"})" "\n";
    ASSERT_EQ(::send(held.front(), check.constData(), size_t(check.size()), MSG_NOSIGNAL), check.size());
    const QByteArray received = readToEnd(held.front());
    EXPECT_EQ(parse(received).value("reply").toString(), "Service " + label + " is loaded.") << received.toStdString();
    for (const int fd : held)
        ::close(fd);
    held.clear();
    ASSERT_TRUE(awaitHelperLog(QStringLiteral("Accepting connections again after ")));
    EXPECT_TRUE(QFileInfo(socketPath).exists());
    const HelperAnswer answer = sendHelperCommand(protocol::checkSystemDaemon(), label);
    EXPECT_TRUE(answer.answered);
    // Each pause is logged when it starts and when it ends, once (the queue
    // may run it out of descriptors more than once); this request was taken
    // after the last.
    ASSERT_TRUE(awaitHelperLog(QStringLiteral("Request check_system_daemon"), 2));
    const int paused = helperLog().count(QStringLiteral("Cannot accept connections"));
    EXPECT_GE(paused, 1);
    EXPECT_EQ(helperLog().count(QStringLiteral("Accepting connections again after ")), paused) << helperLog().toStdString();
}

TEST_F(HelperPeerTest, AFloodOfRestartsRunsTheServiceManagerOnceAtATimeAndAnswersEveryone)
{
    if (geteuid() != 0)
        GTEST_SKIP() << "needs root to connect as another user";
    // Eight members, each within its share of places.
    QByteArray users;
    QByteArrayList names;
    for (int i = 0; i < 8; ++i) {
        names << "vumo-f" + QByteArray::number(i);
        users += names.last() + ":x:" + QByteArray::number(4270 + i) + ":65534::/nonexistent:/usr/sbin/nologin\n";
    }
    useUserDatabase(users);
    useGroupDatabase("vumo-test:x:4242:" + names.join(',') + "\n");
    startHelper({QStringLiteral("--allowed-users=root"), QStringLiteral("--allowed-groups=4242"),
                 QStringLiteral("--log-repeats")});
    setServiceActive(true);
    QString tool;
    ASSERT_NO_FATAL_FAILURE(openToNobody(&tool));
    auto client = [this, &tool](const QString &request, const QString &argument, int member = 0) {
        auto process = std::make_unique<QProcess>();
        const QJsonObject line{{"request", request}, {"argument", argument}};
        process->start(QStringLiteral("setpriv"),
                       {QStringLiteral("--reuid=%1").arg(4270 + member), "--regid=65534", "--clear-groups", tool,
                        socketPath, QString::fromUtf8(QJsonDocument(line).toJson(QJsonDocument::Compact))});
        return process;
    };

    // A restart runs first and holds until every other request has reached
    // the helper; the others come at once behind it, mixed: restarts, starts
    // and checks of the service, and the same for pcscd, which the helper
    // does not serve.
    env->writeFile(QStringLiteral("hold"), "");
    auto first = client(protocol::restartSystemDaemon(), label);
    ASSERT_TRUE(awaitHelperLog(QStringLiteral("Run ") + serviceManagerPath + QStringLiteral(" try-restart ")));
    struct Kind
    {
        QString request;
        QString argument;
        QString reply;
        bool success;
    };
    const QString unknown = QStringLiteral("Unknown service label.");
    const QString pcscd = QStringLiteral("pcscd");
    const Kind kinds[] = {
        {protocol::restartSystemDaemon(), label, "Service " + label + " restarted.", true},
        {protocol::startSystemDaemon(), label, "Service " + label + " was already running; nothing to start.", true},
        {protocol::checkSystemDaemon(), label, "Service " + label + " is loaded.", true},
        {protocol::restartSystemDaemon(), pcscd, unknown, false},
        {protocol::startSystemDaemon(), pcscd, unknown, false},
        {protocol::checkSystemDaemon(), pcscd, unknown, false},
    };
    constexpr int clientsPerKind = 8;
    std::vector<std::pair<const Kind *, std::unique_ptr<QProcess>>> clients;
    for (int i = 0; i < clientsPerKind; ++i) {
        for (const Kind &kind : kinds)
            clients.emplace_back(&kind, client(kind.request, kind.argument, i));
    }
    for (const QString &request : {protocol::startSystemDaemon(), protocol::checkSystemDaemon()})
        ASSERT_TRUE(awaitHelperLog("Request " + request, 2 * clientsPerKind)) << helperLog().toStdString();
    ASSERT_TRUE(awaitHelperLog("Request " + protocol::restartSystemDaemon(), 2 * clientsPerKind + 1));
    QFile::remove(env->path(QStringLiteral("hold")));

    ASSERT_TRUE(first->waitForFinished(60000));
    EXPECT_EQ(parse(first->readAllStandardOutput()).value("reply").toString(), "Service " + label + " restarted.");
    for (auto &[kind, process] : clients) {
        SCOPED_TRACE((kind->request + QLatin1Char(' ') + kind->argument).toStdString());
        ASSERT_TRUE(process->waitForFinished(60000));
        EXPECT_EQ(process->exitCode(), 0) << process->readAllStandardError().toStdString();
        const QJsonObject reply = parse(process->readAllStandardOutput());
        EXPECT_EQ(reply.value("success").toBool(!kind->success), kind->success);
        EXPECT_EQ(reply.value("reply").toString(), kind->reply);
    }
    // Each call ran once, each after the one before had ended; every request
    // joined the equal call under way or waiting.
    QStringList calls = serviceManagerCalls();
    ASSERT_GE(calls.size(), restartCalls.size());
    EXPECT_EQ(calls.mid(0, restartCalls.size()), restartCalls);
    calls = calls.mid(restartCalls.size());
    calls.sort();
    // The starts find the socket listening; the checks read it too.
    QStringList expected{socketActiveCall, socketActiveCall};
    expected.sort();
    EXPECT_EQ(calls, expected);
    EXPECT_EQ(serviceManagerOverlaps(), QStringList());
    EXPECT_EQ(helperChildren(), QList<qint64>());
    // Nothing but the helper itself, whose options name the folder.
    EXPECT_EQ(processesNaming(env->path(), helperPid()), QStringList());
}

TEST_F(HelperProcessTest, ACallWhoseClientsWentAwayIsNotRun)
{
    setServiceActive(true);
    env->writeFile(QStringLiteral("hold"), "");
    auto restarting = sendRequest(socketPath, restartRequest);
    ASSERT_TRUE(awaitHelperLog(QStringLiteral("Run ") + serviceManagerPath + QStringLiteral(" try-restart ")));

    // Clients ask to start the service behind the restart, then go away.
    std::vector<std::unique_ptr<QLocalSocket>> leaving;
    for (int i = 0; i < 3; ++i)
        leaving.push_back(sendRequest(socketPath, R"({"request":"start_system_daemon","argument":"ch.orlaxe.vumo.j4.launchd"})"));
    ASSERT_TRUE(awaitHelperLog(QStringLiteral("Request start_system_daemon"), 3));
    leaving.clear();

    QFile::remove(env->path(QStringLiteral("hold")));
    EXPECT_TRUE(awaitReply(*restarting).value("success").toBool());
    // A call made afterwards runs at once: nothing is left of theirs.
    EXPECT_TRUE(send(protocol::checkSystemDaemon(), label).value("success").toBool());
    EXPECT_EQ(serviceManagerCalls(), restartCalls + QStringList{"is-active --quiet " + label + ".socket"});
    EXPECT_TRUE(awaitHelperLog("No client waits for start " + label + ".socket any more; not run."));
}

TEST_F(HelperProcessTest, RestartsAreSpacedByTheUnitsStartLimit)
{
    setServiceActive(true);
    env->writeFile(QStringLiteral("startlimit"), "StartLimitIntervalUSec=1h\nStartLimitBurst=3\n");
    EXPECT_TRUE(send(protocol::restartSystemDaemon(), label).value("success").toBool());
    EXPECT_TRUE(awaitHelperLog("Start limit of " + label + ".service: 3 starts in 3600000 ms; starts and restarts at "
                               "least 1800001 ms apart."));

    // The next restart waits for its turn; other calls are answered meanwhile.
    auto waiting = sendRequest(socketPath, restartRequest);
    ASSERT_TRUE(awaitHelperLog("The try-restart of " + label + ".service waits "));
    EXPECT_TRUE(send(protocol::checkSystemDaemon(), label).value("success").toBool());
    // Its client gives up: the restart is dropped.
    waiting.reset();
    ASSERT_TRUE(awaitHelperLog("No client waits for " + restartCall + " any more; not run."));
    EXPECT_EQ(serviceManagerCalls(),
              (restartCalls + QStringList{startLimitCall, "is-active --quiet " + label + ".socket"}));
}

// A socket the administrator disabled or masked stays as it is, for a start
// and a restart alike: the helper only reads its state and says so. Any
// other state goes on to the call.
TEST_F(HelperProcessTest, NoRequestStartsWhatTheAdministratorSwitchedOff)
{
    struct Case
    {
        const char *state;
        bool switchedOff;
    };
    for (const QString &request : {protocol::startSystemDaemon(), protocol::restartSystemDaemon()}) {
        const bool start = request == protocol::startSystemDaemon();
        // A socket not yet listening to start, a service running to restart.
        setServiceActive(!start);
        for (const Case &c : {Case{"disabled", true}, Case{"masked", true}, Case{"masked-runtime", true},
                              Case{"static", false}, Case{"enabled", false}}) {
            SCOPED_TRACE(request.toStdString() + " " + c.state);
            env->writeFile(QStringLiteral("enabled-state"), QByteArray(c.state) + "\n");
            clearServiceManagerCalls();
            const QJsonObject reply = send(request, label);
            EXPECT_EQ(reply.value("success").toBool(c.switchedOff), !c.switchedOff);
            const QStringList calls = start ? startCalls : restartCalls;
            if (c.switchedOff) {
                EXPECT_EQ(reply.value("reply").toString(),
                          "Service " + label + " was switched off by the administrator (" + c.state + ").");
                EXPECT_TRUE(vumosuite::replies::isServiceSwitchedOff(reply.value("reply").toString(), label));
                EXPECT_EQ(serviceManagerCalls(), calls.mid(0, start ? 3 : 2));
            } else {
                EXPECT_EQ(reply.value("reply").toString(),
                          "Service " + label + (start ? " started." : " restarted."));
                EXPECT_EQ(serviceManagerCalls(), calls);
            }
        }
    }
}

// Starts of the socket are spaced by its start limit as restarts are, for
// every client together.
TEST_F(HelperProcessTest, StartsAreSpacedByTheSocketsStartLimit)
{
    env->writeFile(QStringLiteral("startlimit"), "StartLimitIntervalUSec=1h\nStartLimitBurst=3\n");
    const QString startRequest = R"({"request":"start_system_daemon","argument":"ch.orlaxe.vumo.j4.launchd"})";
    EXPECT_TRUE(send(protocol::startSystemDaemon(), label).value("success").toBool());
    EXPECT_TRUE(awaitHelperLog("Start limit of " + socketUnit + ": 3 starts in 3600000 ms; starts and restarts at "
                               "least 1800001 ms apart."));
    auto waiting = sendRequest(socketPath, startRequest.toUtf8());
    ASSERT_TRUE(awaitHelperLog("The start of " + socketUnit + " waits "));
    waiting.reset();
    ASSERT_TRUE(awaitHelperLog("No client waits for start " + socketUnit + " any more; not run."));
    EXPECT_EQ(serviceManagerCalls().count("start " + socketUnit), 1);
}

TEST_F(HelperProcessTest, CreatesTheConfigurationDirectoryAndTheWholeSettingsFile)
{
    const QJsonObject reply = send(protocol::createApplicationSupportDir(), QString());
    EXPECT_TRUE(reply.value("success").toBool());
    EXPECT_EQ(reply.value("reply").toString(), QStringLiteral("Settings file created."));

    QDir directory = QFileInfo(settingsFile()).dir();
    while (directory.absolutePath() != QDir(systemRootPath).absolutePath()) {
        EXPECT_EQ(fileMode(directory.absolutePath()), 0755u) << directory.absolutePath().toStdString();
        ASSERT_TRUE(directory.cdUp());
    }
    QFile shipped(QStringLiteral(BUILD_APPLICATION_ROOT "/share/vumo/Vumo-Service.ini"));
    ASSERT_TRUE(shipped.open(QIODevice::ReadOnly));
    EXPECT_EQ(readFile(settingsFile()), shipped.readAll());
    EXPECT_EQ(fileMode(settingsFile()), 0600u);
    EXPECT_EQ(QFileInfo(settingsFile()).ownerId(), 0u);
}

// The service runs as the owner of its system root: what the helper makes
// there, it must be able to read and write beside.
TEST_F(HelperProcessTest, WhatItMakesUnderTheSystemRootBelongsToTheServiceUser)
{
    if (geteuid() != 0)
        GTEST_SKIP() << "giving files away needs root";
    ASSERT_EQ(::chown(QFile::encodeName(systemRootPath).constData(), 4243, 4244), 0);
    for (const QByteArray &existing : {QByteArray(), QByteArray("[ch.orlaxe.vumo-service.veka]\nuser=a\n")}) {
        SCOPED_TRACE(existing.isEmpty() ? "created" : "completed");
        if (!existing.isEmpty())
            ::chown(QFile::encodeName(writeSettingsFile(existing)).constData(), 0, 0);
        EXPECT_TRUE(send(protocol::createApplicationSupportDir(), QString()).value("success").toBool());
        EXPECT_EQ(fileMode(settingsFile()), 0600u);
        for (QDir directory(settingsFile()); directory.absolutePath() != QDir(systemRootPath).absolutePath();
             directory.cdUp()) {
            const QFileInfo info(directory.absolutePath());
            EXPECT_EQ(info.ownerId(), 4243u) << info.filePath().toStdString();
            EXPECT_EQ(info.groupId(), 4244u) << info.filePath().toStdString();
        }
    }
}

TEST_F(HelperProcessTest, CompletesAnExistingSettingsFileAndKeepsTheAdministratorsValues)
{
    const QByteArray existing =
        "[ch.orlaxe.vumo-service]\n"
        "acceptedDomains=praxis[.]test\n"
        "\n"
        "[ch.orlaxe.vumo-service.veka]\n"
        "user=practice\n"
        "language=fr\n"
        "url=\n"
        "\n"
        "[ch.orlaxe.vumo.webservice]\n"
        "url=https://vendor.example/\n";
    const QString path = writeSettingsFile(existing);
    ::chmod(QFile::encodeName(path).constData(), 0644);

    const QJsonObject reply = send(protocol::createApplicationSupportDir(), QString());
    EXPECT_TRUE(reply.value("success").toBool());

    const QByteArray expected =
        "[ch.orlaxe.vumo-service]\n"
        "acceptedDomains=praxis[.]test\n"
        "\n"
        "[ch.orlaxe.vumo-service.veka]\n"
        "user=practice\n"
        "language=fr\n"
        "url=https://veka.invalid/\n"
        "password=not-configured\n"
        "\n"
        "[ch.orlaxe.vumo.webservice]\n"
        "url=https://vendor.example/\n";
    EXPECT_EQ(readFile(path), expected);
    EXPECT_EQ(fileMode(path), 0600u);
}

TEST_F(HelperProcessTest, LeavesAValidSettingsFileItsOwnerAndModeAsTheAdministratorSetThem)
{
    const QByteArray valid =
        "; the practice's own\n"
        "[ch.orlaxe.vumo-service.veka]\nuser=a\npassword=b\nlanguage=it\nurl=https://veka.example/\n"
        "[ch.orlaxe.vumo.webservice]\nurl=https://vendor.example/\n";
    const QString path = writeSettingsFile(valid);
    ::chmod(QFile::encodeName(path).constData(), 0640);

    const QJsonObject reply = send(protocol::createApplicationSupportDir(), QString());
    EXPECT_TRUE(reply.value("success").toBool());
    EXPECT_EQ(reply.value("reply").toString(), QStringLiteral("Settings file is valid."));
    EXPECT_EQ(readFile(path), valid);
    EXPECT_EQ(fileMode(path), 0640u);
}

// The service's user owns the system root and so may plant links in it: the
// helper refuses them, and what they point to keeps owner, mode and bytes.
TEST_F(HelperProcessTest, RefusesLinksPlantedInTheServicesTreeAndLeavesTheirTargetsAlone)
{
    if (geteuid() != 0)
        GTEST_SKIP() << "the tree's owner and the targets' owner differ only as root";
    const QString configuration = QFileInfo(settingsFile()).path();
    const QString rootFile = env->path(QStringLiteral("etc/cron.daily/job"));
    const QString rootFolder = env->path(QStringLiteral("etc/rootfolder"));
    const QByteArray script = "#!/bin/sh\necho from root\n";

    struct Case
    {
        const char *name;
        std::function<void()> plant;
        QString reply;
    };
    const auto symlinkAt = [](const QString &target, const QString &at) {
        QDir().mkpath(QFileInfo(at).path());
        ASSERT_EQ(::symlink(QFile::encodeName(target).constData(), QFile::encodeName(at).constData()), 0) << at.toStdString();
    };
    const Case cases[] = {
        {"the settings file a link to a root file", [&] { symlinkAt(rootFile, settingsFile()); },
         replies::settingsFileIsLink()},
        {"the settings file a second name of a root file",
         [&] {
             QDir().mkpath(configuration);
             ASSERT_EQ(::link(QFile::encodeName(rootFile).constData(), QFile::encodeName(settingsFile()).constData()), 0);
         },
         replies::settingsFileIsLink()},
        {"the configuration folder a link to a root folder", [&] { symlinkAt(rootFolder, configuration); },
         replies::configurationDirectoryIsLink()},
        {"a folder above it a link to a root folder",
         [&] { symlinkAt(rootFolder, systemRootPath + QStringLiteral("/Library")); },
         replies::configurationDirectoryIsLink()},
        {"a folder above it a file", [&] { env->writeFile(QStringLiteral("system/Library"), "x"); },
         replies::configurationDirectoryIsLink()},
    };
    struct Status
    {
        QByteArray bytes;
        QStringList entries;
        struct stat file = {};
        struct stat folder = {};
    };
    const auto status = [&] {
        Status now;
        now.bytes = readFile(rootFile);
        now.entries = QDir(rootFolder).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden | QDir::System);
        ::stat(QFile::encodeName(rootFile).constData(), &now.file);
        ::stat(QFile::encodeName(rootFolder).constData(), &now.folder);
        return now;
    };

    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // The package's tree: its user's, the targets root's.
        QDir(systemRootPath).removeRecursively();
        QDir().mkpath(systemRootPath);
        ASSERT_EQ(::chown(QFile::encodeName(systemRootPath).constData(), 4243, 4244), 0);
        QDir(rootFolder).removeRecursively();
        QDir().mkpath(rootFolder);
        env->writeFile(QStringLiteral("etc/rootfolder/keep"), "kept");
        env->writeFile(QDir(env->path()).relativeFilePath(rootFile), script);
        ::chmod(QFile::encodeName(rootFile).constData(), 0755);
        c.plant();
        if (HasFatalFailure())
            return;
        const Status before = status();

        for (const QString &request : {protocol::createApplicationSupportDir(), protocol::checkServiceSettings()}) {
            SCOPED_TRACE(request.toStdString());
            const QJsonObject reply = send(request, QString());
            EXPECT_FALSE(reply.value("success").toBool(true));
            EXPECT_EQ(reply.value("reply").toString(), c.reply);
        }
        const Status after = status();
        EXPECT_EQ(after.bytes, script);
        EXPECT_EQ(after.entries, before.entries);
        EXPECT_EQ(after.entries, QStringList{QStringLiteral("keep")});
        EXPECT_EQ(after.file.st_uid, 0u);
        EXPECT_EQ(after.file.st_gid, 0u);
        EXPECT_EQ(after.file.st_mode & 07777, 0755u);
        EXPECT_EQ(after.folder.st_uid, before.folder.st_uid);
        EXPECT_EQ(after.folder.st_mode, before.folder.st_mode);
    }
    // Each refusal is in the helper's log.
    EXPECT_TRUE(awaitHelperLog(QStringLiteral("Refused:"), 2 * int(std::size(cases))));
}

// What stands in place of the settings file is opened without waiting on it.
TEST_F(HelperProcessTest, ASettingsFileThatIsAFifoIsNoRegularFileAndNothingWaits)
{
    QDir().mkpath(QFileInfo(settingsFile()).path());
    ASSERT_EQ(::mkfifo(QFile::encodeName(settingsFile()).constData(), 0600), 0);
    EXPECT_EQ(send(protocol::createApplicationSupportDir(), QString()).value("reply").toString(),
              replies::settingsFileNotRegular());
    EXPECT_EQ(send(protocol::checkServiceSettings(), QString()).value("reply").toString(), replies::settingsFileMissing());
    EXPECT_TRUE(QFileInfo(settingsFile()).exists());
}

TEST_F(HelperProcessTest, ChecksTheSettingsFileWithoutChangingIt)
{
    struct Case
    {
        const char *name;
        QByteArray content; // empty: no file
        bool complete;
        QString reply;
    };
    const Case cases[] = {
        {"no file", QByteArray(), false, QStringLiteral("Settings file does not exist.")},
        {"complete",
         "[ch.orlaxe.vumo-service.veka]\nuser=a\npassword=b\nlanguage=it\nurl=https://veka.example/\n"
         "[ch.orlaxe.vumo.webservice]\nurl=https://vendor.example/\n",
         true, QStringLiteral("Settings file is valid.")},
        {"a value empty",
         "[ch.orlaxe.vumo-service.veka]\nuser=a\npassword=\nlanguage=it\nurl=https://veka.example/\n"
         "[ch.orlaxe.vumo.webservice]\nurl=https://vendor.example/\n",
         false, QStringLiteral("Settings missing: ch.orlaxe.vumo-service.veka/password.")},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        QFile::remove(settingsFile());
        if (!c.content.isEmpty()) {
            writeSettingsFile(c.content);
            ::chmod(QFile::encodeName(settingsFile()).constData(), 0644);
        }
        const QJsonObject reply = send(protocol::checkServiceSettings(), QString());
        EXPECT_EQ(reply.value("success").toBool(!c.complete), c.complete);
        EXPECT_EQ(reply.value("reply").toString(), c.reply);
        EXPECT_EQ(readFile(settingsFile()), c.content);
        if (!c.content.isEmpty()) {
            EXPECT_EQ(fileMode(settingsFile()), 0644u);
        }
    }
}

TEST_F(HelperProcessTest, SettingsFilesWithoutSectionOrEndingNewlineAreCompleted)
{
    struct Case
    {
        const char *name;
        QByteArray existing;
        QByteArray expected;
    };
    const QByteArray veka = "[ch.orlaxe.vumo-service.veka]\nuser=a\npassword=b\nlanguage=it\nurl=u\n";
    const Case cases[] = {
        {"web service section missing, no final newline", veka.chopped(1),
         veka + "\n[ch.orlaxe.vumo.webservice]\nurl=" + defaultVumoWebserviceUrl().toUtf8() + "\n"},
        {"empty file", "",
         "[ch.orlaxe.vumo-service.veka]\nuser=not-configured\npassword=not-configured\nlanguage=de\n"
         "url=https://veka.invalid/\n\n[ch.orlaxe.vumo.webservice]\nurl=" + defaultVumoWebserviceUrl().toUtf8() + "\n"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        const QString path = writeSettingsFile(c.existing);
        EXPECT_TRUE(send(protocol::createApplicationSupportDir(), QString()).value("success").toBool());
        EXPECT_EQ(readFile(path), c.expected);
        EXPECT_TRUE(missingServiceSettings(QSettings(path, QSettings::IniFormat)).isEmpty());
    }
}

TEST_F(HelperProcessTest, InstallsItselfItsUnitsAndEnablesItsSocket)
{
    if (geteuid() != 0)
        GTEST_SKIP() << "installing needs root";
    QProcess install;
    install.setProcessChannelMode(QProcess::MergedChannels);
    install.start(QStringLiteral(HELPER_EXECUTABLE), QStringList{QStringLiteral("--install")} + helperOptions());
    ASSERT_TRUE(install.waitForFinished(60000));
    EXPECT_EQ(install.exitCode(), 0) << install.readAll().toStdString();

    const QString installed = installRootPath + installedHelperSystemPath();
    QFile own(QStringLiteral(HELPER_EXECUTABLE));
    ASSERT_TRUE(own.open(QIODevice::ReadOnly));
    EXPECT_EQ(readFile(installed), own.readAll());
    EXPECT_EQ(fileMode(installed), 0755u);
    EXPECT_EQ(QFileInfo(installed).ownerId(), 0u);

    const QString units = installRootPath + QStringLiteral("/etc/systemd/system/");
    const QByteArray service = readFile(units + QStringLiteral("ch.orlaxe.vumo.helper.service"));
    EXPECT_TRUE(service.contains("\nExecStart=" + installedHelperSystemPath().toUtf8() + " --system-root "
                                 + QByteArray(vumo::installdefaults::systemRoot) + "\n"))
        << service.toStdString();
    EXPECT_TRUE(readFile(units + QStringLiteral("ch.orlaxe.vumo.helper.socket")).contains("FileDescriptorName=Listener"));
    EXPECT_EQ(fileMode(units + QStringLiteral("ch.orlaxe.vumo.helper.socket")), 0644u);
    EXPECT_EQ(serviceManagerCalls(), (QStringList{"daemon-reload", "stop ch.orlaxe.vumo.helper.service",
                                                  "enable --now ch.orlaxe.vumo.helper.socket"}));
}

// Root runs the helper, from its unit or typed with whatever environment the
// caller left: what the environment names (programs, paths, users) counts
// for nothing, in either mode; only the options do.
TEST_F(HelperPeerTest, TakesItsSettingsFromItsOptionsAndNoneFromItsEnvironment)
{
    if (geteuid() != 0)
        GTEST_SKIP() << "installing needs root";
    const QString record = env->path(QStringLiteral("trap-calls"));
    const QString trap = writeScript(QStringLiteral("trap/bin/systemctl"), "echo \"$0 $*\" >> '" + record.toUtf8() + "'\n");
    const QString trapRoot = env->path(QStringLiteral("trap"));
    const QStringList environment{
        "VUMO_SERVICE_MANAGER=" + trap,       "VUMO_JOURNAL=" + trap,
        "OX_SYSTEM_ROOT=" + trapRoot,         "OX_HOSTS_FILE=" + trapRoot + "/hosts",
        "VUMO_HELPER_INSTALL_ROOT=" + trapRoot, "VUMO_HELPER_ALLOWED_USERS=4242",
        "VUMO_HELPER_ALLOWED_GROUPS=4242",    "PATH=" + trapRoot + "/bin",
    };
    startHelper({}, environment);
    setServiceActive(true);
    env->writeFile(QStringLiteral("etc/hosts"), "127.0.0.1 localhost\n");
    EXPECT_TRUE(sendHelperCommand(protocol::checkSystemDaemon(), label).reply.value("success").toBool());
    EXPECT_TRUE(sendHelperCommand(protocol::createApplicationSupportDir(), QString()).reply.value("success").toBool());
    EXPECT_TRUE(sendHelperCommand(protocol::fixHostsFile(), QString()).reply.value("success").toBool());
    EXPECT_TRUE(QFileInfo::exists(serviceSettingsFilePath()));
    EXPECT_TRUE(readFile(hostsPath).contains("local.vumo.orlaxe.ch"));

    QProcess install;
    install.setProcessChannelMode(QProcess::MergedChannels);
    QProcessEnvironment callers = QProcessEnvironment::systemEnvironment();
    for (const QString &variable : environment)
        callers.insert(variable.section(QLatin1Char('='), 0, 0), variable.section(QLatin1Char('='), 1));
    install.setProcessEnvironment(callers);
    install.start(QStringLiteral(HELPER_EXECUTABLE), QStringList{QStringLiteral("--install")} + helperOptions());
    ASSERT_TRUE(install.waitForFinished(60000));
    EXPECT_EQ(install.exitCode(), 0) << install.readAll().toStdString();
    EXPECT_TRUE(QFileInfo::exists(installRootPath + installedHelperSystemPath()));

    EXPECT_EQ(readFile(record), QByteArray());
    EXPECT_EQ(QDir(trapRoot).entryList(QDir::AllEntries | QDir::NoDotAndDotDot), QStringList{QStringLiteral("bin")});
    // What the helper runs gets none of it either.
    const QByteArray programs = "\n" + readFile(env->path(QStringLiteral("environment")));
    EXPECT_TRUE(programs.contains("\nPATH=/usr/sbin:/usr/bin:/sbin:/bin\n")) << programs.toStdString();
    for (const QString &variable : environment)
        EXPECT_FALSE(programs.contains("\n" + variable.toUtf8() + "\n")) << programs.toStdString();
}

// Options that name a path take an absolute one, once: anything else ends
// the helper before it does a thing (here, before it would find that no
// socket was handed over).
TEST_F(HelperProcessTest, RefusesRelativePathsAndRepeatedOptions)
{
    for (const QStringList &options : {QStringList{"--system-root=relative/root"}, QStringList{"--service-manager=systemctl"},
                                       QStringList{"--hosts-file=/a", "--hosts-file=/b"}}) {
        SCOPED_TRACE(options.join(' ').toStdString());
        QProcess helper;
        helper.setProcessChannelMode(QProcess::MergedChannels);
        helper.start(QStringLiteral(HELPER_EXECUTABLE), options);
        ASSERT_TRUE(helper.waitForFinished(60000));
        EXPECT_EQ(helper.exitCode(), 2) << helper.readAll().toStdString();
    }
}

TEST_F(HelperProcessTest, InstallingACopyOthersMayChangeIsRefused)
{
    if (geteuid() != 0)
        GTEST_SKIP() << "installing needs root";
    struct Case
    {
        const char *name;
        unsigned int uid;
        unsigned int mode;
    };
    const Case cases[] = {
        {"owned by another user", 65534, 0755},
        {"writable by its group", 0, 0775},
        {"writable by everyone", 0, 0757},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        const QString copy = env->path(QStringLiteral("copy/ch.orlaxe.vumo.helper"));
        QFile::remove(copy);
        QDir().mkpath(QFileInfo(copy).path());
        ASSERT_TRUE(QFile::copy(QStringLiteral(HELPER_EXECUTABLE), copy));
        ASSERT_EQ(::chown(QFile::encodeName(copy).constData(), c.uid, 0), 0);
        ASSERT_EQ(::chmod(QFile::encodeName(copy).constData(), c.mode), 0);
        QProcess install;
        install.setProcessChannelMode(QProcess::MergedChannels);
        install.start(copy, QStringList{QStringLiteral("--install")} + helperOptions());
        ASSERT_TRUE(install.waitForFinished(60000));
        EXPECT_EQ(install.exitCode(), 1);
        EXPECT_TRUE(install.readAll().contains("must be owned by root and writable by no one else"));
        EXPECT_FALSE(QFileInfo::exists(installRootPath));
        EXPECT_EQ(serviceManagerCalls(), QStringList());
    }
}

TEST_F(HelperProcessTest, InstallingAsAnotherUserIsRefused)
{
    if (geteuid() != 0)
        GTEST_SKIP() << "needs root to run as another user";
    ::chmod(QFile::encodeName(env->path()).constData(), 0755);
    const QString helper = copyForOtherUsers(QStringLiteral(HELPER_EXECUTABLE));
    ASSERT_TRUE(reachableBy(65534, 65534, helper));
    QProcess install;
    install.setProcessChannelMode(QProcess::MergedChannels);
    install.start(QStringLiteral("setpriv"),
                  QStringList{"--reuid=65534", "--regid=65534", "--clear-groups", helper, "--install"} + helperOptions());
    ASSERT_TRUE(install.waitForFinished(60000));
    EXPECT_EQ(install.exitCode(), 1);
    EXPECT_TRUE(install.readAll().contains("Installing the helper needs root."));
    EXPECT_FALSE(QFileInfo::exists(installRootPath));
    EXPECT_EQ(serviceManagerCalls(), QStringList());
}

// Where the journal reads the helper's standard error, each of its lines
// leads with its level's priority. A request that is not one in JSON is
// refused as the others are: once a minute per user as a warning, its
// repeats as Debug lines.
TEST_F(HelperPeerTest, WhereTheJournalReadsItsStandardErrorEachLineCarriesItsPriority)
{
    helperLogsToJournalStream = true;
    startHelper({QStringLiteral("--log-repeats")});
    const QByteArray notRequests[] = {"not json", R"(["request"])", R"({"argument":"no request"})"};
    for (const QByteArray &line : notRequests) {
        const auto socket = sendRequest(socketPath, line);
        EXPECT_EQ(awaitReply(*socket).value(QStringLiteral("reply")).toString(), replies::badRequest()) << line.constData();
    }
    const QString refused = QStringLiteral("ch.orlaxe.vumo.helper: Refused (not a request in JSON) peer uid %1 pid ")
                                .arg(::getuid());
    ASSERT_TRUE(awaitHelperLog(refused, 3)) << helperLog().toStdString();
    QStringList lines;
    for (const QString &line : helperLog().split(QLatin1Char('\n'))) {
        if (line.contains(refused))
            lines << line;
        // Qt's own form, with no priority.
        EXPECT_FALSE(line.startsWith(QStringLiteral("ch.orlaxe."))) << line.toStdString();
    }
    ASSERT_EQ(lines.size(), 3);
    EXPECT_TRUE(lines.at(0).startsWith("<4>" + refused)) << lines.at(0).toStdString();
    EXPECT_TRUE(lines.at(0).endsWith(QStringLiteral(" (said once a minute for this user)"))) << lines.at(0).toStdString();
    for (const QString &repeat : lines.mid(1))
        EXPECT_TRUE(repeat.startsWith("<7>" + refused)) << repeat.toStdString();
    EXPECT_TRUE(helperLog().contains(QStringLiteral("\n<6>ch.orlaxe.vumo.helper: Vumo privileged helper ")))
        << helperLog().toStdString();
}

// A critical line at its priority; elsewhere than in the journal's stream
// (a terminal, a pipe) the helper writes as before.
TEST_F(HelperPeerTest, ItsCriticalLinesCarryTheirPriorityOnlyInTheJournalsStream)
{
    const QString said =
        QStringLiteral("ch.orlaxe.vumo.helper: No listening socket was handed over; start the helper through its socket unit.\n");
    for (const bool journal : {true, false}) {
        SCOPED_TRACE(journal ? "the journal's stream" : "a pipe");
        QProcess helper;
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.insert(QStringLiteral("ASAN_OPTIONS"), QStringLiteral("detect_leaks=0:verify_asan_link_order=0"));
        environment.remove(QStringLiteral("LISTEN_FDS"));
        helper.setProcessEnvironment(environment);
        const QString script = journal ? QStringLiteral("export JOURNAL_STREAM=$(stat -L -c %d:%i /proc/self/fd/2); exec \"$@\"")
                                       : QStringLiteral("unset JOURNAL_STREAM; exec \"$@\"");
        helper.start(QStringLiteral("sh"), {QStringLiteral("-c"), script, QStringLiteral("sh"), QStringLiteral(HELPER_EXECUTABLE)});
        ASSERT_TRUE(helper.waitForFinished(60000));
        EXPECT_EQ(helper.exitCode(), 1);
        EXPECT_EQ(QString::fromLocal8Bit(helper.readAllStandardError()), (journal ? QStringLiteral("<2>") : QString()) + said);
    }
}
