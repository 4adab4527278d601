// The first step of adding an ADSwiss credential against a fake local HIN
// client on the port of the user setting.
#include <outsidepeertest.h>

#include <VumoUILib/task/credentialadditionadswiss.h>

#include <QNetworkReply>
#include <QSettings>

using fakepeers::Answer;
using outsidetest::answer;
using outsidetest::withReplyText;

namespace {

// Each test gets its own fake HIN client and goes through run(), which turns the task's signals
// into text lines; the tests then compare whole signal orders and count what reached the peer.
class CredentialAdditionADSwissTest : public outsidetest::OutsidePeerTest
{
protected:
    void SetUp() override
    {
        OutsidePeerTest::SetUp();
        peer = startPeer("hinclient", Plain);
        // The port is known only once the peer has started, so the setting is written here, before
        // a test creates its task.
        QSettings().setValue(webservice::hinClientPortKey(), peer->port());
    }

    // Every signal of the task until it is gone, and until every request it
    // sent has ended too.
    QStringList run(int timeoutMs = 0)
    {
        // The lambdas below hold this list by reference and are connected without a context
        // object, so they stay connected as long as the task exists. That is why run() waits for
        // the task's end before it returns.
        QStringList lines;
        auto *task = new task::CredentialAdditionADSwiss(manager);
        // With 0 the task keeps its own transfer timeout; only the test with the silent client
        // shortens it.
        if (timeoutMs > 0)
            task->setTransferTimeout(timeoutMs);
        using Task = task::CredentialAdditionADSwiss;
        QObject::connect(task, &Task::localHinIdentitiesProgress, [&lines](const QString &m) { lines << "progress " + m; });
        QObject::connect(task, &Task::localHinIdentitiesError, [&lines](const QString &m) { lines << "error " + m; });
        QObject::connect(task, &Task::localHinIdentitiesSuccess, [&lines](const QVariantList &ids) {
            // Only the names are kept, in the order of the answer; an empty list becomes "success
            // []".
            QStringList names;
            for (const QVariant &id : ids)
                names << id.toMap().value("name").toString();
            lines << "success [" + names.join(", ") + "]";
        });
        QObject::connect(task, &Task::getHinClientStatusProgress, [&lines](const QString &m) { lines << "status progress " + m; });
        QObject::connect(task, &Task::getHinClientStatusError, [&lines](const QString &m) { lines << "status error " + m; });
        QObject::connect(task, &Task::getHinClientStatusSuccess, [&lines] { lines << "status success"; });
        // The task deletes itself, so its end is seen through this guarded pointer and not through
        // the raw one.
        const QPointer<QObject> alive(task);
        task->startFromLocalHinIdentites();
        EXPECT_TRUE(outsidetest::waitForEnd(alive));
        // A probe can outlast the task. Waiting until the manager has no reply left makes the
        // request counts taken after run() final.
        EXPECT_TRUE(outsidetest::waitUntil([this] { return manager.findChildren<QNetworkReply *>().isEmpty(); }));
        return withReplyText(lines);
    }

    std::unique_ptr<fakepeers::FakePeer> peer;
};

} // namespace

TEST_F(CredentialAdditionADSwissTest, IdentitiesRead)
{
    EXPECT_EQ(run(), (QStringList{"progress Trying to fetch HIN identities...", "success [adoe, praxis-muster]"}));

    // No identities is an answer too, not a reason to probe.
    peer->setAnswer("GET", "/clientapi/identities", answer(200, "application/xml", "<identities></identities>"));
    EXPECT_EQ(run(), (QStringList{"progress Trying to fetch HIN identities...", "success []"}));
    // Nothing clears the peer between the two runs, so this covers the filled and the empty list.
    EXPECT_TRUE(peer->requests("GET", "/clientapi/status").isEmpty());
}

// Here the client answers, but not with usable identities: the wrong content type with 200, or the
// right one with 204. Each gives one error and one probe, whose outcome is the last line.
TEST_F(CredentialAdditionADSwissTest, UnreadableIdentitiesProbeTheClient)
{
    struct Case
    {
        Answer identities;
        Answer status;
        QStringList lines;
    };
    // The first case sends the same HTML page twice: it is refused as identities but counts as a
    // running client for the probe. In the second, the text of the JSON "error" member becomes the
    // status error.
    const QList<Case> cases{
        {answer(200, "text/html", "<p/>"), answer(200, "text/html", "<p/>"),
         {"progress Trying to fetch HIN identities...", "error Unexpected response format text/html.",
          "status progress Fetching status of HIN client...", "status success"}},
        {answer(204, "application/xml"), answer(404, "application/json", R"({"error": "No status."})"),
         {"progress Trying to fetch HIN identities...", "error Unexpected response 204.",
          "status progress Fetching status of HIN client...", "status error No status."}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.lines.at(1).toStdString());
        // The peer starts each case afresh, otherwise the second would count the first one's probe
        // too and find 2 instead of 1.
        peer->clear();
        peer->setAnswer("GET", "/clientapi/identities", c.identities);
        peer->setAnswer("GET", "/clientapi/status", c.status);
        EXPECT_EQ(run(), c.lines);
        EXPECT_EQ(peer->requests("GET", "/clientapi/status").size(), 1);
    }
}

// A network failure of the identities request is told twice and starts two
// probes; each probe that ends while the task lives gives a final signal.
TEST_F(CredentialAdditionADSwissTest, NetworkFailuresTellTwice)
{
    // A client that takes every request and never answers.
    peer->setAnswer("GET", "/clientapi/identities", Answer::silent());
    peer->setAnswer("GET", "/clientapi/status", Answer::silent());
    QStringList lines = run(300);
    // Both errors and both probe starts come before the first probe result, which makes six
    // certain lines.
    const QStringList twice{"progress Trying to fetch HIN identities...",
                            "error Request timed out.",
                            "status progress Fetching status of HIN client...",
                            "error Request timed out.",
                            "status progress Fetching status of HIN client...",
                            "status error Request timed out."};
    EXPECT_EQ(lines.mid(0, twice.size()), twice);
    // The second probe may still report before the task is gone, or may not. Six lines are right,
    // and so are seven if the seventh repeats the sixth.
    EXPECT_TRUE(lines.size() == twice.size() || (lines.size() == twice.size() + 1 && lines.last() == twice.last()))
        << lines.join('\n').toStdString();
    // Both probes are sent, even when only one of them gets to report.
    EXPECT_EQ(peer->requests("GET", "/clientapi/status").size(), 2);

    // Nothing listening on the port.
    peer->stop();
    lines = run();
    ASSERT_GE(lines.size(), 6) << lines.join('\n').toStdString();
    // The wording of a refused connection is not fixed here: it is taken from the run itself,
    // checked for "refused", and must then come back unchanged in the later lines. It already
    // begins with "error ", so "status " in front of it gives the probe's line.
    const QString refused = lines.at(1);
    EXPECT_TRUE(refused.contains("refused")) << refused.toStdString();
    const QStringList expected{"progress Trying to fetch HIN identities...",
                               refused,
                               "status progress Fetching status of HIN client...",
                               refused,
                               "status progress Fetching status of HIN client...",
                               "status " + refused};
    EXPECT_EQ(lines.mid(0, expected.size()), expected);
    EXPECT_TRUE(lines.size() == expected.size() || (lines.size() == expected.size() + 1 && lines.last() == expected.last()))
        << lines.join('\n').toStdString();
}
