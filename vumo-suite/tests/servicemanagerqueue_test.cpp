// The helper's queue of service-manager calls in the test process: a
// service manager of the test's own that records its calls, clients on a
// local socket, and a clock that moves only when the test moves it, so that
// what waits for the start limit's spacing does not depend on the machine's
// pace.
#include <helpercommands.h>
#include <helpersettings.h>
#include <peerlog.h>
#include <servicemanagerqueue.h>

#include <helperreplies.h>
#include <helpershared.h>
#include <testsupport/logcapture.h>
#include <testsupport/tempenvironment.h>

#include <QFile>
#include <QLocalServer>
#include <QLocalSocket>
#include <QLoggingCategory>
#include <QTest>

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <vector>

Q_LOGGING_CATEGORY(helperLogging, "ch.orlaxe.vumo.helper")

namespace {

const QString label = QStringLiteral("ch.orlaxe.vumo.j4.launchd");
const QString socketUnit = label + QStringLiteral(".socket");
const QString serviceUnit = label + QStringLiteral(".service");
const QString startCall = "start " + socketUnit;
const QString restartCall = "try-restart " + serviceUnit;

// Wakes the queue only when the test says.
class TestClock : public ServiceManagerClock
{
public:
    qint64 now() const override { return time; }
    void wakeAt(qint64 at) override
    {
        wake = at;
        armed = true;
    }
    // Moves to `at` (the wake-up asked for by default) and wakes the queue.
    void advance(qint64 at = -1)
    {
        time = at < 0 ? wake : at;
        armed = false;
        emit due();
    }

    qint64 time = 500000;
    qint64 wake = -1;
    // The queue waits for the clock: nothing runs, and all that waits,
    // waits for the spacing.
    bool armed = false;
};

class ServiceManagerQueueTest : public testsupport::TempDirTest
{
protected:
    void SetUp() override
    {
        TempDirTest::SetUp();
        // Records each call; is-active answers from a file per unit,
        // is-enabled from "enabled-state" (enabled when missing), show from
        // "startlimit"; a start or restart holds while "hold" exists.
        const QByteArray dir = env->path().toUtf8();
        systemctl = env->writeFile(QStringLiteral("systemctl"),
            "#!/bin/sh\n"
            "printf '%s\\n' \"$*\" >> '" + dir + "/calls'\n"
            "case \"$1\" in\n"
            "  is-active) [ -f '" + dir + "/active-'\"$3\" ] || exit 3;;\n"
            "  is-enabled) state=$(cat '" + dir + "/enabled-state' 2>/dev/null || echo enabled); echo \"$state\"\n"
            "    [ \"$state\" = enabled ] || exit 1;;\n"
            "  show) cat '" + dir + "/startlimit' 2>/dev/null;;\n"
            "  start|try-restart) i=0; while [ -f '" + dir + "/hold' ] && [ $i -lt 1100 ]; do sleep 0.05; i=$((i + 1)); done;;\n"
            "esac\n"
            "exit 0\n");
        QFile::setPermissions(systemctl, QFileDevice::ReadOwner | QFileDevice::ExeOwner);
        ASSERT_TRUE(server.listen(env->path(QStringLiteral("queue.sock")))) << server.errorString().toStdString();
        queue = std::make_unique<ServiceManagerQueue>(systemctl, QStringLiteral("/bin/false"), &log, &clock);
        QObject::connect(queue.get(), &ServiceManagerQueue::replyReady,
                         [this](QLocalSocket *client, const HelperReply &reply) {
                             replies[client] << reply;
                             if (onReply)
                                 onReply(client);
                         });
    }

    void TearDown() override
    {
        onReply = nullptr;
        QFile::remove(env->path(QStringLiteral("hold")));
        queue.reset();
        clients.clear();
        TempDirTest::TearDown();
    }

    // A client's connection, as the helper holds it.
    QLocalSocket *connectClient()
    {
        auto client = std::make_unique<QLocalSocket>();
        client->connectToServer(server.fullServerName());
        EXPECT_TRUE(client->waitForConnected(10000));
        EXPECT_TRUE(server.waitForNewConnection(10000));
        QLocalSocket *held = server.nextPendingConnection();
        clients.push_back(std::move(client));
        return held;
    }

    void ask(QLocalSocket *client, uid_t user, const QString &request)
    {
        const HelperWork work = planHelperCommand(request, label, HelperSettings());
        ASSERT_FALSE(work.immediate);
        queue->submit(client, user, work.call, true);
    }

    // Runs the queue until it waits for the clock or `done` holds.
    bool settle(const std::function<bool()> &done = nullptr)
    {
        return QTest::qWaitFor([&] { return clock.armed || (done && done()); }, 60000);
    }

    // The client's reply, once it came.
    HelperReply awaitReply(QLocalSocket *client)
    {
        EXPECT_TRUE(QTest::qWaitFor([&] { return !replies.value(client).isEmpty(); }, 60000));
        return replies.value(client).isEmpty() ? HelperReply() : replies[client].takeFirst();
    }

    QStringList calls() const
    {
        QFile file(env->path(QStringLiteral("calls")));
        if (!file.open(QIODevice::ReadOnly))
            return {};
        return QString::fromUtf8(file.readAll()).split(QLatin1Char('\n'), Qt::SkipEmptyParts);
    }
    void clearCalls() const { QFile::remove(env->path(QStringLiteral("calls"))); }
    void setActive(const QString &unit, bool active) const
    {
        if (active)
            env->writeFile(QStringLiteral("active-") + unit, "");
        else
            QFile::remove(env->path(QStringLiteral("active-") + unit));
    }

    QString systemctl;
    TestClock clock;
    PeerLog log;
    QLocalServer server;
    std::vector<std::unique_ptr<QLocalSocket>> clients;
    std::unique_ptr<ServiceManagerQueue> queue;
    QHash<QLocalSocket *, QList<HelperReply>> replies;
    std::function<void(QLocalSocket *)> onReply;
};

// A restart after a start waits the spacing of the start limit, to the
// millisecond of the test's clock, and reads the switch after the wait: an
// administrator who switched the socket off meanwhile is obeyed.
TEST_F(ServiceManagerQueueTest, StartsAndRestartsShareTheSpacingAndReadTheSwitchAfterTheWait)
{
    env->writeFile(QStringLiteral("startlimit"), "StartLimitIntervalUSec=6s\nStartLimitBurst=3\n");
    setActive(serviceUnit, true);
    QLocalSocket *client = connectClient();
    ask(client, 1000, vumosuite::protocol::startSystemDaemon());
    const HelperReply started = awaitReply(client);
    EXPECT_EQ(started.reply, "Service " + label + " started.");
    EXPECT_EQ(calls(), (QStringList{"is-active --quiet " + socketUnit,
                                    "show --property=StartLimitIntervalUSec --property=StartLimitBurst " + socketUnit,
                                    "is-enabled " + socketUnit, startCall}));
    const qint64 startEnded = clock.time;

    clearCalls();
    clock.armed = false;
    ask(client, 1000, vumosuite::protocol::restartSystemDaemon());
    ASSERT_TRUE(settle());
    EXPECT_EQ(clock.wake, startEnded + 3001);
    env->writeFile(QStringLiteral("enabled-state"), "disabled\n");
    // A millisecond short of the spacing it still waits.
    clock.advance(clock.wake - 1);
    ASSERT_TRUE(settle());
    EXPECT_EQ(clock.wake, startEnded + 3001);
    EXPECT_TRUE(replies.value(client).isEmpty());
    clock.advance();
    const HelperReply restarted = awaitReply(client);
    EXPECT_EQ(restarted.reply, "Service " + label + " was switched off by the administrator (disabled).");
    EXPECT_FALSE(restarted.success);
    EXPECT_EQ(calls(), (QStringList{"show --property=StartLimitIntervalUSec --property=StartLimitBurst " + serviceUnit,
                                    "is-enabled " + socketUnit}));
}

// A start finds the socket listening: nothing is started, and the answer
// does not wait for the spacing, nor behind another user's restart that
// waits for it.
TEST_F(ServiceManagerQueueTest, AStartOfAnActiveSocketIsAnsweredAtOnceAndStartsNothing)
{
    env->writeFile(QStringLiteral("startlimit"), "StartLimitIntervalUSec=1h\nStartLimitBurst=3\n");
    setActive(serviceUnit, true);
    QLocalSocket *restarting = connectClient();
    ask(restarting, 1001, vumosuite::protocol::restartSystemDaemon());
    EXPECT_EQ(awaitReply(restarting).reply, "Service " + label + " restarted.");
    ask(restarting, 1001, vumosuite::protocol::restartSystemDaemon());
    ASSERT_TRUE(settle());

    setActive(socketUnit, true);
    clearCalls();
    clock.armed = false;
    QLocalSocket *starting = connectClient();
    ask(starting, 1002, vumosuite::protocol::startSystemDaemon());
    const HelperReply reply = awaitReply(starting);
    EXPECT_EQ(reply.reply, vumosuite::replies::serviceAlreadyRunning().arg(label));
    EXPECT_TRUE(reply.success);
    EXPECT_EQ(calls(), QStringList{"is-active --quiet " + socketUnit});
    EXPECT_TRUE(replies.value(restarting).isEmpty());
}

// One user restarts the service in a loop on two connections while another
// asks to start its socket, again and again: the users take turns. A start
// asked while the loop's restart waits for the spacing goes next; asked
// while one runs, right after it; asked again at once after its own turn,
// after the loop's restart that waited meanwhile. Counted by the service
// manager's calls.
TEST_F(ServiceManagerQueueTest, UsersTakeTurnsAtTheStartLimit)
{
    env->writeFile(QStringLiteral("startlimit"), "StartLimitIntervalUSec=10s\nStartLimitBurst=5\n");
    setActive(serviceUnit, true);
    constexpr uid_t looping = 1001;
    constexpr uid_t starting = 1002;
    QLocalSocket *loops[] = {connectClient(), connectClient()};
    QLocalSocket *asking = connectClient();
    // Each restart's answer brings the next at once.
    onReply = [&](QLocalSocket *client) {
        if (client == loops[0] || client == loops[1])
            ask(client, looping, vumosuite::protocol::restartSystemDaemon());
    };
    for (QLocalSocket *client : loops)
        ask(client, looping, vumosuite::protocol::restartSystemDaemon());
    ASSERT_TRUE(settle());

    enum Moment { WhileARestartWaits, WhileARestartRuns, AfterItsOwnTurn };
    for (int i = 0; i < 12; ++i) {
        const Moment moment = Moment(i % 3);
        SCOPED_TRACE(i);
        // The loop's restarts meanwhile: one to three, none right after the start's own turn.
        const int meanwhile = moment == AfterItsOwnTurn ? 0 : 1 + i / 3 % 3;
        for (int r = 0; r < meanwhile; ++r) {
            clock.advance();
            ASSERT_TRUE(settle());
        }
        const int before = calls().size();
        if (moment == WhileARestartRuns) {
            env->writeFile(QStringLiteral("hold"), "");
            clock.advance();
            ASSERT_TRUE(QTest::qWaitFor([&] { return calls().mid(before).contains(restartCall); }, 60000));
        }
        clock.armed = false;
        ask(asking, starting, vumosuite::protocol::startSystemDaemon());
        QFile::remove(env->path(QStringLiteral("hold")));
        const auto answered = [&] { return !replies.value(asking).isEmpty(); };
        for (int turns = 0; turns < 5 && settle(answered) && !answered(); ++turns)
            clock.advance();
        const QStringList since = calls().mid(before);
        ASSERT_TRUE(answered()) << "still waiting after:\n" << since.join('\n').toStdString();
        EXPECT_EQ(replies[asking].takeFirst().reply, "Service " + label + " started.");
        ASSERT_TRUE(since.contains(startCall));
        EXPECT_EQ(since.mid(0, since.indexOf(startCall)).count(restartCall), moment == WhileARestartWaits ? 0 : 1)
            << since.join('\n').toStdString();
        ASSERT_TRUE(settle());
    }
}

// What counts as a user's turn at the start limit: each user of a call that
// started something, a joined one too; not a start the socket's activity
// answered, nor a check. Seen in which of two waiting calls goes first, and
// in what the spacing is measured from.
TEST_F(ServiceManagerQueueTest, AJoinedCallCountsForEachUserAndACallThatStartsNothingForNone)
{
    constexpr uid_t first = 1001;
    constexpr uid_t other = 1002;
    constexpr uid_t joined = 1003;
    constexpr qint64 spacing = 2501;
    const struct
    {
        const char *name;
        // What `other` does after `first`'s turn.
        std::function<void()> meanwhile;
        // Whether that was a turn of `other`: then `first` goes next.
        bool otherHadATurn;
    } cases[] = {
        {"joins another user's start",
         [&] {
             QLocalSocket *asking = connectClient();
             QLocalSocket *joining = connectClient();
             ask(asking, joined, vumosuite::protocol::startSystemDaemon());
             ask(joining, other, vumosuite::protocol::startSystemDaemon());
             ASSERT_TRUE(settle());
             clock.advance();
             EXPECT_EQ(awaitReply(asking).reply, "Service " + label + " started.");
             EXPECT_EQ(awaitReply(joining).reply, "Service " + label + " started.");
             EXPECT_EQ(calls().count(startCall), 1);
         },
         true},
        {"a start answered by the socket's activity",
         [&] {
             setActive(socketUnit, true);
             QLocalSocket *asking = connectClient();
             ask(asking, other, vumosuite::protocol::startSystemDaemon());
             EXPECT_EQ(awaitReply(asking).reply, vumosuite::replies::serviceAlreadyRunning().arg(label));
             setActive(socketUnit, false);
         },
         false},
        {"a check",
         [&] {
             QLocalSocket *asking = connectClient();
             ask(asking, other, vumosuite::protocol::checkSystemDaemon());
             EXPECT_EQ(awaitReply(asking).reply, vumosuite::replies::serviceNotLoaded().arg(label));
         },
         false},
    };
    env->writeFile(QStringLiteral("startlimit"), "StartLimitIntervalUSec=10s\nStartLimitBurst=5\n");
    setActive(serviceUnit, true);
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        // `first`'s turn, after the spacing of the previous case's calls.
        QLocalSocket *restarting = connectClient();
        clock.advance(clock.time + spacing);
        ask(restarting, first, vumosuite::protocol::restartSystemDaemon());
        ASSERT_EQ(awaitReply(restarting).reply, "Service " + label + " restarted.");
        const qint64 restartEnded = clock.time;
        clock.advance(clock.time + 500);
        ASSERT_NO_FATAL_FAILURE(c.meanwhile());
        // The spacing counts from what started last.
        const qint64 lastStart = c.otherHadATurn ? clock.time : restartEnded;
        clock.advance(clock.time + 1000);
        clearCalls();

        // Both wait for the spacing; `first` asked before `other`.
        QLocalSocket *starting = connectClient();
        QLocalSocket *otherRestarting = connectClient();
        ask(starting, first, vumosuite::protocol::startSystemDaemon());
        ask(otherRestarting, other, vumosuite::protocol::restartSystemDaemon());
        ASSERT_TRUE(settle());
        EXPECT_EQ(clock.wake, lastStart + spacing);
        const auto answered = [&] {
            return !replies.value(starting).isEmpty() && !replies.value(otherRestarting).isEmpty();
        };
        for (int turns = 0; turns < 3 && settle(answered) && !answered(); ++turns)
            clock.advance();
        ASSERT_TRUE(answered()) << calls().join('\n').toStdString();
        EXPECT_EQ(replies[starting].takeFirst().reply, "Service " + label + " started.");
        EXPECT_EQ(replies[otherRestarting].takeFirst().reply, "Service " + label + " restarted.");
        const QStringList made = calls();
        EXPECT_EQ(made.indexOf(startCall) < made.indexOf(restartCall), c.otherHadATurn) << made.join('\n').toStdString();
    }
}

// A call that waits for the spacing says so once, however often the queue
// looks at it meanwhile: other users' checks run while it waits, and a call
// that waits again after another's turn says nothing more.
TEST_F(ServiceManagerQueueTest, ACallThatWaitsForTheSpacingSaysSoOnce)
{
    env->writeFile(QStringLiteral("startlimit"), "StartLimitIntervalUSec=10s\nStartLimitBurst=5\n");
    setActive(serviceUnit, true);
    QLocalSocket *restarting = connectClient();
    ask(restarting, 1001, vumosuite::protocol::restartSystemDaemon());
    ASSERT_EQ(awaitReply(restarting).reply, "Service " + label + " restarted.");

    testsupport::LogCapture log;
    QLocalSocket *starting = connectClient();
    ask(restarting, 1001, vumosuite::protocol::restartSystemDaemon());
    ask(starting, 1002, vumosuite::protocol::startSystemDaemon());
    ASSERT_TRUE(settle());
    for (int i = 0; i < 3; ++i) {
        QLocalSocket *checking = connectClient();
        ask(checking, 1003, vumosuite::protocol::checkSystemDaemon());
        awaitReply(checking);
    }
    const auto answered = [&] { return !replies.value(restarting).isEmpty() && !replies.value(starting).isEmpty(); };
    for (int turns = 0; turns < 3 && settle(answered) && !answered(); ++turns)
        clock.advance();
    ASSERT_TRUE(answered()) << calls().join('\n').toStdString();

    QStringList told;
    for (const testsupport::CapturedMessage &message : log.messages()) {
        if (message.text.contains(QStringLiteral(" to stay below its start limit.")))
            told << (message.type == QtInfoMsg ? QStringLiteral("Info: ") : QStringLiteral("Not info: ")) + message.text;
    }
    const QString info = QStringLiteral("Info: ");
    EXPECT_EQ(told, (QStringList{info + "The try-restart of " + serviceUnit + " waits 2501 ms to stay below its start limit.",
                                 info + "The start of " + socketUnit + " waits 2501 ms to stay below its start limit."}))
        << log.dump().toStdString();
}

} // namespace
