// The list of contexts, read at the service's plain-HTTP address from the
// user settings.
#include "requesttest.h"

#include <VumoUILib/webservice/localservice.h>
#include <VumoUILib/webservice/request/getcontextlist.h>

using namespace webservice::request;
using requesttest::Recorder;
using testsupport::ScriptedAnswer;
using testsupport::ServiceProcess;

namespace {

// Runs GetContextList against a service process whose plug-ins and protocol the derived fixtures
// choose. SetUp writes the service's address to the user settings, and list() turns one request
// into recorded lines for the tests to compare.
class GetContextListTest : public requesttest::ServiceTest
{
protected:
    explicit GetContextListTest(int plugins = ServiceProcess::TestPlugin, const QByteArray &protocol = "http")
        : ServiceTest(plugins, protocol)
    {
    }

    void SetUp() override
    {
        // Comes before the settings, which take their port from the service.
        ServiceTest::SetUp();
        setUserSetting(webservice::localServiceHostKey(), "127.0.0.1");
        setUserSetting(webservice::localServicePortKey(), service.port());
    }

    // The request is given no address, so it has to find the service through the settings. The
    // recorder is attached before send, so that no signal is missed; a result reads like "done []"
    // or "error ..." with the message.
    QStringList list()
    {
        auto *request = new GetContextList(nullptr);
        Recorder recorder(request);
        request->send();
        EXPECT_TRUE(recorder.waitForEnd());
        return recorder.lines();
    }
};

class ContextPluginListTest : public GetContextListTest
{
protected:
    ContextPluginListTest() : GetContextListTest(ServiceProcess::ContextPlugin) {}
};

// The settings hold a host and a port but no protocol, so the request goes out as plain HTTP
// although this service speaks HTTPS.
class HttpsListTest : public GetContextListTest
{
protected:
    HttpsListTest() : GetContextListTest(ServiceProcess::ContextPlugin, "https") {}
};

} // namespace

TEST_F(GetContextListTest, ScriptedAnswers)
{
    struct Case
    {
        QByteArray body;
        QString outcome;
        bool warned;
    };
    // An answer that holds no list still ends in done with an empty array. The object "{}" parses
    // and stays silent, while "no json" does not parse and also leaves a warning.
    const QList<Case> cases{
        {"[]", "done []", false},
        {R"([{"_id": "a"}, {"_id": "b"}])", R"(done [{"_id":"a"},{"_id":"b"}])", false},
        {"{}", "done []", false},
        {"no json", "done []", true},
    };
    for (const Case &testCase : cases) {
        SCOPED_TRACE(testCase.body.toStdString());
        ASSERT_TRUE(routes.script("GET", "/context/", ScriptedAnswer::json(testCase.body)));
        // A new capture for each case keeps one case's warning from counting in the next.
        testsupport::LogCapture log;
        EXPECT_EQ(list(), QStringList{testCase.outcome});
        EXPECT_EQ(log.contains(QtWarningMsg, "Could not parse JSON document. ", "ch.orlaxe.vumo.vumoui.getcontextlist"),
                  testCase.warned)
            << log.dump().toStdString();
    }

    // The body is the same "[]" that succeeds above, so the error can come only from the content
    // type.
    ScriptedAnswer plain = ScriptedAnswer::json("[]");
    plain.headers = {qMakePair(QStringLiteral("Content-Type"), QStringLiteral("text/plain"))};
    ASSERT_TRUE(routes.script("GET", "/context/", plain));
    EXPECT_EQ(list(), QStringList{"error Unexpected response format text/plain."});

    const QList<QJsonObject> received = routes.requests("GET", "/context/");
    ASSERT_FALSE(received.isEmpty());
    // The Host header shows that the address came from the settings; the port is left open because
    // it belongs to the running service.
    EXPECT_TRUE(received.first().value("headers").toObject().value("host").toString().startsWith("127.0.0.1:"));
}

// The context plug-in has no list route.
TEST_F(ContextPluginListTest, NoListRoute)
{
    const QStringList lines = list();
    // One line means that the error came alone, without a done beside it.
    ASSERT_EQ(lines.size(), 1);
    EXPECT_TRUE(lines.first().startsWith("error ") && lines.first().contains("server replied")) << lines.first().toStdString();
}

// Plain HTTP to the service's HTTPS port fails in the network layer.
TEST_F(HttpsListTest, PlainHttpToTheHttpsPort)
{
    const QStringList lines = list();
    ASSERT_EQ(lines.size(), 1);
    EXPECT_TRUE(lines.first().startsWith("error ")) << lines.first().toStdString();
}
