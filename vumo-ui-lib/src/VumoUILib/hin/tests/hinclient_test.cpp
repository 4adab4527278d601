// The requests to the local HIN client against a fake client on the
// loopback: the identities list with its XML reading and the activation of an
// identity, with the answer rules they share.
#include "outsidepeertest.h"

#include <VumoUILib/hin/activatehinid.h>
#include <VumoUILib/hin/getlocalhinidentities.h>

#include <QNetworkReply>

using fakepeers::Answer;
using outsidetest::answer;
using outsidetest::withReplyText;

namespace {

// One identity map as "name|comment|active|authenticated".
QString identity(const QVariant &value)
{
    const QVariantMap map = value.toMap();
    // Without this check a missing key would pass unnoticed, as it reads as an empty text or as
    // false below.
    EXPECT_EQ(map.size(), 4);
    // A bool goes into arg() as a number, so an active but not authenticated identity `a` with
    // comment `x` becomes "a|x|1|0".
    return QStringLiteral("%1|%2|%3|%4")
        .arg(map.value("name").toString(), map.value("comment").toString())
        .arg(map.value("active").toBool())
        .arg(map.value("authenticated").toBool());
}

QStringList identities(const QVariantList &list)
{
    QStringList lines;
    for (const QVariant &value : list)
        lines << identity(value);
    return lines;
}

// Both kinds of request talk to one fake client over plain HTTP and go through run(), so each test
// compares lists of text lines.
class HinClientTest : public outsidetest::OutsidePeerTest
{
protected:
    void SetUp() override
    {
        OutsidePeerTest::SetUp();
        peer = startPeer("hinclient", Plain);
    }

    // Sends the request, collects its signals in order and waits until it is gone. The `error`
    // signal is the same in both classes and is connected here; the `done` signals differ in their
    // arguments, so the overload of connectDone() for the request's type connects them.
    template<typename Request>
    QStringList run(Request *request)
    {
        QStringList lines;
        QObject::connect(request, &Request::error, request, [&lines](const QString &message) { lines << "error " + message; });
        connectDone(request, lines);
        // Becomes null once the request has deleted itself; the raw pointer must not be used after
        // the wait.
        const QPointer<QObject> alive(request);
        request->send();
        EXPECT_TRUE(outsidetest::waitForEnd(alive));
        // The reply goes with the request.
        EXPECT_TRUE(outsidetest::waitUntil([this] { return manager.findChildren<QNetworkReply *>().isEmpty(); }));
        return withReplyText(lines);
    }

    // The lambda refers to the caller's list and not to this parameter, so it still holds after
    // the return, as long as the list outlives the request.
    static void connectDone(GetLocalHinIdentities *request, QStringList &lines)
    {
        QObject::connect(request, &GetLocalHinIdentities::done, request, [&lines](const QVariantList &list) {
            lines << "done [" + identities(list).join(", ") + "]";
        });
    }
    static void connectDone(ActivateHinId *request, QStringList &lines)
    {
        QObject::connect(request, &ActivateHinId::done, request, [&lines] { lines << "done"; });
    }

    GetLocalHinIdentities *identitiesRequest() { return new GetLocalHinIdentities(peer->baseUrl(), &manager, nullptr); }
    ActivateHinId *activation(const QString &name) { return new ActivateHinId(peer->baseUrl(), name, &manager, nullptr); }

    std::unique_ptr<fakepeers::FakePeer> peer;
};

} // namespace

// The answers come from the peer's fixture. run() waits for the end of each request before the
// next is sent, so the recorded requests stand in the order of the calls.
TEST_F(HinClientTest, RoutesAndActivationForm)
{
    EXPECT_EQ(run(identitiesRequest()),
              QStringList{"done [adoe|Dr. med. Anna Doe|1|1, praxis-muster|Praxis Muster|0|0]"});
    EXPECT_EQ(run(activation("abc")), QStringList{"done"});
    // The name is one form value, whatever it holds.
    EXPECT_EQ(run(activation("a&b=c+d")), QStringList{"done"});

    const QList<fakepeers::Request> requests = peer->requests();
    ASSERT_EQ(requests.size(), 3);
    EXPECT_EQ(requests.at(0).method, "GET");
    EXPECT_EQ(requests.at(0).target, "/clientapi/identities");
    EXPECT_TRUE(requests.at(0).body.isEmpty());
    EXPECT_EQ(requests.at(1).method, "POST");
    EXPECT_EQ(requests.at(1).target, "/clientapi/active_identity");
    EXPECT_EQ(requests.at(1).body, QByteArray("name=abc&authenticate=true"));
    // The 26 bytes are 8 for "name=abc", 1 for the & and 17 for "authenticate=true".
    EXPECT_EQ(requests.at(1).body.size(), 26);
    EXPECT_EQ(requests.at(1).headers.value("accept"), "*/*");
    EXPECT_EQ(requests.at(1).headers.value("content-type"), "application/x-www-form-urlencoded");
    // Each of &, = and + has a meaning of its own in a form; as %26, %3D and %2B they stay part of
    // the name, and authenticate remains a separate field.
    EXPECT_EQ(requests.at(2).body, QByteArray("name=a%26b%3Dc%2Bd&authenticate=true"));
}

// Gives documents straight to the static parseResponse(), without a request. Unreadable input is
// not reported as an error: the result is then an empty list or the identities read up to that
// point.
TEST_F(HinClientTest, ReadsTheIdentitiesDocument)
{
    struct Case
    {
        const char *what;
        QByteArray xml;
        QStringList expected;
    };
    // Texts are kept untrimmed, as " a " shows. A flag is set by "true", while "True" and "1"
    // leave it off, and a missing field reads as empty or off. Of a repeated field the last one
    // counts. Identities are taken only directly below a root named identities, so one inside
    // another element, or as the root itself, is not listed.
    const QList<Case> cases{
        {"two identities",
         "<?xml version=\"1.0\"?><identities><identity><name>a</name><comment>x</comment><active>true</active>"
         "<authenticated>false</authenticated></identity><identity><name>b</name></identity></identities>",
         {"a|x|1|0", "b||0|0"}},
        {"flags only for true",
         "<identities><identity><name>a</name><active>True</active><authenticated>1</authenticated></identity>"
         "</identities>",
         {"a||0|0"}},
        {"unknown elements skipped whole",
         "<identities><other><identity><name>z</name></identity></other><identity><name> a </name>"
         "<extra><active>false</active></extra><active>true</active></identity><identity><name>b</name>"
         "</identity></identities>",
         {" a ||1|0", "b||0|0"}},
        {"empty identity", "<identities><identity/><identity><name/><active></active></identity></identities>",
         {"||0|0", "||0|0"}},
        {"last of a repeated field", "<identities><identity><name>a</name><name>b</name></identity></identities>",
         {"b||0|0"}},
        // A comment or element inside a field leaves the field alone and
        // does not end the identity before its other fields.
        {"field with markup",
         "<identities><identity><name><!-- n -->a</name><comment><b>x</b></comment><active>true</active>"
         "</identity><identity><name>b</name></identity></identities>",
         {"||1|0", "b||0|0"}},
        {"root identity", "<identity><name>a</name></identity>", {}},
        {"root result", "<result><identity><name>a</name></identity></result>", {}},
        {"empty body", "", {}},
        {"not XML", "name=a", {}},
        {"cut off in the second identity",
         "<identities><identity><name>a</name><active>true</active></identity><identity><name>b</name><comm",
         {"a||1|0", "b||0|0"}},
    };
    // In the last case the text ends inside the second identity. Both are listed all the same, the
    // second with just the name read before the cut: "a||1|0" and "b||0|0".
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(identities(GetLocalHinIdentities::parseResponse(c.xml)), c.expected);
    }

    // The same through the client, an empty list included.
    peer->setAnswer("GET", "/clientapi/identities", answer(200, "application/xml", cases.first().xml));
    EXPECT_EQ(run(identitiesRequest()), QStringList{"done [a|x|1|0, b||0|0]"});
    // An empty body is no failure on this route: `done` comes with an empty list. The charset
    // after the media type does not matter either.
    peer->setAnswer("GET", "/clientapi/identities", answer(200, "application/xml; charset=utf-8", ""));
    EXPECT_EQ(run(identitiesRequest()), QStringList{"done []"});
}

// Both requests are held to the same rules. The activation too is refused for a wrong content
// type, although its `done` carries no data.
TEST_F(HinClientTest, AnswerRules)
{
    const QByteArray xml = "<identities/>";
    struct Case
    {
        Answer answer;
        QStringList identities;
        QStringList activation;
    };
    // The status is checked before the content type. Good XML does not help where either is wrong:
    // as text/xml it is refused for its type, with a 201 for its status.
    const QList<Case> cases{
        {answer(200, "text/xml", xml), {"error Unexpected response format text/xml."},
         {"error Unexpected response format text/xml."}},
        {answer(200, "text/plain", "ok"), {"error Unexpected response format text/plain."},
         {"error Unexpected response format text/plain."}},
        {answer(200, "", xml), {"error Unexpected response format ."}, {"error Unexpected response format ."}},
        {answer(201, "application/xml", xml), {"error Unexpected response 201."}, {"error Unexpected response 201."}},
        {answer(204, "application/xml"), {"error Unexpected response 204."}, {"error Unexpected response 204."}},
        {answer(302, "application/xml", xml), {"error Unexpected response 302."}, {"error Unexpected response 302."}},
        {answer(403, "application/json", R"({"error": "No."})"), {"error REPLY", "error Access to server forbidden"},
         {"error REPLY", "error Access to server forbidden"}},
        {answer(404, "application/json", R"({"error": "No such identity."})"),
         {"error REPLY", "error No such identity."}, {"error REPLY", "error No such identity."}},
        {answer(500, "text/plain", "broken"), {"error REPLY", "error REPLY"}, {"error REPLY", "error REPLY"}},
    };
    // The second line of a network error depends on the body: the 404 brings its own text in
    // "error", the 403 has a fixed text whatever the body says, and the 500 has no JSON, so the
    // reply's text stands there again and becomes REPLY too.
    for (const Case &c : cases) {
        SCOPED_TRACE(c.answer.status);
        SCOPED_TRACE(c.answer.body.constData());
        // The two requests use different routes, so the same answer has to be set for both.
        peer->setAnswer("GET", "/clientapi/identities", c.answer);
        peer->setAnswer("POST", "/clientapi/active_identity", c.answer);
        EXPECT_EQ(run(identitiesRequest()), c.identities);
        EXPECT_EQ(run(activation("abc")), c.activation);
    }

    // A client that takes the request and never answers.
    peer->setAnswer("GET", "/clientapi/identities", Answer::silent());
    GetLocalHinIdentities *silent = identitiesRequest();
    // The default of 30000 ms would outlast the 20000 ms that waitForEnd() allows, so the test
    // needs a shorter time.
    silent->setTransferTimeout(300);
    // The expiry aborts the reply, which is a network error, so the time-out is told twice like
    // any other.
    EXPECT_EQ(run(silent), (QStringList{"error Request timed out.", "error Request timed out."}));

    // Nothing listening.
    peer->stop();
    // Both requests run while this list is built, after the peer has stopped. No server has
    // answered, so the texts lack "server replied" and withReplyText() leaves them as they are.
    for (const QStringList &lines : {run(identitiesRequest()), run(activation("abc"))}) {
        // Stops the test before at() would reach past the end of a shorter list.
        ASSERT_EQ(lines.size(), 2);
        EXPECT_TRUE(lines.at(0).contains("refused")) << lines.at(0).toStdString();
        EXPECT_EQ(lines.at(1), lines.at(0));
    }
}
