// The HIN client probe against a fake HIN client on the loopback, and the
// port setting that tells where it listens.
#include "statusrequesttest.h"

#include <fakepeers/fakepeer.h>

#include <testsupport/tempenvironment.h>

#include <QCoreApplication>
#include <QSettings>

using fakepeers::Answer;
using statustest::run;
using statustest::withReplyText;

namespace {

// Both tests share one fake peer and one network manager, and each test gets a fresh pair because
// gtest builds a new fixture object per test.
class HinClientStatusTest : public testsupport::TempDirTest
{
protected:
    void SetUp() override
    {
        TempDirTest::SetUp();
        // A default-constructed QSettings finds its storage through the organization and
        // application names, so both must be set before a test writes the port setting.
        QCoreApplication::setOrganizationName(QStringLiteral("Orlaxe"));
        QCoreApplication::setApplicationName(QStringLiteral("Vumo"));
        QString why;
        ASSERT_TRUE(peer.loadFixture("hinclient", &why)) << why.toStdString();
        ASSERT_TRUE(peer.start(0, &why)) << why.toStdString();
    }

    Answer answer(int status, const QByteArray &contentType, const QByteArray &body)
    {
        Answer result;
        result.status = status;
        result.headers = {qMakePair(QByteArray("Content-Type"), contentType)};
        result.body = body;
        return result;
    }

    // The port is read from the settings on each call, so a test must store the peer's port before
    // it probes. A timeout of 0 leaves the request's own timeout untouched.
    QStringList probe(int timeoutMs = 0)
    {
        auto *request = new GetHinClientStatus(webservice::hinClientPort(), &manager, nullptr);
        if (timeoutMs > 0)
            request->setTransferTimeout(timeoutMs);
        return withReplyText(run(request));
    }

    fakepeers::FakePeer peer;
    QNetworkAccessManager manager;
};

} // namespace

TEST_F(HinClientStatusTest, PortSetting)
{
    EXPECT_EQ(webservice::hinClientPort(), 5017);
    QSettings settings;
    settings.setValue(webservice::hinClientPortKey(), 15017);
    EXPECT_EQ(webservice::hinClientPort(), 15017);
    // A stored value that is no number counts like a missing one: the port falls back to 5017.
    settings.setValue(webservice::hinClientPortKey(), "nowhere");
    EXPECT_EQ(webservice::hinClientPort(), 5017);
}

TEST_F(HinClientStatusTest, OnlyStatus200CountsAsThere)
{
    QSettings().setValue(webservice::hinClientPortKey(), peer.port());
    const QString route = "/clientapi/status";

    // The running client's HTML page.
    EXPECT_EQ(probe(), QStringList{"done 1"});
    ASSERT_EQ(peer.requests().size(), 1);
    EXPECT_EQ(peer.requests().first().path, route);
    EXPECT_EQ(peer.requests().first().headers.value("host"), QStringLiteral("127.0.0.1:%1").arg(peer.port()));

    // Success hangs on the status alone: 200 passes even with an empty body of a foreign type,
    // while 201 and 204 are errors. For a 404 the text comes from the JSON "error" member, or from
    // the reply when the body does not parse. For a 403 the fixed text wins over the body's "No.".
    const QList<QPair<Answer, QString>> cases{
        {answer(200, "application/octet-stream", ""), "done 1"},
        {answer(201, "application/json", "{}"), "error Unexpected response 201."},
        {answer(204, "application/json", ""), "error Unexpected response 204."},
        {answer(404, "text/plain", "{\"error\": "), "error REPLY"},
        {answer(404, "application/json", R"({"error": "No such route."})"), "error No such route."},
        {answer(403, "application/json", R"({"error": "No."})"), "error Access to server forbidden"},
    };
    for (const auto &testCase : cases) {
        SCOPED_TRACE(testCase.first.status);
        peer.setAnswer("GET", route, testCase.first);
        EXPECT_EQ(probe(), QStringList{testCase.second});
    }

    // A client that takes the request and never answers.
    peer.setAnswer("GET", route, Answer::silent());
    // 300 ms keeps the wait for the silent peer short.
    EXPECT_EQ(probe(300), QStringList{"error Request timed out."});

    // Nothing listening.
    peer.stop();
    // The setting still holds the stopped peer's port, so the connection itself fails. The rest of
    // the wording is left open and just "refused" is looked for.
    const QStringList lines = probe();
    ASSERT_EQ(lines.size(), 1);
    EXPECT_TRUE(lines.first().contains("refused")) << lines.first().toStdString();
}
