// The cloud account: the sign-in request against a fake cloud service over
// TLS, the token record read from its answer, the sign-in task and the cloud
// provider on a real web-service provider. No log line may show the password
// or a token.
#include <outsidepeertest.h>

#include <VumoUILib/buildconstants.h>
#include <VumoUILib/task/credentialadditionvumocloud.h>
#include <VumoUILib/util/structure/json/object/vumocloudoauth2token.h>
#include <VumoUILib/webservice.h>
#include <VumoUILib/webservice/request/getvumocloudoauth2token.h>
#include <VumoUILib/webservice/vumocloudaccountprovider.h>
#include <VumoUILib/webservice/vumocloudprovider.h>
#include <VumoUILib/webserviceprovider.h>

#include <testsupport/logcapture.h>

#include <QCoreApplication>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QLoggingCategory>
#include <QNetworkReply>
#include <QRegularExpression>
#include <QSettings>

#include <memory>

using fakepeers::Answer;
using outsidetest::answer;
using webservice::request::GetVumoCloudOAuth2Token;
using TokenParser = structure::json::object::VumoCloudOAuth2Token;

namespace {

const QString LoginPath = QStringLiteral("/auth/login");
// An unusual text, so that a hit in the log can only be the password itself and not an ordinary
// word.
const QString Password = QStringLiteral("pw-Zq8!secret");
const QString ParseCategory = QStringLiteral("ch.orlaxe.vumo.ui.lib.util.structure.json.object.vumocloudoauth2token");

// Text that is no JSON object, such as broken JSON or an array, gives an empty object and no
// error.
QJsonObject object(const QByteArray &json)
{
    return QJsonDocument::fromJson(json).object();
}

// QJsonObject orders its members by key, so two objects with the same content give the same text
// even if their sources were written in another order.
QString compact(const QJsonObject &value)
{
    return QString::fromUtf8(QJsonDocument(value).toJson(QJsonDocument::Compact));
}

// The network layer's text of an HTTP failure ("Error transferring <url> -
// server replied: ...") becomes "REPLY", so lines compare across ports.
QString normalized(QString line)
{
    static const QRegularExpression reply(QStringLiteral("Error transferring \\S+ - server replied: .*$"));
    return line.replace(reply, QStringLiteral("REPLY"));
}

// Gives each test a trusted TLS peer and a log capture, and searches the log for secrets after
// every test. A new test on this fixture gets that check without asking for it; further secrets it
// uses have to be added to the list.
class VumoCloudTest : public outsidetest::OutsidePeerTest
{
protected:
    void SetUp() override
    {
        OutsidePeerTest::SetUp();
        // Debug output is switched on before the capture starts, so the search for secrets also
        // covers lines that would otherwise be filtered out.
        QLoggingCategory::setFilterRules(QStringLiteral("ch.orlaxe.*.debug=true"));
        log = std::make_unique<testsupport::LogCapture>();
        peer = startPeer(QStringLiteral("vumocloud"), Trusted);
        const QJsonObject token = object(fixtureToken());
        // The tokens are read from the fixture the tests compare with, so a changed fixture
        // changes the search as well.
        secrets = QStringList{Password, token.value("access_token").toString(), token.value("refresh_token").toString()};
    }

    void TearDown() override
    {
        // Has to run before the log is released below.
        for (const QString &secret : qAsConst(secrets))
            EXPECT_FALSE(log->contains(secret)) << "a log line shows " << secret.toStdString() << ":\n"
                                                << log->dump().toStdString();
        // Filter rules hold for the whole process, so they are cleared for the tests that follow.
        QLoggingCategory::setFilterRules(QString());
        log.reset();
        peer.reset();
        OutsidePeerTest::TearDown();
    }

    // An unreadable file gives an empty array, which object() turns into an empty object; the
    // comparisons with real answers then fail.
    static QByteArray fixtureToken()
    {
        QFile file(fakepeers::fixtureDirectory() + QStringLiteral("/vumocloud/token.json"));
        return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
    }

    // One request on the test's manager until it is gone and its reply
    // released: "success <object>" or "error <status> <message>".
    QStringList send(const QString &base, const QString &user, const QString &password, int timeoutMs = 30000)
    {
        QStringList lines;
        // Both callbacks write to the same list, so the returned lines show which one ran and how
        // often. A caller that expects a list of one line thereby also checks that exactly one
        // outcome was reported.
        GetVumoCloudOAuth2Token *request = GetVumoCloudOAuth2Token::createAndSend(
            manager, base, GetVumoCloudOAuth2Token::Parameter{user, password},
            [&lines](GetVumoCloudOAuth2Token::Error error) {
                lines << QStringLiteral("error %1 %2").arg(error.httpCode).arg(normalized(error.message));
            },
            [&lines](GetVumoCloudOAuth2Token::Success success) { lines << "success " + compact(success.object); },
            nullptr, timeoutMs);
        // Without a parent nobody else would delete the request, so the next line waits for it to
        // delete itself.
        EXPECT_EQ(nullptr, request->parent());
        EXPECT_TRUE(outsidetest::waitForEnd(QPointer<QObject>(request)));
        // The network manager is the parent of its replies. A reply left among its children would
        // stay until the manager goes, so the list has to become empty after each request.
        EXPECT_TRUE(outsidetest::waitUntil([this] { return manager.findChildren<QNetworkReply *>().isEmpty(); }))
            << "the reply was not released";
        return lines;
    }

    std::unique_ptr<testsupport::LogCapture> log;
    std::unique_ptr<fakepeers::FakePeer> peer;
    QStringList secrets;
};

// --- the sign-in request -----------------------------------------------------------

TEST_F(VumoCloudTest, TheBodyHoldsExactlyNamePasswordAndRememberMe)
{
    // An empty password and an empty name are sent like any other value; the client does not hold
    // them back.
    const QList<QPair<QString, QString>> credentials{{"anna.muster", Password}, {"anna.muster", ""}, {"", ""}};
    for (const auto &credential : credentials)
        EXPECT_EQ(QStringList{"success " + compact(object(fixtureToken()))},
                  send(peer->baseUrl(), credential.first, credential.second));

    const QList<fakepeers::Request> requests = peer->requests("POST", LoginPath);
    // Stops here if a request is missing or doubled, because the loop uses the same index for both
    // lists.
    ASSERT_EQ(credentials.size(), requests.size());
    for (int i = 0; i < requests.size(); ++i) {
        const QJsonObject expected{{"username", credentials[i].first},
                                   {"password", credentials[i].second},
                                   {"rememberMe", true}};
        // The complete objects are compared, so an additional member in the body fails just like a
        // missing one.
        EXPECT_EQ(compact(expected), compact(object(requests[i].body)));
        EXPECT_EQ("application/json; charset=utf-8", requests[i].headers.value("content-type"));
    }
    // The logged payload has the user name and rememberMe but no password member at all, not even
    // a masked one.
    EXPECT_TRUE(log->contains("Payload of oauth2 token request: {\"rememberMe\":true,\"username\":\"anna.muster\"}",
                              "ch.orlaxe.vumo.vumoui.webservice.request.postvumologin"))
        << log->dump().toStdString();
}

TEST_F(VumoCloudTest, AnswersOfTheService)
{
    // The members stand in alphabetical order without blanks, so compact() gives back exactly
    // these bytes and the rows can use the text as the expected line.
    const QByteArray token = R"({"access_token":"a","loggedInUserInfo":{"username":"u"},"refresh_token":"r"})";
    struct Row
    {
        Answer answer;
        QString line;
    };
    // The rows separate three stages: the status, then the content type, then the body. 204 passes
    // as a status but has no content type, so it fails at the second stage; "[1,2]" is valid JSON
    // with the right type and fails only at the third because it is an array.
    const QList<Row> rows{
        // The content type of a JSON object plays no part.
        {answer(200, "text/plain", token), "success " + QString::fromUtf8(token)},
        {Answer::json(token, 201), "success " + QString::fromUtf8(token)},
        {answer(204, ""), "error 204 Unexpected content format undefined encountered. Expected application/json; charset=utf-8"},
        {answer(200, "text/html", "<html>sign in</html>"),
         "error 200 Unexpected content format text/html encountered. Expected application/json; charset=utf-8"},
        // The body of a refusal is not used.
        {Answer::json(R"({"error":"bad credentials"})", 401),
         "error 401 Unexpected response 401: Host requires authentication"},
        {Answer::json(R"({"error":"down"})", 500), "error 500 Unexpected response 500: REPLY"},
        {Answer::json("[1,2]"), "error 200 Expected content of type json object not found."},
    };
    for (const Row &row : rows) {
        // Replaces the answer of the row before, so the rows share one peer and stay independent
        // of their order.
        peer->setAnswer("POST", LoginPath, row.answer);
        EXPECT_EQ(QStringList{row.line}, send(peer->baseUrl(), "anna.muster", Password));
    }
}

TEST_F(VumoCloudTest, NoAnswerAndRefusedConnectionsFailWithoutStatus)
{
    // The peer takes the request and never answers. The limit of 300 ms replaces the helper's 30
    // seconds and so decides how long this test runs.
    peer->setAnswer("POST", LoginPath, Answer::silent());
    EXPECT_EQ(QStringList{"error 0 Unexpected response 0: Request timed out."},
              send(peer->baseUrl(), "anna.muster", Password, 300));

    // The address is read while the peer still runs; after stop() nothing listens on that port and
    // the connection is refused.
    const QString closed = peer->baseUrl();
    peer->stop();
    const QStringList lines = send(closed, "anna.muster", Password);
    ASSERT_EQ(1, lines.size());
    // Only the beginning is compared, which leaves room for what the network layer adds after it.
    EXPECT_TRUE(lines.first().startsWith("error 0 Unexpected response 0: Connection refused")) << lines.first().toStdString();
}

TEST_F(VumoCloudTest, AnUntrustedServiceHearsNothing)
{
    const std::unique_ptr<fakepeers::FakePeer> stranger = startPeer(QStringLiteral("vumocloud"), Untrusted);
    const QStringList lines = send(stranger->baseUrl(), "anna.muster", Password);
    ASSERT_EQ(1, lines.size());
    const QString prefix = QStringLiteral("error 0 Unexpected response 0: ");
    EXPECT_TRUE(lines.first().startsWith(prefix)) << lines.first().toStdString();
    // The wording comes from the TLS library and differs between systems, so only its presence is
    // checked: the line must be longer than the fixed prefix.
    EXPECT_GT(lines.first().size(), prefix.size()) << "the TLS failure's text is missing";
    // The handshake fails before any HTTP is sent, so the name and the password never leave the
    // client.
    EXPECT_TRUE(stranger->requests().isEmpty());
}

// The scheme is checked before anything is sent. The error has status 0 like a failed connection,
// but its text names the setting, and the warning in the log does the same for support.
TEST_F(VumoCloudTest, APlainAddressHearsNothing)
{
    const std::unique_ptr<fakepeers::FakePeer> plain = startPeer(QStringLiteral("vumocloud"), Plain);
    EXPECT_EQ(QStringList{"error 0 The address in the setting vumocloud/url is not an HTTPS address."},
              send(plain->baseUrl(), "anna.muster", Password));
    EXPECT_TRUE(log->contains(QtWarningMsg, "Refused to send secrets over \"http\": the setting \"vumocloud/url\"",
                              "ch.orlaxe.vumo.vumoui.webservice.request.postvumologin"))
        << log->dump().toStdString();
    EXPECT_TRUE(plain->requests().isEmpty());
}

// --- the token record -------------------------------------------------------------------

TEST_F(VumoCloudTest, ParseReadsTheTokenRecordOrNamesTheFirstMissingMember)
{
    struct Row
    {
        QByteArray json;
        QString outcome; // "user|access|refresh" or the logged text
    };
    // Present but empty strings are accepted, while null or a value of another type counts as
    // missing. The members are checked in the order access token, refresh token, user info, user
    // name: {"access_token":7} lacks all of them, and only the access token is named.
    const QList<Row> rows{
        {R"({"access_token":"A","refresh_token":"R","loggedInUserInfo":{"username":"anna"},"extra":[1]})", "anna|A|R"},
        {R"({"access_token":"","refresh_token":"","loggedInUserInfo":{"username":""}})", "||"},
        {R"({"access_token":"Ä","refresh_token":"R","loggedInUserInfo":{"username":"anna","id":4}})", "anna|Ä|R"},
        {R"({"access_token":7})", "Vumo cloud token did not feature an access token."},
        {R"({"access_token":null,"refresh_token":"R","loggedInUserInfo":{"username":"anna"}})",
         "Vumo cloud token did not feature an access token."},
        {R"({"access_token":"A","loggedInUserInfo":{"username":"anna"}})", "Vumo cloud token did not feature a refresh token."},
        {R"({"access_token":"A","refresh_token":true,"loggedInUserInfo":{"username":"anna"}})",
         "Vumo cloud token did not feature a refresh token."},
        {R"({"access_token":"A","refresh_token":"R","loggedInUserInfo":"anna"})",
         "Vumo cloud token did not feature a logged in user info object."},
        {R"({"access_token":"A","refresh_token":"R","loggedInUserInfo":{}})",
         "Vumo cloud token did not feature a logged in user username."},
        {R"({"access_token":"A","refresh_token":"R","loggedInUserInfo":{"username":3}})",
         "Vumo cloud token did not feature a logged in user username."},
    };
    for (const Row &row : rows) {
        // Cleared for each row, because the counts below apply to one parse only.
        log->clear();
        const QJsonObject input = object(row.json);
        const std::optional<vumocloud::Oauth2Token> token = TokenParser::parse(input);
        // The beginning of the expected text tells the two kinds of row apart: a logged message
        // means that no record may come back.
        if (row.outcome.startsWith("Vumo cloud token")) {
            EXPECT_FALSE(token) << row.json.constData();
            // Exactly one message, even if several members are missing: parsing ends at the first.
            EXPECT_EQ(1, log->count("Vumo cloud token did not feature", ParseCategory)) << row.json.constData();
            EXPECT_TRUE(log->contains(QtWarningMsg, row.outcome, ParseCategory)) << row.json.constData();
            continue;
        }
        // An assertion, since the following lines read through the optional.
        ASSERT_TRUE(token) << row.json.constData();
        // The tokens are kept as UTF-8 bytes and decoded for the comparison; the row with "Ä"
        // shows that a character of two bytes survives.
        EXPECT_EQ(row.outcome, token->userName + "|" + QString::fromUtf8(token->accessToken) + "|"
                                   + QString::fromUtf8(token->refreshToken));
        // Members the parser does not use, like "extra" or the user's "id", have to stay in the
        // kept object.
        EXPECT_EQ(input, token->jsonObject) << "the record keeps the whole answer";
        // The stored secret signs in again.
        EXPECT_EQ(token, TokenParser::parse(token->jsonObject));
        EXPECT_EQ(0, log->count("Vumo cloud token", ParseCategory));
    }
}

// --- the sign-in task and the cloud provider --------------------------------------------

class VumoCloudAccountTest : public VumoCloudTest
{
protected:
    // Adds the layers above the request: a provider with the network manager, a factory on top of
    // it and the account made by the factory. The base runs first, since the account needs the
    // address of the started peer.
    void SetUp() override
    {
        VumoCloudTest::SetUp();
        // Nothing here uses the provider's own address; the account gets the peer's address
        // separately.
        provider = std::make_unique<WebServiceProvider>(QStringLiteral("https://localhost:1"));
        factory = std::make_unique<WebService>(*provider);
        account.reset(factory->createVumoCloudAccountProvider(peer->baseUrl()));
    }

    void TearDown() override
    {
        // Released in the reverse order of creation, so each object goes before the one it was
        // made from.
        account.reset();
        factory.reset();
        provider.reset();
        VumoCloudTest::TearDown();
    }

    // A sign-in until the task reported and its request is gone.
    QStringList signIn(vumocloud::Oauth2Token *received = nullptr)
    {
        QStringList lines;
        // The task has no parent, so the caller owns it. It is declared after the list its lambdas
        // write to and is therefore destroyed first.
        std::unique_ptr<task::CredentialAdditionVumoCloud> signInTask(account->createCredentialAdditionVumoCloud());
        EXPECT_EQ(nullptr, signInTask->parent());
        QObject::connect(signInTask.get(), &task::CredentialAdditionVumoCloud::getVumoCloudOAuth2TokenSuccess,
                         [&](const vumocloud::Oauth2Token &token) {
                             lines << "token " + token.userName;
                             if (received)
                                 *received = token;
                         });
        QObject::connect(signInTask.get(), &task::CredentialAdditionVumoCloud::getVumoCloudOAuth2TokenError,
                         [&lines](const QString &message) { lines << "error " + normalized(message); });
        // Started after both signals are connected, so an early report cannot be lost.
        signInTask->startFromNamePassword("anna.muster", Password);
        // Comes before the wait for the replies: a look at the manager before the first reply
        // exists would find it empty and end too soon.
        EXPECT_TRUE(outsidetest::waitUntil([&lines] { return !lines.isEmpty(); }));
        // Replies of a task belong to the provider's manager, not to the test's own manager that
        // send() watches.
        EXPECT_TRUE(outsidetest::waitUntil(
            [this] { return provider->networkAccessManager()->findChildren<QNetworkReply *>().isEmpty(); }));
        return lines;
    }

    std::unique_ptr<WebServiceProvider> provider;
    std::unique_ptr<WebService> factory;
    std::unique_ptr<webservice::VumoCloudAccountProvider> account;
};

TEST_F(VumoCloudAccountTest, ASignInGivesTheTokenRecordOrTheReason)
{
    vumocloud::Oauth2Token token;
    EXPECT_EQ(QStringList{"token anna.muster"}, signIn(&token));
    // The record from the signal equals what the parser makes of the same answer, so the task
    // passes it on unchanged.
    EXPECT_EQ(TokenParser::parse(object(fixtureToken())), token);

    // The HTTP exchange succeeds here and only the content is incomplete. The task reports a
    // general text, while the name of the missing member appears in the parser's log line.
    QJsonObject withoutRefresh = object(fixtureToken());
    withoutRefresh.remove("refresh_token");
    peer->setAnswer("POST", LoginPath, Answer::json(QJsonDocument(withoutRefresh).toJson()));
    EXPECT_EQ(QStringList{"error Vumo cloud returned an unexpected format of access token."}, signIn());

    peer->setAnswer("POST", LoginPath, Answer::json(R"({"error":"bad credentials"})", 401));
    // Compared with the lines of send(), the status number in front is gone: the task's error
    // signal carries the message alone.
    EXPECT_EQ(QStringList{"error Unexpected response 401: Host requires authentication"}, signIn());
}

// The task goes while its request waits for the answer: the answer reaches
// nobody, and the sanitizer sees no access to the deleted task.
TEST_F(VumoCloudAccountTest, ATaskDeletedBeforeItsAnswerHearsNothing)
{
    Answer late = Answer::json(fixtureToken());
    // The delay leaves time to delete the task between the arrival of the request and the answer.
    late.delayMs = 300;
    peer->setAnswer("POST", LoginPath, late);

    QStringList lines;
    // A plain pointer, because the test itself deletes the task in the middle.
    auto *signInTask = account->createCredentialAdditionVumoCloud();
    QObject::connect(signInTask, &task::CredentialAdditionVumoCloud::getVumoCloudOAuth2TokenSuccess,
                     [&lines](const vumocloud::Oauth2Token &) { lines << "token"; });
    QObject::connect(signInTask, &task::CredentialAdditionVumoCloud::getVumoCloudOAuth2TokenError,
                     [&lines](const QString &message) { lines << "error " + message; });
    signInTask->startFromNamePassword("anna.muster", Password);
    // Without this wait the task could be deleted before its request was sent, and the case meant
    // here would not occur.
    ASSERT_TRUE(peer->waitForRequests(1));
    delete signInTask;

    // The reply has to be released although the task that asked for it no longer exists.
    EXPECT_TRUE(outsidetest::waitUntil(
        [this] { return provider->networkAccessManager()->findChildren<QNetworkReply *>().isEmpty(); }));
    // A sign-in after it still works on the same provider.
    EXPECT_EQ(QStringList{"token anna.muster"}, signIn());
    // Checked last, after the second sign-in has kept the event loop running and a late signal
    // would have had its chance.
    EXPECT_TRUE(lines.isEmpty()) << lines.join('\n').toStdString();
}

// Both report before they return, every time, and send nothing.
TEST_F(VumoCloudAccountTest, LoginAndLogoutReportOnceBeforeReturning)
{
    // With the peer stopped, a report that depended on the network could not be a success.
    peer->stop();
    for (const QString &user : {QStringLiteral("anna.muster"), QString()}) {
        // Only userName changes and the kept JSON object still says "anna.muster", so the second
        // user's empty name shows that the reports use userName.
        vumocloud::Oauth2Token token = *TokenParser::parse(object(fixtureToken()));
        token.userName = user;
        std::unique_ptr<webservice::VumoCloudProvider> cloud(account->createVumoCloudProvider(token));
        EXPECT_EQ(nullptr, cloud->parent());
        QStringList lines;
        using Cloud = webservice::VumoCloudProvider;
        QObject::connect(cloud.get(), &Cloud::loginSucceeded, [&lines](const QString &name) { lines << "login " + name; });
        QObject::connect(cloud.get(), &Cloud::loginError,
                         [&lines](const QString &name, const QString &m) { lines << "login error " + name + m; });
        QObject::connect(cloud.get(), &Cloud::logoutSucceeded, [&lines](const QString &name) { lines << "logout " + name; });
        QObject::connect(cloud.get(), &Cloud::logoutError,
                         [&lines](const QString &name, const QString &m) { lines << "logout error " + name + m; });
        QStringList expected;
        // The lines are compared directly after each call with no event loop in between, which
        // proves that the signal is sent before the call returns. Both lists grow over the two
        // rounds, so a second login must report again and a repeated signal would show.
        for (int round = 0; round < 2; ++round) {
            cloud->login();
            expected << "login " + user;
            EXPECT_EQ(expected, lines);
            cloud->logout();
            expected << "logout " + user;
            EXPECT_EQ(expected, lines);
        }
        // The log-out requests go at the next turn of the event loop.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }
    // The peer keeps its list of requests after stop(), so it can still be asked here.
    EXPECT_TRUE(peer->requests().isEmpty());
}

TEST_F(VumoCloudAccountTest, FactoriesGiveIndependentObjects)
{
    // Every object is held by a unique_ptr, so a factory that handed out the same object twice
    // would also end in a double deletion.
    const std::unique_ptr<webservice::VumoCloudAccountProvider> second(factory->createVumoCloudAccountProvider(peer->baseUrl()));
    EXPECT_NE(account.get(), second.get());

    const std::unique_ptr<task::CredentialAdditionVumoCloud> a(factory->createTaskCredentialAdditionVumoCloud(peer->baseUrl()));
    const std::unique_ptr<task::CredentialAdditionVumoCloud> b(factory->createTaskCredentialAdditionVumoCloud(peer->baseUrl()));
    const std::unique_ptr<task::CredentialAdditionVumoCloud> c(account->createCredentialAdditionVumoCloud());
    EXPECT_NE(a.get(), b.get());
    EXPECT_NE(a.get(), c.get());
    // No parent means the caller has to delete what the factory returns.
    EXPECT_EQ(nullptr, a->parent());

    const vumocloud::Oauth2Token token = *TokenParser::parse(object(fixtureToken()));
    const std::unique_ptr<webservice::VumoCloudProvider> x(account->createVumoCloudProvider(token));
    const std::unique_ptr<webservice::VumoCloudProvider> y(account->createVumoCloudProvider(token));
    EXPECT_NE(x.get(), y.get());

    // The task of the factory signs in like the account's.
    QStringList lines;
    QObject::connect(a.get(), &task::CredentialAdditionVumoCloud::getVumoCloudOAuth2TokenSuccess,
                     [&lines](const vumocloud::Oauth2Token &received) { lines << received.userName; });
    // Starts the task made directly by the factory, without the account in between, against the
    // same peer.
    a->startFromNamePassword("anna.muster", Password);
    EXPECT_TRUE(outsidetest::waitUntil([&lines] { return !lines.isEmpty(); }));
    EXPECT_EQ(QStringList{"anna.muster"}, lines);
}

TEST_F(VumoCloudTest, TheCloudAddressIsAUserSetting)
{
    // Expects that no address is stored yet, so the default from the build constant with port 443
    // comes back.
    EXPECT_EQ("https://" + VumoUILib::buildconstants::cloudAccountHost() + ":443", webservice::vumoCloudUrl());
    // The second call sees the new value at once, so the address is looked up on each call and not
    // kept from the first.
    QSettings().setValue(webservice::vumoCloudUrlKey(), peer->baseUrl());
    EXPECT_EQ(peer->baseUrl(), webservice::vumoCloudUrl());
}

} // namespace
