// Adding an ADSwiss credential against fake peers: the local HIN client's
// identities while the dialog polls, the access token at the HIN OAuth2
// server and the practitioner at the ADSwiss API (both over verified TLS),
// and the token stored in a profile. No token or code may reach the log.
#include <outsidepeertest.h>

#include <VumoUILib/applicationstore.h>
#include <VumoUILib/configurationrepository.h>
#include <VumoUILib/configurationservice.h>
#include <VumoUILib/controller/systrayadswisscontroller.h>
#include <VumoUILib/hin/hinsettings.h>
#include <VumoUILib/model/applicationmodel.h>
#include <VumoUILib/model/systray/configurationmodel.h>
#include <VumoUILib/settingservice.h>
#include <VumoUILib/task/credentialadditionadswiss.h>
#include <VumoUILib/webserviceprovider.h>

#include <fakepeers/hinoauth2.h>
#include <testsupport/logcapture.h>

#include <QCryptographicHash>
#include <QDesktopServices>
#include <QFile>
#include <QLoggingCategory>
#include <QNetworkReply>
#include <QProcess>
#include <QSettings>
#include <QStandardPaths>
#include <QUrlQuery>

using outsidetest::answer;
using outsidetest::waitUntil;

namespace {

const QString Category = QStringLiteral("ch.orlaxe.vumo.vumoui.configurationrepository");
// Must equal the token the fake OAuth2 server hands out: the fixture writes "received" to its
// lines only when the two match.
const QString Token = QStringLiteral("fake-access-token-adoe");
const QString AuthCode = QStringLiteral("auth-code-0815");
const QByteArray FhirJson = "application/fhir+json;charset=UTF-8";

// Both arguments are pasted in as raw JSON, so each must be a complete array, "[]" included. The
// tail closes the resource, its entry, the entry list and the bundle.
QByteArray practitionerBundle(const QByteArray &identifiers, const QByteArray &names)
{
    return R"({"resourceType": "Bundle", "type": "searchset", "entry": [{"resource": {"resourceType": "Practitioner",
        "id": "adoe", "identifier": )"
        + identifiers + R"(, "name": )" + names + "}}]}";
}

// Takes the place of the browser: the URL the controller opens.
class Browser : public QObject
{
    Q_OBJECT

public:
    QList<QUrl> urls;

public slots:
    // QDesktopServices calls this by its name as text, so it has to remain a slot that takes a
    // QUrl.
    void open(const QUrl &url) { urls << url; }
};

// Runs a repository against three fake peers and turns its signals into lines of text, so that a
// test can compare what was reported, and in which order, with one list.
class AdSwissTest : public outsidetest::OutsidePeerTest
{
protected:
    void SetUp() override
    {
        OutsidePeerTest::SetUp();
        QLoggingCategory::setFilterRules(QStringLiteral("ch.orlaxe.*.debug=true"));
        // Capturing starts before the peers and the repository exist, so the search for secrets in
        // TearDown also covers their start.
        log = std::make_unique<testsupport::LogCapture>();
        hinClient = startPeer("hinclient", Plain);
        oauth = startPeer("hinoauth2", Trusted);
        adswiss = startPeer("adswiss", Trusted);
        // The peers' addresses are known once they run. They go into the user settings, which is
        // where the repository finds the services it calls.
        QSettings().setValue(webservice::hinClientPortKey(), hinClient->port());
        QSettings().setValue(hin::oauth2UrlKey(), oauth->baseUrl());
        QSettings().setValue(hin::adswissUrlKey(), adswiss->baseUrl());

        provider = std::make_unique<WebServiceProvider>(QStringLiteral("https://localhost:1"));
        repository = std::make_unique<ConfigurationRepository>(nullptr, provider.get());
        repository->initialize();
        using Repository = ConfigurationRepository;
        // Makes one slot per prefix. The inner lambda holds its own copy of the prefix, because
        // the reference passed in is gone by the time a signal fires. An error text "x" from the
        // client is recorded as "client error x".
        const auto record = [this](const QString &what) { return [this, what](const QString &text) { lines << what + text; }; };
        QObject::connect(repository.get(), &Repository::hinContactProgress, record("progress "));
        QObject::connect(repository.get(), &Repository::hinClientError, record("client error "));
        QObject::connect(repository.get(), &Repository::hinContactError, record("contact error "));
        // The identities are reduced to their names and joined, so a list of two gives "identities
        // adoe, praxis-muster".
        QObject::connect(repository.get(), &Repository::localHinIdsChanged, [this](const QVariantList &identities) {
            QStringList names;
            for (const QVariant &identity : identities)
                names << identity.toMap().value("name").toString();
            lines << "identities " + names.join(", ");
        });
        QObject::connect(repository.get(), &Repository::credentialAdditionADSwissStateChanged,
                         [this](ADSwissViewModel::ADSwissCredentialState state) { lines << QString("state %1").arg(state); });
        QObject::connect(repository.get(), &Repository::newADSwissAccessToken,
                         [this](const QString &token, const QDateTime &expiry) {
                             // The expected token is written as "received", while a different one
                             // appears as it is and shows up in the failed comparison. The expiry
                             // is reduced to valid or not, since its time changes from run to run.
                             lines << QString("token %1 %2").arg(token == Token ? "received" : token,
                                                                 expiry.isValid() ? "expiring" : "invalid");
                         });
        QObject::connect(repository.get(), &Repository::detailsForHinIdFound,
                         [this](const QString &hinId, const QString &gln, const QString &name) {
                             // The separators keep empty parts visible: "adoe|---|" has a GLN of
                             // "---" and no name.
                             lines << QString("details %1|%2|%3").arg(hinId, gln, name);
                         });
    }

    // The repository uses the provider's raw pointer and is destroyed before it. The log is
    // searched after both are gone, so messages from their destruction count too, and every test
    // of this fixture gets this check.
    void TearDown() override
    {
        repository.reset();
        provider.reset();
        EXPECT_FALSE(log->contains(Token)) << "a log line shows the access token";
        EXPECT_FALSE(log->contains(AuthCode)) << "a log line shows the authorization code";
        log.reset();
        QLoggingCategory::setFilterRules(QString());
        OutsidePeerTest::TearDown();
    }

    // A running inquiry is a child of the repository and disappears from it when it ends. Tests
    // wait for this through waitUntil, since the inquiry depends on network answers.
    bool noTaskLeft() const
    {
        return repository->findChildren<task::CredentialAdditionADSwiss *>().isEmpty();
    }

    std::unique_ptr<testsupport::LogCapture> log;
    std::unique_ptr<fakepeers::FakePeer> hinClient;
    std::unique_ptr<fakepeers::FakePeer> oauth;
    std::unique_ptr<fakepeers::FakePeer> adswiss;
    std::unique_ptr<WebServiceProvider> provider;
    std::unique_ptr<ConfigurationRepository> repository;
    // What the repository signalled, in order of arrival. It grows through a whole test unless the
    // test clears it.
    QStringList lines;
};

} // namespace

TEST_F(AdSwissTest, OneInquiryAtATimeAndItsIdentitiesOpenTheProfilePage)
{
    repository->updateCredentialAdditionADSwissTask();
    // The first inquiry is still waiting for its answer here, so this call leaves a debug message
    // and starts nothing. The single request counted below confirms it.
    repository->updateCredentialAdditionADSwissTask();
    EXPECT_TRUE(log->contains(QtDebugMsg, "m_credentialAdditionADSwiss is not nullptr.", Category));
    ASSERT_TRUE(waitUntil([this] { return noTaskLeft(); }));
    EXPECT_EQ((QStringList{"progress Trying to fetch HIN identities...", "identities adoe, praxis-muster", "state 1"}),
              lines);
    EXPECT_EQ(1, hinClient->requests("GET", "/clientapi/identities").size());

    // An ended inquiry makes room for the next.
    repository->updateCredentialAdditionADSwissTask();
    // The lines were not cleared: three from the first inquiry and three from this one make six.
    ASSERT_TRUE(waitUntil([this] { return noTaskLeft() && lines.size() == 6; }));
    EXPECT_EQ(2, hinClient->requests("GET", "/clientapi/identities").size());
}

TEST_F(AdSwissTest, ClientThatAnswersOnlyTheProbe)
{
    // A successful status is not enough: the content type is checked as well, and HTML is refused.
    // The inquiry then asks for the client's status, which still answers, so the final error says
    // the client was found.
    hinClient->setAnswer("GET", "/clientapi/identities", answer(200, "text/html", "<p/>"));
    repository->updateCredentialAdditionADSwissTask();
    ASSERT_TRUE(waitUntil([this] { return noTaskLeft(); }));
    EXPECT_EQ((QStringList{"progress Trying to fetch HIN identities...",
                           "client error Unexpected response format text/html.",
                           "progress Fetching status of HIN client...",
                           "contact error HIN client was found but identities could not be fetched."}),
              lines);
}

// One action leads to two requests: the code is exchanged for a token, then the token is used to
// fetch the practitioner. Each success sends its own signal, so a failure in the second step
// leaves the first line standing.
TEST_F(AdSwissTest, AccessTokenAndThePractitionerBehindIt)
{
    struct Case
    {
        const char *what;
        // Empty means that the peer keeps the answer it started with.
        QByteArray practitioner;
        QString details;
    };
    // The rows fix the choices made from a practitioner: the first GLN wins (7601000000026, not
    // ...033), and the first name entry is used, with given names and family name joined when it
    // has no text. Without a GLN the details show "---", without a name an empty text.
    const QList<Case> cases{
        {"fixture", QByteArray(), "details adoe|7601000000019|Dr. med. Anna Doe"},
        {"name of parts, first GLN",
         practitionerBundle(R"([{"system": "HIN", "value": "adoe"}, {"system": "GLN", "value": "7601000000026"},
                                {"system": "GLN", "value": "7601000000033"}])",
                            R"([{"given": ["Anna", "Maria"], "family": "Muster"}, {"text": "Second"}])"),
         "details adoe|7601000000026|Anna Maria Muster"},
        {"no GLN, no name", practitionerBundle(R"([{"system": "HIN", "value": "adoe"}])", "[]"), "details adoe|---|"},
    };
    for (const Case &row : cases) {
        SCOPED_TRACE(row.what);
        // An answer once set stays for later requests, so the row that relies on the peer's own
        // answer has to come first.
        if (!row.practitioner.isEmpty())
            adswiss->setAnswer("GET", "/Practitioner/adoe", answer(200, FhirJson, row.practitioner));
        lines.clear();
        repository->notify(Actions::getADSwissAccessToken("profile", "adoe", AuthCode));
        // The token and the details arrive as separate signals, so the comparison waits for both
        // lines.
        ASSERT_TRUE(waitUntil([this] { return lines.size() == 2; })) << lines.join('\n').toStdString();
        EXPECT_EQ((QStringList{"token received expiring", row.details}), lines);
    }
    EXPECT_TRUE(oauth->requests().last().body.contains("code=" + AuthCode.toLatin1()));
    // The token obtained in the first step is what authorizes the request to the ADSwiss API.
    EXPECT_EQ("Bearer " + Token, adswiss->requests().last().headers.value("authorization"));

    // Failures reach the log instead of vanishing.
    adswiss->setAnswer("GET", "/Practitioner/adoe", answer(404, FhirJson, "{}"));
    lines.clear();
    repository->notify(Actions::getADSwissAccessToken("profile", "adoe", AuthCode));
    // A missing practitioner sends no signal, so the log is the only thing to wait for. The token
    // line remains, because that step had succeeded.
    EXPECT_TRUE(waitUntil([this] { return log->contains(QtWarningMsg, "No practitioner for HIN id", Category); }));
    EXPECT_EQ((QStringList{"token received expiring"}), lines);
    oauth->setAnswer("POST", "/REST/v1/OAuth/GetAccessToken", answer(400, "application/json", R"({"error": "invalid_grant"})"));
    lines.clear();
    repository->notify(Actions::getADSwissAccessToken("profile", "adoe", AuthCode));
    EXPECT_TRUE(waitUntil([this] { return log->contains(QtWarningMsg, "No token for HIN id", Category); }));
    // Without a token there is nothing to ask the ADSwiss API with, so not even the first line
    // appears.
    EXPECT_TRUE(lines.isEmpty());
}

// Follows the poll timer through the dialog's life: starting runs it, cancelling stops it, and so
// does storing a token in an existing profile.
TEST_F(AdSwissTest, DialogPollsUntilTheTokenIsStored)
{
    // A reference to the repository's own timer, so each check below sees its current state.
    const QTimer &timer = repository->adSwissTaskTimer();
    repository->notify(Actions::startAdSwissCredentialDialog());
    EXPECT_TRUE(timer.isActive());
    // In milliseconds: one poll every five seconds.
    EXPECT_EQ(5000, timer.interval());
    ASSERT_TRUE(hinClient->waitForRequests(1));
    repository->notify(Actions::cancelAdSwissCredentialDialog());
    EXPECT_FALSE(timer.isActive());
    repository->notify(Actions::startAdSwissCredentialDialog());
    EXPECT_TRUE(timer.isActive());

    const QDateTime expiry = QDateTime::currentDateTimeUtc().addSecs(3600);
    // A profile that does not exist stores nothing, and the polling goes on.
    repository->notify(Actions::addAdswissSecretToProfile("nosuch", Token, "7601000000019", "adoe", expiry, "Anna Doe"));
    EXPECT_TRUE(timer.isActive());
    EXPECT_FALSE(repository->profileExists("nosuch"));

    const QString id = repository->createProfile("Praxis Doe");
    repository->notify(Actions::addAdswissSecretToProfile(id, Token, "7601000000019", "adoe", expiry, "Anna Doe"));
    // The timer has stopped by the time notify returns, so storing and stopping need no wait.
    EXPECT_FALSE(timer.isActive());
    const QList<Credential> credentials = repository->profileCredentials(id);
    ASSERT_EQ(1, credentials.size());
    const Credential stored = credentials.first();
    EXPECT_EQ(Credential::Token, stored.type());
    EXPECT_EQ("ADSwiss", stored.service());
    EXPECT_EQ("7601000000019", stored.primaryId());
    EXPECT_EQ(QStringList{"adoe"}, stored.secondaryIds());
    EXPECT_EQ("Anna Doe", stored.subjectName());
    EXPECT_EQ(Token, stored.secret());
    // Compared in whole seconds, so a loss of the milliseconds in storage does not matter.
    EXPECT_EQ(expiry.toSecsSinceEpoch(), stored.expirationDate().toSecsSinceEpoch());
    // On disk with the profile.
    QFile file(QStandardPaths::writableLocation(QStandardPaths::AppLocalDataLocation) + "/profiles/" + id
               + "/credentials.json");
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    EXPECT_TRUE(file.readAll().contains("\"ADSwiss\""));
    // Stopping the timer does not end an inquiry that is already under way, so the test lets it
    // finish before the peers are taken down.
    ASSERT_TRUE(waitUntil([this] { return noTaskLeft(); }));
}

// The sign-in as the tray page runs it: the authorization page at a HIN
// OAuth2 server that issues codes for a PKCE challenge, the code back
// through the redirect address, the token request with the verifier. The
// code alone, in another process, is worth nothing there.
TEST_F(AdSwissTest, ASignInCodeIsWorthlessWithoutItsVerifier)
{
    // Filled by makeTls and handed to curl as its CA file, so that curl accepts the server's
    // certificate.
    QString root;
    fakepeers::FakePeer server(makeTls(true, &root));
    fakepeers::HinOAuth2Authority authority(server);
    QString why;
    ASSERT_TRUE(server.start(0, &why)) << why.toStdString();
    // Replaces the address set in SetUp. The repository exists already but still sends its token
    // request here, as the count of exchanges below shows. The practitioner still comes from the
    // fixture's ADSwiss peer.
    QSettings().setValue(hin::oauth2UrlKey(), server.baseUrl());

    ConfigurationService configurationService(*repository);
    SettingService settingService;
    ApplicationModel applicationModel;
    ApplicationStore store(configurationService, *repository, settingService, applicationModel);
    // Without this the controller's actions would reach the store but not the repository, and no
    // token would be requested.
    store.registerActionListener(repository.get());
    ConfigurationModel configurationModel;
    // The way back for the code: the store takes it from the redirect URL and signals it, and the
    // model keeps it for the tray page.
    QObject::connect(&store, &ApplicationStore::newADSwissAuthCode, &configurationModel,
                     &ConfigurationModel::onNewADSwissAuthCode);
    SysTrayAdSwissController controller(store, configurationModel, nullptr);

    // A new sign-in up to the server's answer, which sends the browser on
    // to the redirect address with the code; the page the browser opened.
    QUrl opened;
    const auto signIn = [&] {
        Browser browser;
        // The handler points at a local object, so it has to be unset before the lambda returns.
        QDesktopServices::setUrlHandler("https", &browser, "open");
        controller.clear();
        controller.requestAuthCode();
        QDesktopServices::unsetUrlHandler("https");
        opened = browser.urls.value(0);
        QNetworkReply *page = manager.get(QNetworkRequest(opened));
        EXPECT_TRUE(waitUntil([page] { return page->isFinished(); }));
        page->deleteLater();
        // The redirect address is read from the header and not fetched. It is handed to the store
        // later, in place of the system's handling of custom URLs.
        return QUrl(QString::fromLatin1(page->rawHeader("Location")));
    };
    // Another process that read the code on a command line redeems it with
    // everything else the application knows, but the verifier.
    const auto redeemElsewhere = [&](const QString &code) {
        QProcess curl;
        // The values travel in a form body, so the client id and secret are percent-encoded. No
        // code_verifier is sent, which is the one difference that matters to the server.
        curl.start("curl", {"--silent", "--cacert", root, "--data",
                            "grant_type=authorization_code&code=" + code + "&client_id="
                                + QUrl::toPercentEncoding(hin::adswissClientId()) + "&client_secret="
                                + QUrl::toPercentEncoding(hin::adswissClientSecret())
                                + "&redirect_uri=" + hin::adswissRedirectUri(),
                            server.baseUrl() + fakepeers::HinOAuth2Authority::tokenPath()});
        EXPECT_TRUE(curl.waitForFinished(20000));
        return QString::fromUtf8(curl.readAllStandardOutput());
    };

    // Kept as the first sign-in's result: the code, the challenge in the opened URL and the
    // verifier checked below must all belong to the same attempt.
    const QUrl back = signIn();
    const QUrlQuery asked(opened);
    EXPECT_EQ("S256", asked.queryItemValue("code_challenge_method"));
    const QString code = QUrlQuery(back).queryItemValue("code");
    ASSERT_FALSE(code.isEmpty()) << back.toString().toStdString();
    // The refusal does not use up the code, since the application redeems the same one
    // successfully further down.
    EXPECT_TRUE(redeemElsewhere(code).contains("invalid_grant"));

    store.dispatch(Actions::handleCustomUrl(back));
    ASSERT_EQ(code, configurationModel.servicesViewModel()->adSwissViewModel()->authCode());
    // The controller is given just the code. The verifier it made in requestAuthCode is added to
    // the token request on the way, so no other sign-in may start in between.
    controller.getToken("profile", "adoe", code);
    ASSERT_TRUE(waitUntil([this] { return lines.size() == 2; })) << lines.join('\n').toStdString();
    EXPECT_EQ((QStringList{"token received expiring", "details adoe|7601000000019|Dr. med. Anna Doe"}), lines);
    const QList<fakepeers::Request> exchanges = server.requests("POST", fakepeers::HinOAuth2Authority::tokenPath());
    // Curl's refused attempt is the first and the application's the second, which is why the
    // verifier is read from the last one.
    ASSERT_EQ(2, exchanges.size());
    const QByteArray verifier =
        QUrlQuery(QString::fromLatin1(exchanges.last().body)).queryItemValue("code_verifier").toLatin1();
    // 43 is the shortest verifier PKCE allows, and the length of 32 bytes in Base64url without
    // padding: 256 bits at 6 per character, rounded up.
    EXPECT_EQ(43, verifier.size());
    // The S256 rule: the challenge is the SHA-256 hash of the verifier's text, in unpadded
    // Base64url. With padding or the plain Base64 alphabet the two would not match.
    EXPECT_EQ(asked.queryItemValue("code_challenge"),
              QCryptographicHash::hash(verifier, QCryptographicHash::Sha256)
                  .toBase64(QByteArray::Base64UrlEncoding | QByteArray::OmitTrailingEquals));
    // TearDown looks for the fixed token and code only. This code and verifier are made during the
    // test, so they need their own check.
    for (const QString &secret : {QString::fromLatin1(verifier), code})
        EXPECT_FALSE(log->contains(secret)) << secret.toStdString();

    // Where the server ignores PKCE, the code alone is enough.
    authority.setChecksPkce(false);
    EXPECT_TRUE(redeemElsewhere(QUrlQuery(signIn()).queryItemValue("code")).contains("access_token"));
}

#include "adswiss_test.moc"
