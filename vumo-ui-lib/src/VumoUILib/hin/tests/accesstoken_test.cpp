// The exchange of an authorization code for an access token at a fake HIN
// OAuth2 server over TLS.
#include "outsidepeertest.h"

#include <VumoUILib/buildconstants.h>
#include <VumoUILib/hin/getadswissaccesstoken.h>
#include <VumoUILib/hin/hinsettings.h>
#include <VumoUILib/webservice/localservice.h>
#include <VumoUILib/webservice/request/getcontext.h>

#include <testsupport/logcapture.h>

#include <QDateTime>
#include <QJsonDocument>
#include <QSemaphore>
#include <QSettings>

using fakepeers::Answer;
using outsidetest::answer;
using outsidetest::withReplyText;
using VumoUILib::buildconstants::adswissClientId;
using VumoUILib::buildconstants::adswissClientSecret;

namespace {

const QString tokenPath = QStringLiteral("/REST/v1/OAuth/GetAccessToken");

// What one exchange left behind: its signals as text lines in the order they came, and the two
// times that expectExpiry() compares.
struct Outcome
{
    QStringList lines;
    // Stays an invalid date unless `done` came.
    QDateTime expiry;
    QDateTime sentAt;
};

class AccessTokenTest : public outsidetest::OutsidePeerTest
{
protected:
    void SetUp() override
    {
        OutsidePeerTest::SetUp();
        peer = startPeer("hinoauth2", Trusted);
    }

    // Runs one request to its end. It has no parent and nothing here deletes it, so the wait
    // succeeds only if the request deletes itself after its answer. Both connections write into
    // the local outcome by reference, which is why the wait comes before the return.
    Outcome exchange(const QString &code, const QString &base, const QByteArray &verifier = QByteArray())
    {
        Outcome outcome;
        auto *request = new GetADSwissAccessToken(base, code, &manager, nullptr);
        request->setCodeVerifier(verifier);
        QObject::connect(request, &GetADSwissAccessToken::error, request,
                         [&outcome](const QString &message) { outcome.lines << "error " + message; });
        QObject::connect(request, &GetADSwissAccessToken::done, request,
                         [&outcome](const QString &token, const QDateTime &expiry, const QJsonObject &data) {
                             outcome.lines << "done " + token + " "
                                                  + QString::fromUtf8(QJsonDocument(data).toJson(QJsonDocument::Compact));
                             outcome.expiry = expiry;
                         });
        const QPointer<QObject> alive(request);
        // Taken right before send(), so that the time the exchange itself takes stays within the
        // tolerance of expectExpiry().
        outcome.sentAt = QDateTime::currentDateTime();
        request->send();
        EXPECT_TRUE(outsidetest::waitForEnd(alive));
        outcome.lines = withReplyText(outcome.lines);
        return outcome;
    }

    Outcome exchange(const QString &code = QStringLiteral("abc")) { return exchange(code, peer->baseUrl()); }

    // The expiry lies this many seconds after the request, give or take two.
    static void expectExpiry(const Outcome &outcome, int seconds)
    {
        EXPECT_LE(qAbs(outcome.sentAt.secsTo(outcome.expiry) - seconds), 2)
            << outcome.expiry.toString(Qt::ISODate).toStdString();
    }

    // The expected body with its fields in the order sent. The arguments are joined in as they
    // are, so they must come percent-encoded.
    static QByteArray form(const QByteArray &code, const QByteArray &id, const QByteArray &secret)
    {
        return "grant_type=authorization_code&code=" + code + "&client_id=" + id + "&client_secret=" + secret
               + "&redirect_uri=vumo%3A%2F%2Fui%2Fadswiss%2FauthCode";
    }

    std::unique_ptr<fakepeers::FakePeer> peer;
};

} // namespace

// Four exchanges go to one peer, and their recorded requests are compared afterwards by position:
// 0 takes its URL from the setting, 1 has a code that needs encoding, 2 uses changed client
// settings, 3 adds a verifier. A setting once written stays in force for the exchanges after it.
TEST_F(AccessTokenTest, PostsTheCodeAsOneFormValueAndKeepsSecretsOutOfTheLog)
{
    // Has to come before the setting is written below, or it would no longer show the default.
    EXPECT_EQ(hin::oauth2Url(), "https://" + VumoUILib::buildconstants::hinOAuth2Host());

    testsupport::LogCapture log;
    // An empty base takes the setting.
    QSettings().setValue(hin::oauth2UrlKey(), peer->baseUrl());
    // A single line means that no `error` came along. The data is the whole answer in compact
    // form, with its keys in the sorted order Qt writes them in.
    EXPECT_EQ(exchange("abc", "").lines,
              QStringList{R"(done fake-access-token-adoe {"access_token":"fake-access-token-adoe","expires_in":3600,)"
                          R"("hin_id":"adoe","refresh_token":"fake-refresh-token-adoe","token_type":"Bearer"})"});
    // Only the number of signals counts here; the encoding is checked on the recorded request.
    EXPECT_EQ(exchange("a+b&c").lines.size(), 1);
    QSettings().setValue(hin::adswissClientIdKey(), "other client");
    QSettings().setValue(hin::adswissClientSecretKey(), "s&cret=");
    EXPECT_EQ(exchange("xyz").lines.size(), 1);
    // The sign-in's PKCE verifier follows the form's fields.
    const QByteArray verifier = "dBjftJeZ4CVP-mB92K27uhbUJU1p1r_wW1gFWFOEjXk";
    EXPECT_EQ(exchange("pkce", peer->baseUrl(), verifier).lines.size(), 1);

    const QList<fakepeers::Request> requests = peer->requests();
    ASSERT_EQ(requests.size(), 4);
    EXPECT_EQ(requests.at(0).method, "POST");
    EXPECT_EQ(requests.at(0).target, tokenPath);
    EXPECT_EQ(requests.at(0).headers.value("content-type"), "application/x-www-form-urlencoded");
    EXPECT_EQ(requests.at(0).headers.value("accept"), "application/json");
    EXPECT_EQ(requests.at(0).body, form("abc", adswissClientId().toUtf8(), adswissClientSecret().toUtf8()));
    // Left as it is, the & of a+b&c would end the code field and the + would be read as a space.
    EXPECT_EQ(requests.at(1).body, form("a%2Bb%26c", adswissClientId().toUtf8(), adswissClientSecret().toUtf8()));
    // The space goes out as %20 and not as +, and the secret's & and = are encoded as well.
    EXPECT_EQ(requests.at(2).body, form("xyz", "other%20client", "s%26cret%3D"));
    // The verifier consists of letters, digits, - and _, so it appears in the form unchanged. The
    // client settings of the exchange before still apply.
    EXPECT_EQ(requests.at(3).body, form("pkce", "other%20client", "s%26cret%3D") + "&code_verifier=" + verifier);

    // Proves that the request body was logged at all; without it the search for secrets below
    // could pass on an empty log.
    EXPECT_TRUE(log.contains(QtInfoMsg, "send() request body:")) << log.dump().toStdString();
    // Values that were encoded for the form are searched in their encoded spelling, since that is
    // how a logged body would show them.
    for (const QString &secret : {QStringLiteral("abc"), QStringLiteral("a%2Bb%26c"), QStringLiteral("xyz"),
                                  adswissClientSecret(), QStringLiteral("s%26cret"), QString::fromLatin1(verifier)})
        EXPECT_FALSE(log.contains(secret)) << secret.toStdString() << "\n" << log.dump().toStdString();
}

// A 201 is accepted here as well as a 200, and the charset does no harm because the media type
// only has to occur in the content type. The lifetime counts in seconds: 3600 puts the expiry one
// hour after the request.
TEST_F(AccessTokenTest, TokenAndExpiry)
{
    peer->setAnswer("POST", tokenPath,
                    answer(201, "application/json;charset=UTF-8", R"({"access_token": "t", "expires_in": 3600})"));
    Outcome outcome = exchange();
    EXPECT_EQ(outcome.lines, QStringList{R"(done t {"access_token":"t","expires_in":3600})"});
    expectExpiry(outcome, 3600);

    // No usable lifetime: the token expires now.
    const QList<QPair<QByteArray, QString>> nowCases{
        {R"({"access_token": "t"})", R"(done t {"access_token":"t"})"},
        {R"({"access_token": "t", "expires_in": "3600"})", R"(done t {"access_token":"t","expires_in":"3600"})"},
        {"access_token=t", "done  {}"},
    };
    // A lifetime given as a string counts as none. A body that is not JSON still ends in `done`,
    // with an empty token and empty data, hence the two spaces in "done  {}".
    for (const auto &c : nowCases) {
        SCOPED_TRACE(c.first.constData());
        peer->setAnswer("POST", tokenPath, answer(200, "application/json", c.first));
        outcome = exchange();
        EXPECT_EQ(outcome.lines, QStringList{c.second});
        expectExpiry(outcome, 0);
    }
}

// A network error gives two lines, one from the error notification and one from the judged answer:
// a 400 gives REPLY and then invalid_grant from its body. An answer refused for its status or
// content type is no network error and gives one line.
TEST_F(AccessTokenTest, AnswerRules)
{
    const QList<QPair<Answer, QStringList>> cases{
        {answer(400, "application/json", R"({"error": "invalid_grant"})"), {"error REPLY", "error invalid_grant"}},
        {answer(500, "text/html", "<p>no</p>"), {"error REPLY", "error REPLY"}},
        {answer(403, "application/json", R"({"error": "invalid_client"})"),
         {"error REPLY", "error Access to server forbidden"}},
        {answer(200, "text/html", "<p>t</p>"), {"error Unexpected response format text/html."}},
        {answer(200, "", R"({"access_token": "t"})"), {"error Unexpected response format ."}},
        {answer(204, "application/json"), {"error Unexpected response 204."}},
        {answer(302, "application/json", "{}"), {"error Unexpected response 302."}},
    };
    // Where no content type was sent, the message's placeholder is filled with nothing, which
    // leaves "format ." with a space before the full stop.
    for (const auto &c : cases) {
        SCOPED_TRACE(c.first.status);
        peer->setAnswer("POST", tokenPath, c.first);
        EXPECT_EQ(exchange().lines, c.second);
    }
    // The redirect was not followed.
    EXPECT_EQ(peer->requests().size(), cases.size());
}

// The library's requests share one network access manager with the requests
// to the local service, which trust the service's own authority: that trust,
// and a pending local-service request, must not let an unverified OAuth2
// server through.
TEST_F(AccessTokenTest, UnverifiedServerFailsWhileALocalServiceRequestIsPending)
{
    QString serviceRoot;
    // With false the root stays out of this process's default authorities, so the setting written
    // next is what makes the service trusted.
    fakepeers::FakePeer service(makeTls(false, &serviceRoot));
    QSettings().setValue(webservice::localServiceAuthorityKey(), serviceRoot);
    QSemaphore release;
    service.setHandler("GET", "/context/abc/", [&release](const fakepeers::Request &) {
        // Holds the answer back until the test releases it, or for 20 seconds at most, so that a
        // test that stops early does not block the peer for good.
        release.tryAcquire(1, 20000);
        return Answer::json(R"({"_id": "abc"})");
    });
    QString why;
    ASSERT_TRUE(service.start(0, &why)) << why.toStdString();

    auto *context = new webservice::request::GetContext(service.baseUrl(), "abc", &manager, nullptr);
    QStringList contextLines;
    QObject::connect(context, &webservice::request::GetContext::done, context,
                     [&contextLines](const QJsonObject &object) { contextLines << "done " + object.value("_id").toString(); });
    QObject::connect(context, &webservice::request::GetContext::error, context,
                     [&contextLines](const QString &message) { contextLines << "error " + message; });
    const QPointer<QObject> contextAlive(context);
    context->send();
    // From here on the local request has arrived and waits for its answer, which is the state the
    // exchange below has to run in.
    ASSERT_TRUE(service.waitForRequests(1));

    // Its chain is made anew, so its root is neither among the default authorities nor the one
    // named in the setting.
    std::unique_ptr<fakepeers::FakePeer> untrusted = startPeer("hinoauth2", Untrusted);
    const QStringList lines = exchange("abc", untrusted->baseUrl()).lines;
    ASSERT_EQ(lines.size(), 2) << lines.join('\n').toStdString();
    for (const QString &line : lines)
        EXPECT_TRUE(line.startsWith("error SSL handshake failed")) << line.toStdString();
    // The handshake comes before any HTTP data, so the form with the code and the client secret
    // was not sent.
    EXPECT_TRUE(untrusted->requests().isEmpty());

    // Comes only after the exchange has ended. The local request must then still succeed,
    // undisturbed by the failed handshake on the manager they share.
    release.release();
    EXPECT_TRUE(outsidetest::waitForEnd(contextAlive));
    EXPECT_EQ(contextLines, QStringList{"done abc"});
}
