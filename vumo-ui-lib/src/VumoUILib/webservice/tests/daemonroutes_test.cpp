// The messages from the context plug-in in the daemon over HTTPS, its
// message store fed through the chunk bus.
#include "statusrequesttest.h"

#include <QJsonArray>
#include <QJsonDocument>

using statustest::run;
using testsupport::ServiceProcess;

namespace {

class MessageRoutesTest : public requesttest::ServiceTest
{
protected:
    MessageRoutesTest() : ServiceTest(ServiceProcess::ContextPlugin | ServiceProcess::TestPlugin) {}
};

} // namespace

TEST_F(MessageRoutesTest, PolledMessagesArriveAndTheirConsumptionEmptiesTheStore)
{
    const QString waiting = "Wait for messages becoming available...";
    const int waitedBefore = service.log().count(waiting);
    statustest::Outcome poll;
    auto *request = new PollMessageEvent(base(), &manager, nullptr);
    poll.follow(request);
    request->send();
    // The request goes out from this thread's event loop.
    ASSERT_TRUE(requesttest::waitUntil([&] { return service.log().count(waiting) > waitedBefore; }));
    EXPECT_TRUE(poll.lines.isEmpty());

    // The second element is no message.
    const QByteArray chunk = R"({"source": "j4-plugin-adswiss", "exchange": "vumo-context-add-messages",
        "messages": [{"id": "m1", "title": "T1", "text": "x", "timestamp": "2024-03-01T10:00:00"},
                     {"title": "no id"},
                     {"id": "m2", "title": "T2", "text": "y", "timestamp": "2024-03-01T10:00:01"}]})";
    ASSERT_EQ(service.request("POST", "/test/chunks", chunk).status, 200);
    // The poll is answered as soon as the first message is there; the others
    // come with the answers to the consumptions, as the library takes them
    // over, until none is left.
    ASSERT_TRUE(poll.waitForEnd());
    QStringList lines = poll.lines;
    QStringList received;
    for (int round = 0; round < 5; ++round) {
        ASSERT_EQ(lines.size(), 1);
        ASSERT_TRUE(lines.first().startsWith("done [")) << lines.first().toStdString();
        const QString ids = lines.first().mid(6).chopped(1);
        if (ids.isEmpty())
            break;
        received += ids.split(',');
        lines = run(new SynchronizeMessages(base(), {ids.split(',')}, &manager, nullptr));
    }
    EXPECT_EQ(received, (QStringList{"m1", "m2"}));
    EXPECT_EQ(lines, QStringList{"done []"});

    // Once the service has stopped, the poll fails twice.
    service.stop();
    lines = run(new PollMessageEvent(base(), &manager, nullptr));
    ASSERT_EQ(lines.size(), 2);
    EXPECT_EQ(lines.at(0), lines.at(1));
}
