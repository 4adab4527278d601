// The fake peer as its clients meet it: Qt's network access over plain HTTP
// and TLS, with and without client certificates.
#include <fakepeers/fakepeer.h>
#include <fakepeers/hinoauth2.h>

#include <testsupport/testcertificates.h>

#include <QDir>
#include <QEventLoop>
#include <QFile>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QProcess>
#include <QSslKey>
#include <QTemporaryDir>
#include <QTimer>
#include <QUrlQuery>

#include <gtest/gtest.h>

using fakepeers::Answer;
using fakepeers::FakePeer;

namespace {

// Waits for the reply's end; false when it did not come in time.
bool finish(QNetworkReply *reply, int timeoutMs = 20000)
{
    // A reply that has already finished will not emit the signal again, and the loop below would
    // then run until the timeout.
    if (reply->isFinished())
        return true;
    QEventLoop loop;
    // Timer and reply both quit the same loop, so the return value asks the reply which of them it
    // was. The loop is the timer's context object, so a timer still pending when the loop is
    // destroyed does nothing.
    QTimer::singleShot(timeoutMs, &loop, &QEventLoop::quit);
    QObject::connect(reply, &QNetworkReply::finished, &loop, &QEventLoop::quit);
    loop.exec();
    return reply->isFinished();
}

// Copies of what the tests compare, so that the network reply can be deleted before they look.
struct Reply
{
    QNetworkReply::NetworkError error = QNetworkReply::NoError;
    int status = 0;
    QByteArray contentType;
    QByteArray body;
};

Reply fetch(QNetworkAccessManager &manager, const QNetworkRequest &request, const QByteArray &method = "GET",
            const QByteArray &body = QByteArray())
{
    QNetworkReply *reply = manager.sendCustomRequest(request, method, body);
    Reply result;
    // An expectation and not an assertion, because gtest's fatal assertions cannot be used in a
    // function that returns a value. After a timeout the fields are still filled from the
    // unfinished reply.
    EXPECT_TRUE(finish(reply));
    result.error = reply->error();
    // Without an HTTP response the attribute is invalid and the status becomes 0.
    result.status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
    result.contentType = reply->rawHeader("Content-Type");
    result.body = reply->readAll();
    delete reply;
    return result;
}

QNetworkRequest request(const QString &url)
{
    return QNetworkRequest(QUrl(url));
}

} // namespace

// The steps share one peer and build on each other: the count of recorded requests covers all
// fetches before it, and clear() has to come after those checks.
TEST(FakePeerTest, AnswersFromFixturesAndScriptsAndRecords)
{
    FakePeer peer;
    QString why;
    ASSERT_TRUE(peer.loadFixture("hinclient", &why)) << why.toStdString();
    ASSERT_TRUE(peer.start(0, &why)) << why.toStdString();
    QNetworkAccessManager manager;

    // The query takes no part in choosing the route: the path alone matches, and "probe=1" is
    // found later in the recorded request.
    Reply reply = fetch(manager, request(peer.baseUrl() + "/clientapi/status?probe=1"));
    EXPECT_EQ(reply.status, 200);
    EXPECT_EQ(reply.contentType, "text/html; charset=utf-8");
    EXPECT_TRUE(reply.body.contains("HIN Client")) << reply.body.constData();

    reply = fetch(manager, request(peer.baseUrl() + "/elsewhere"));
    EXPECT_EQ(reply.status, 404);
    EXPECT_EQ(reply.error, QNetworkReply::ContentNotFoundError);

    // A script replaces the fixture's answer; bodies and headers are recorded.
    peer.setAnswer("POST", "/clientapi/status", Answer::json(R"({"ok": true})", 201));
    QNetworkRequest post = request(peer.baseUrl() + "/clientapi/status");
    post.setHeader(QNetworkRequest::ContentTypeHeader, "application/json");
    reply = fetch(manager, post, "POST", R"({"sent": 1})");
    EXPECT_EQ(reply.status, 201);
    EXPECT_EQ(reply.body, R"({"ok": true})");

    // A handler computes its answer from the request.
    peer.setHandler("GET", "/echo", [](const fakepeers::Request &received) {
        return Answer::json(received.query.toUtf8());
    });
    EXPECT_EQ(fetch(manager, request(peer.baseUrl() + "/echo?a=b")).body, "a=b");

    const QList<fakepeers::Request> all = peer.requests();
    // The four are the status page, the unknown path, the POST and the echo, so a request answered
    // with 404 is recorded too.
    ASSERT_EQ(all.size(), 4);
    EXPECT_EQ(all.at(0).method, "GET");
    EXPECT_EQ(all.at(0).path, "/clientapi/status");
    EXPECT_EQ(all.at(0).query, "probe=1");
    EXPECT_EQ(all.at(0).target, "/clientapi/status?probe=1");
    // start(0) took a free port, so the expected host has to be built from port().
    EXPECT_EQ(all.at(0).headers.value("host"), QStringLiteral("127.0.0.1:%1").arg(peer.port()));
    const QList<fakepeers::Request> posted = peer.requests("POST", "/clientapi/status");
    ASSERT_EQ(posted.size(), 1);
    EXPECT_EQ(posted.first().body, R"({"sent": 1})");
    EXPECT_EQ(posted.first().headers.value("content-type"), "application/json");
    EXPECT_EQ(posted.first().toJson().value("body").toString(), R"({"sent": 1})");

    peer.clear();
    EXPECT_TRUE(peer.requests().isEmpty());
    // The same path was answered with 200 before, so clear() dropped the fixture's routes as well,
    // while the peer goes on listening.
    EXPECT_EQ(fetch(manager, request(peer.baseUrl() + "/clientapi/status")).status, 404);

    // A broken fixture says why.
    QTemporaryDir dir;
    // A bodyFile is looked up beside routes.json, and this fresh folder holds nothing else, so
    // "missing.txt" cannot be found.
    QFile broken(dir.filePath("routes.json"));
    ASSERT_TRUE(broken.open(QIODevice::WriteOnly));
    broken.write(R"({"routes": [{"method": "GET", "path": "/a", "bodyFile": "missing.txt"}]})");
    // Closing flushes the text, so that loadRoutes() reads the whole file.
    broken.close();
    EXPECT_FALSE(peer.loadRoutes(broken.fileName(), &why));
    EXPECT_TRUE(why.contains("missing.txt")) << why.toStdString();
    EXPECT_FALSE(peer.loadFixture("no-such-peer", &why));
}

// The example of RFC 7636, appendix B, and what the authority refuses.
TEST(FakePeerTest, HinOAuth2AuthorityRedeemsACodeOnceAndOnlyWithItsVerifier)
{
    FakePeer peer;
    fakepeers::HinOAuth2Authority authority(peer);
    ASSERT_TRUE(peer.start());
    QNetworkAccessManager manager;
    // The S256 challenge of this 43-character verifier is the "E9Melhoa..." value sent further
    // down.
    const QString verifier = "dBjftJeZ4CVP-mB92K27uhbUJU1p1r_wW1gFWFOEjXk";
    const auto location = [&](const QString &pkce) {
        QNetworkReply *reply = manager.get(request(peer.baseUrl() + fakepeers::HinOAuth2Authority::authorizationPath()
                                                   + "?response_type=code&client_id=c&redirect_uri=app%3A%2F%2Fback"
                                                     "&state=S"
                                                   + pkce));
        EXPECT_TRUE(finish(reply));
        const QUrl url(QString::fromLatin1(reply->rawHeader("Location")));
        delete reply;
        return url;
    };
    // Turns the outcome into one string, "token" for a 200 and the error body otherwise, so that a
    // table can compare it. Client and redirect address must equal those in location(), or each
    // code would be refused whatever its verifier.
    const auto redeem = [&](const QString &code, const QString &extra) {
        QNetworkRequest post = request(peer.baseUrl() + fakepeers::HinOAuth2Authority::tokenPath());
        post.setHeader(QNetworkRequest::ContentTypeHeader, "application/x-www-form-urlencoded");
        const Reply reply = fetch(manager, post, "POST",
                                  ("grant_type=authorization_code&client_id=c&redirect_uri=app%3A%2F%2Fback&code=" + code
                                   + extra)
                                      .toLatin1());
        return reply.status == 200 ? QStringLiteral("token") : QString::fromUtf8(reply.body);
    };

    const QUrl back = location("&code_challenge=E9Melhoa2OwvFrEMTJguCHaoeK1t8URWbuGJSstw-cM&code_challenge_method=S256");
    EXPECT_EQ(back.toString(QUrl::RemoveQuery), "app://back");
    EXPECT_EQ(QUrlQuery(back).queryItemValue("state"), "S");
    const QString code = QUrlQuery(back).queryItemValue("code");
    struct Case
    {
        const char *name;
        QString code;
        QString extra;
        QString outcome;
    };
    // The order is part of the test. Three failed attempts on the real code come first and must
    // not use it up, then the right verifier succeeds, and the same form sent again fails. The 43
    // letters "a" and the challenge itself both have a valid verifier's form, so it is the hash
    // comparison that refuses them; the missing verifier already fails on its form.
    const Case cases[] = {
        {"no verifier", code, "", R"({"error": "invalid_grant"})"},
        {"another verifier", code, "&code_verifier=" + QString(43, 'a'), R"({"error": "invalid_grant"})"},
        {"the challenge itself", code, "&code_verifier=E9Melhoa2OwvFrEMTJguCHaoeK1t8URWbuGJSstw-cM",
         R"({"error": "invalid_grant"})"},
        {"unknown code", "nosuch", "&code_verifier=" + verifier, R"({"error": "invalid_grant"})"},
        {"the verifier", code, "&code_verifier=" + verifier, "token"},
        {"once only", code, "&code_verifier=" + verifier, R"({"error": "invalid_grant"})"},
    };
    for (const Case &c : cases)
        EXPECT_EQ(redeem(c.code, c.extra), c.outcome) << c.name;

    // A request without a challenge gets no code.
    EXPECT_EQ(QUrlQuery(location("")).queryItemValue("error"), "invalid_request");
    // Unless the check is off, which ignores the PKCE parameters.
    authority.setChecksPkce(false);
    // Each call to location() fetches a new code, since the earlier one has been redeemed.
    EXPECT_EQ(redeem(QUrlQuery(location("")).queryItemValue("code"), ""), "token");
    // No verifier could hash to the challenge "x", and none is sent, so a token shows that the
    // parameters were ignored.
    EXPECT_EQ(redeem(QUrlQuery(location("&code_challenge=x&code_challenge_method=S256")).queryItemValue("code"), ""),
              "token");
}

// One peer gives a late answer, none at all and a dropped connection. The silent request stays
// open through the whole test until stop() ends it.
TEST(FakePeerTest, DelayedSilentAndClosingAnswers)
{
    FakePeer peer;
    ASSERT_TRUE(peer.start());
    Answer late = Answer::json("{}");
    // Far below the 20 seconds that fetch() waits, so the late answer still arrives in time.
    late.delayMs = 300;
    peer.setAnswer("GET", "/late", late);
    peer.setAnswer("GET", "/silent", Answer::silent());
    Answer close;
    close.kind = Answer::Close;
    peer.setAnswer("GET", "/close", close);
    QNetworkAccessManager manager;

    // The silent answer is recorded but never comes; a delayed one does.
    QNetworkReply *silent = manager.get(request(peer.baseUrl() + "/silent"));
    // get() only queues the request; it is sent while the event loop turns. Waiting here makes
    // sure that the peer has it before the next checks.
    ASSERT_TRUE(peer.waitForRequests(1));
    EXPECT_EQ(fetch(manager, request(peer.baseUrl() + "/late")).status, 200);
    // Checked after the late answer, so the silent one has had at least those 300 ms to appear.
    EXPECT_FALSE(silent->isFinished());

    EXPECT_NE(fetch(manager, request(peer.baseUrl() + "/close")).error, QNetworkReply::NoError);

    // Stopping ends what is still open.
    peer.stop();
    // The reply learns of the closed connection through the event loop, so it has to be waited for
    // even after stop() has returned.
    ASSERT_TRUE(finish(silent));
    EXPECT_NE(silent->error(), QNetworkReply::NoError);
    delete silent;
    // Stopping keeps the records; clear() is what forgets them.
    EXPECT_EQ(peer.requests("GET", "/silent").size(), 1);
    EXPECT_EQ(peer.requests("GET", "/late").size(), 1);
    // Qt sends a request again once when a kept-alive connection drops it.
    EXPECT_GE(peer.requests("GET", "/close").size(), 1);
}

// Gives each test a certificate chain in a temporary folder of its own, removed with the fixture
// object. The helpers build the server's and the client's TLS settings from those files.
class FakePeerTlsTest : public ::testing::Test
{
protected:
    // A fatal failure here keeps the test body from running without certificates.
    void SetUp() override
    {
        chain = testsupport::makeTestChain(dir.path());
        ASSERT_TRUE(chain.ok) << chain.error.toStdString();
    }

    // A client certificate for the common name, issued by the chain's root.
    void makeClientCertificate(const QString &name)
    {
        // The assertions in this helper leave only the helper: after a failure the calling test
        // still goes on.
        const QString ext = dir.filePath("client.ext");
        QFile file(ext);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write("basicConstraints=CA:FALSE\nkeyUsage=critical,digitalSignature\nextendedKeyUsage=clientAuth\n");
        file.close();
        // The first step makes a key and a request, the second has the root sign that request. The
        // names are relative to the working directory set below, so the chain's root.pem and
        // root.key must lie in the same folder.
        const QList<QStringList> steps{
            {"req", "-newkey", "rsa:2048", "-nodes", "-keyout", "client.key", "-out", "client.csr", "-subj", "/CN=" + name},
            {"x509", "-req", "-in", "client.csr", "-CA", "root.pem", "-CAkey", "root.key", "-CAcreateserial", "-out",
             "client.pem", "-days", "2", "-extfile", "client.ext"}};
        for (const QStringList &step : steps) {
            QProcess openssl;
            openssl.setWorkingDirectory(dir.path());
            // The tool reports errors on its error channel; merged, they appear in the readAll()
            // of the failure message.
            openssl.setProcessChannelMode(QProcess::MergedChannels);
            openssl.start("openssl", step);
            ASSERT_TRUE(openssl.waitForFinished(60000));
            ASSERT_EQ(openssl.exitCode(), 0) << openssl.readAll().constData();
        }
    }

    // Builds a request that accepts the chain's root as its only authority. The client does not
    // get the intermediate certificate here; the peer sends it along. With a client certificate,
    // makeClientCertificate() must have run first.
    QNetworkRequest trusted(const FakePeer &peer, const QString &path, bool withClientCertificate = false)
    {
        QNetworkRequest result = request(peer.baseUrl() + path);
        QSslConfiguration configuration = QSslConfiguration::defaultConfiguration();
        configuration.setCaCertificates(QSslCertificate::fromPath(chain.rootCertificate));
        if (withClientCertificate) {
            // value(0) gives a null certificate when the file yields none, where at(0) would be
            // out of range.
            configuration.setLocalCertificate(QSslCertificate::fromPath(dir.filePath("client.pem")).value(0));
            QFile key(dir.filePath("client.key"));
            EXPECT_TRUE(key.open(QIODevice::ReadOnly));
            configuration.setPrivateKey(QSslKey(&key, QSsl::Rsa));
        }
        result.setSslConfiguration(configuration);
        return result;
    }

    // Server side only: no client certificate is asked for. Tests that want one change their copy.
    fakepeers::TlsSettings settings() const
    {
        fakepeers::TlsSettings tls;
        tls.certificateFile = chain.serverCertificate;
        tls.intermediateFiles = QStringList{chain.intermediateCertificate};
        tls.keyFile = chain.serverKey;
        return tls;
    }

    QTemporaryDir dir;
    testsupport::TestChainFiles chain;
};

// Covers a client that trusts the root, one that does not, and a peer whose key file is missing.
TEST_F(FakePeerTlsTest, ServesTrustingClientsOnly)
{
    FakePeer peer(settings());
    QString why;
    ASSERT_TRUE(peer.start(0, &why)) << why.toStdString();
    ASSERT_TRUE(peer.baseUrl().startsWith("https://127.0.0.1:"));
    peer.setAnswer("GET", "/status", Answer::json(R"({"up": true})"));

    QNetworkAccessManager manager;
    Reply reply = fetch(manager, trusted(peer, "/status"));
    EXPECT_EQ(reply.error, QNetworkReply::NoError);
    EXPECT_EQ(reply.body, R"({"up": true})");
    // One request is the baseline for the next check. Its certificate name is empty because these
    // settings name no client authorities.
    ASSERT_EQ(peer.requests().size(), 1);
    EXPECT_EQ(peer.requests().first().clientCertificate, "");

    // A client that does not know the root gets nowhere (a fresh manager:
    // Qt would reuse the trusted connection).
    QNetworkAccessManager untrusting;
    reply = fetch(untrusting, request(peer.baseUrl() + "/status"));
    EXPECT_EQ(reply.error, QNetworkReply::SslHandshakeFailedError);
    // The handshake failed before any HTTP was sent, so the count has not moved.
    EXPECT_EQ(peer.requests().size(), 1);

    // Without its key the peer does not start.
    fakepeers::TlsSettings keyless = settings();
    // Only the key differs from the settings that worked above, so the refusal to start must come
    // from it.
    keyless.keyFile = dir.filePath("missing.key");
    FakePeer broken(keyless);
    EXPECT_FALSE(broken.start(0, &why));
    EXPECT_EQ(why, "no RSA key");
}

// The same address is fetched twice, first without and then with a client certificate, from a peer
// that requires one.
TEST_F(FakePeerTlsTest, ClientCertificates)
{
    makeClientCertificate("Dr. Test");
    fakepeers::TlsSettings tls = settings();
    // The root is named here because makeClientCertificate() signs with it directly, without the
    // intermediate.
    tls.clientAuthorityFiles = QStringList{chain.rootCertificate};
    tls.requireClientCertificate = true;
    FakePeer peer(tls);
    ASSERT_TRUE(peer.start());
    peer.setAnswer("GET", "/organisations", Answer::json("[]"));

    QNetworkAccessManager manager;
    // No particular error is expected: under TLS 1.3 a client can finish its side of the handshake
    // before the refusal reaches it, so the kind of error may differ.
    EXPECT_NE(fetch(manager, trusted(peer, "/organisations")).error, QNetworkReply::NoError);
    EXPECT_TRUE(peer.requests().isEmpty());

    // A fresh manager: Qt would reuse the refused session otherwise.
    QNetworkAccessManager withCertificate;
    const Reply reply = fetch(withCertificate, trusted(peer, "/organisations", true));
    EXPECT_EQ(reply.error, QNetworkReply::NoError);
    EXPECT_EQ(reply.body, "[]");
    ASSERT_EQ(peer.requests().size(), 1);
    // The name is the one given to makeClientCertificate(), carried as the certificate's common
    // name through the handshake into the record.
    EXPECT_EQ(peer.requests().first().clientCertificate, "Dr. Test");
    EXPECT_EQ(peer.requests().first().toJson().value("clientCertificate").toString(), "Dr. Test");
}
