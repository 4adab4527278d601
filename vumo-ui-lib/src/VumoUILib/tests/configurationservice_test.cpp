// The cloud account service against a fake cloud service over verified TLS and
// a secret storage of the test that answers as the application's does: a key
// is stored once, updated afterwards, and fetched while it exists. No log line
// may show the password or a token.
#include <outsidepeertest.h>

#include <VumoUILib/configurationrepository.h>
#include <VumoUILib/configurationservice.h>
#include <VumoUILib/secretstorageserviceadapter.h>
#include <VumoUILib/webservice.h>
#include <VumoUILib/webservice/vumocloudaccountprovider.h>
#include <VumoUILib/webserviceprovider.h>

#include <testsupport/logcapture.h>

#include <QCoreApplication>
#include <QEvent>
#include <QFile>
#include <QJsonDocument>
#include <QLoggingCategory>
#include <QMap>
#include <QNetworkReply>

#include <memory>

using namespace VumoUILib::secretstorage;
using fakepeers::Answer;

namespace {

// Used to replace the peer's answer to the sign-in request with a failure.
const QString LoginPath = QStringLiteral("/auth/login");
const QString Password = QStringLiteral("pw-Zq8!secret");
const QString Category = QStringLiteral("ch.orlaxe.vumo.ui-lib.configurationservice");
// The one key under which the service keeps the cloud answer; the tests compare the storage calls
// with it.
const QString TokenKey = QStringLiteral("ch.orlaxe.vumo.cloud.account");

// Secrets in memory; every request is answered before it returns.
class SecretStorage : public QObject
{
public:
    // The adapter passes requests on as signals that carry the handlers for success and failure.
    // The slots here call one of the two directly, so the outcome reaches the service before its
    // call to the adapter returns.
    explicit SecretStorage(ServiceAdapter &adapter)
    {
        using Store = void (ServiceAdapter::*)(SecretJsonObject, ServiceAdapter::JsonObjectStoreSuccessHandler,
                                               ServiceAdapter::JsonObjectStoreErrorHandler);
        using Update = void (ServiceAdapter::*)(SecretJsonObject, ServiceAdapter::JsonObjectUpdateSuccessHandler,
                                                ServiceAdapter::JsonObjectUpdateErrorHandler);
        using Fetch = void (ServiceAdapter::*)(SecretJsonObject::ID, ServiceAdapter::JsonObjectFetchSuccessHandler,
                                               ServiceAdapter::JsonObjectFetchErrorHandler);
        // store, update and fetch are overloaded, so the cast names the JSON variant to connect.
        // Passing this as context ends the connection when the storage is destroyed, while the
        // adapter lives on.
        connect(&adapter, static_cast<Store>(&ServiceAdapter::store), this,
                [this](SecretJsonObject secret, auto success, auto error) {
                    calls << "store " + secret.id.key;
                    // A key that exists is refused and its old value stays. This refusal is what
                    // makes the service go on to an update.
                    if (secrets.contains(secret.id.key))
                        return error(StoreError<SecretJsonObject>{secret, -1});
                    secrets.insert(secret.id.key, secret.object);
                    success(StoreSuccess<SecretJsonObject::ID>{secret.id});
                });
        connect(&adapter, static_cast<Update>(&ServiceAdapter::update), this,
                [this](SecretJsonObject secret, auto success, auto error) {
                    calls << "update " + secret.id.key;
                    // An update never creates a key, so a service that tried it first on an empty
                    // storage would get an error.
                    if (!secrets.contains(secret.id.key))
                        return error(UpdateError<SecretJsonObject>{secret, -1});
                    secrets.insert(secret.id.key, secret.object);
                    success(UpdateSuccess<SecretJsonObject::ID>{secret.id});
                });
        connect(&adapter, static_cast<Fetch>(&ServiceAdapter::fetch), this,
                [this](SecretJsonObject::ID id, auto success, auto error) {
                    // The call is noted before the lookup, so a fetch that finds nothing shows up
                    // in calls too.
                    calls << "fetch " + id.key;
                    if (!secrets.contains(id.key))
                        return error(FetchError<SecretJsonObject::ID>{id, -1});
                    success(FetchSuccess<SecretJsonObject>{SecretJsonObject{id, secrets.value(id.key)}});
                });
    }

    // Tests fill and read this map directly, which lets them prepare a stored token without a
    // sign-in.
    QMap<QString, QJsonObject> secrets;
    // Requests in the order they came, for example "store " followed by the key; refused ones are
    // included.
    QStringList calls;
};

// What a service announced, one line per signal.
struct Announcements
{
    // The lambdas keep the address of this object, so it has to stay in place while the service
    // can still emit. Create it after makeService() and before the call under test, or early
    // signals are missed.
    explicit Announcements(ConfigurationService &service)
    {
        // Gives "changed in anna.muster" or "changed out anna.muster", so one string comparison
        // covers both the state and the name.
        QObject::connect(&service, &ConfigurationService::accountChanged, [this](const ConfigurationService::Account &a) {
            lines << QStringLiteral("changed %1 %2").arg(a.loggedIn ? "in" : "out", a.accountName);
        });
        QObject::connect(&service, &ConfigurationService::accountLoginRequested,
                         [this](const QString &name) { lines << "requested " + name; });
        QObject::connect(&service, &ConfigurationService::accountErrorReceived,
                         [this](const QString &message) { lines << "error " + message; });
    }
    QStringList lines;
};

// Each test gets its own peer, repository and storage, while the services are made in the tests,
// some of which need two in a row. A service refers to the repository and must be gone before
// TearDown() releases it.
class ConfigurationServiceTest : public outsidetest::OutsidePeerTest
{
protected:
    void SetUp() override
    {
        OutsidePeerTest::SetUp();
        // Debug lines are switched on so that the search for secrets in TearDown() covers them as
        // well.
        QLoggingCategory::setFilterRules(QStringLiteral("ch.orlaxe.*.debug=true"));
        // Capturing starts before the peer and the services exist, so their first lines are
        // included.
        log = std::make_unique<testsupport::LogCapture>();
        peer = startPeer(QStringLiteral("vumocloud"), Trusted);
        // The account provider below gets the peer's address separately; this base address points
        // to port 1 instead of the peer.
        provider = std::make_unique<WebServiceProvider>(QStringLiteral("https://localhost:1"));
        factory = std::make_unique<WebService>(*provider);
        accountProvider.reset(factory->createVumoCloudAccountProvider(peer->baseUrl()));
        repository = std::make_unique<ConfigurationRepository>(nullptr, nullptr);
        storage = std::make_unique<SecretStorage>(adapter);
        // The same token document that the tests expect to find in the storage after a sign-in. It
        // would be an empty object if the file could not be read or parsed.
        fixture = QJsonDocument::fromJson(readFixture()).object();
    }

    void TearDown() override
    {
        // Checked after each test of this fixture, so a new test gets the search for the password
        // and both tokens without doing anything.
        const QStringList secrets{Password, fixture.value("access_token").toString(),
                                  fixture.value("refresh_token").toString()};
        for (const QString &secret : secrets)
            EXPECT_FALSE(log->contains(secret)) << "a log line shows " << secret.toStdString() << ":\n"
                                                << log->dump().toStdString();
        QLoggingCategory::setFilterRules(QString());
        // Released in the reverse order of SetUp(), so that what was built on another object goes
        // before it: the account provider before its factory, and the factory before the provider
        // it was given.
        log.reset();
        storage.reset();
        repository.reset();
        accountProvider.reset();
        factory.reset();
        provider.reset();
        peer.reset();
        OutsidePeerTest::TearDown();
    }

    static QByteArray readFixture()
    {
        QFile file(fakepeers::fixtureDirectory() + QStringLiteral("/vumocloud/token.json"));
        return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
    }

    // A service wired as the composition root wires it.
    std::unique_ptr<ConfigurationService> makeService(bool withProvider = true)
    {
        // The repository is passed by reference and the providers as plain pointers, so the
        // fixture keeps owning all of them. Without a provider the service still reaches the
        // secret storage, which is the state some tests need.
        auto service = std::make_unique<ConfigurationService>(*repository);
        service->initialize();
        if (withProvider)
            service->reconnectToVumoCloudAccountProvider(accountProvider.get());
        service->reconnectToSecretStorageService(&adapter);
        return service;
    }

    // Until every request is answered and its reply released.
    bool settled()
    {
        // Replies are children of the access manager until they are deleted. An empty list
        // therefore means more than finished requests: the handlers have run and the replies are
        // gone.
        return outsidetest::waitUntil(
            [this] { return provider->networkAccessManager()->findChildren<QNetworkReply *>().isEmpty(); });
    }

    std::unique_ptr<testsupport::LogCapture> log;
    std::unique_ptr<fakepeers::FakePeer> peer;
    std::unique_ptr<WebServiceProvider> provider;
    std::unique_ptr<WebService> factory;
    std::unique_ptr<webservice::VumoCloudAccountProvider> accountProvider;
    std::unique_ptr<ConfigurationRepository> repository;
    // A plain member, so it exists before SetUp() connects the storage to it and outlives both the
    // storage and the services of a test.
    ServiceAdapter adapter;
    std::unique_ptr<SecretStorage> storage;
    QJsonObject fixture;
};

// Two services follow each other on the same repository and storage. The first block ends the
// first service, so the second can know the account only from what was kept.
TEST_F(ConfigurationServiceTest, SignInStoresTheAnswerAndTheNextStartSignsInFromIt)
{
    {
        const auto service = makeService();
        Announcements seen(*service);
        service->login("anna.muster", Password);
        // The state changes within login() itself, before any answer can have arrived.
        EXPECT_TRUE(service->loggingIn());
        ASSERT_TRUE(outsidetest::waitUntil([&seen] { return seen.lines.size() == 2; })) << seen.lines.join('\n').toStdString();
        EXPECT_EQ((QStringList{"requested anna.muster", "changed in anna.muster"}), seen.lines);
        EXPECT_TRUE(service->account().loggedIn);
        EXPECT_EQ("anna.muster", service->account().accountName);
        EXPECT_EQ(QStringList{"store " + TokenKey}, storage->calls);
        // The whole answer of the cloud is stored, not just the tokens, so the next start can read
        // the account name from it too.
        EXPECT_EQ(fixture, storage->secrets.value(TokenKey));
        EXPECT_TRUE(log->contains(QtInfoMsg, "Storing of vumo cloud access token worked.", Category));
        ASSERT_TRUE(settled());
    }

    // The next start: the stored answer signs in without asking the cloud.
    storage->calls.clear();
    // Taken before the second service is made, to show below that the automatic sign-in sent
    // nothing to the peer.
    const int requests = peer->requests().size();
    const auto service = makeService();
    Announcements seen(*service);
    service->autoLogin();
    // No waiting is needed here: the storage answers inside the call, so autoLogin() has finished
    // the sign-in when it returns.
    EXPECT_EQ(QStringList{"changed in anna.muster"}, seen.lines);
    // The fetched token takes the same path as a new one and is stored again. The key exists by
    // then, so store is refused and the service falls back to update.
    EXPECT_EQ((QStringList{"fetch " + TokenKey, "store " + TokenKey, "update " + TokenKey}), storage->calls);
    EXPECT_TRUE(log->contains(QtWarningMsg, "Storing of vumo cloud access token did not work. Trying to update", Category));
    EXPECT_TRUE(log->contains(QtInfoMsg, "Update of vumo cloud access token worked.", Category));
    EXPECT_FALSE(service->loggingIn());
    EXPECT_EQ(requests, peer->requests().size());

    // Signed in, a second automatic sign-in is skipped.
    service->autoLogin();
    EXPECT_TRUE(log->contains("Called autoLogin() when current Account is already logged in.", Category));
    // Still the one line from the first call, so the skipped sign-in announced nothing.
    EXPECT_EQ(1, seen.lines.size());

    // Signing out announces it once, keeps the name and the stored token.
    service->logout();
    // The second call finds the account signed out already. It is logged as a success, which makes
    // the count 2, but emits no further signal.
    service->logout();
    EXPECT_EQ((QStringList{"changed in anna.muster", "changed out anna.muster"}), seen.lines);
    EXPECT_EQ(2, log->count("Logout succeeded for accountName", Category));
    EXPECT_TRUE(storage->secrets.contains(TokenKey));
}

TEST_F(ConfigurationServiceTest, StoredTokensThatCannotBeUsedLeaveTheAccountSignedOut)
{
    // The fixture without one field: still valid JSON, but no longer a usable token.
    QJsonObject withoutRefresh = fixture;
    withoutRefresh.remove("refresh_token");
    struct Case
    {
        const char *name;
        bool stored;
        QJsonObject object;
        bool withProvider;
        QString warning;
    };
    // An empty warning marks the case in which no warning at all is allowed; the others name a
    // part of the expected text.
    const QList<Case> cases{
        {"nothing stored", false, {}, true, ""},
        {"no refresh token", true, withoutRefresh, true,
         "Fetched vumo cloud access token could not be parsed correctly. Skipping forwarding the token"},
        // During start-up the provider may not be connected yet.
        {"no provider", true, fixture, false, "not connected to any VumoCloudAccountProvider. Dropping the cloud token."},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        storage->secrets.clear();
        storage->calls.clear();
        if (c.stored)
            storage->secrets.insert(TokenKey, c.object);
        // Without this a warning from the case before could satisfy the check of the next one.
        log->clear();
        const auto service = makeService(c.withProvider);
        Announcements seen(*service);
        service->autoLogin();
        // The storage answers at once, so an empty list here is final and not just early.
        EXPECT_TRUE(seen.lines.isEmpty()) << seen.lines.join('\n').toStdString();
        EXPECT_FALSE(service->account().loggedIn);
        if (c.warning.isEmpty()) {
            // No cloud account is no fault: one true line, no warning.
            EXPECT_FALSE(log->contains(QtWarningMsg, "", Category)) << log->dump().toStdString();
            EXPECT_TRUE(log->contains(QtInfoMsg, "No vumo cloud access token could be read", Category))
                << log->dump().toStdString();
        } else {
            EXPECT_TRUE(log->contains(QtWarningMsg, c.warning, Category)) << log->dump().toStdString();
        }
        // One fetch and nothing else: a token that can't be used is neither written back nor
        // replaced.
        EXPECT_EQ(QStringList{"fetch " + TokenKey}, storage->calls);
    }
}

TEST_F(ConfigurationServiceTest, OnlyTheNewestOfTwoSignInsReports)
{
    const auto service = makeService();
    Announcements seen(*service);
    // Both calls are made without returning to the event loop, so the first sign-in is still open
    // when the second begins.
    service->login("first", Password);
    service->login("anna.muster", Password);
    // Waits for at least three lines rather than exactly three, so that an extra signal appears in
    // the comparison below instead of as a timeout.
    ASSERT_TRUE(outsidetest::waitUntil([&seen] { return seen.lines.size() >= 3; }));
    ASSERT_TRUE(settled());
    // Runs the deletions still pending for all objects, so whatever the older sign-in might report
    // late has had its chance before the lines are compared.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_EQ((QStringList{"requested first", "requested anna.muster", "changed in anna.muster"}), seen.lines);
    // A single store shows that the answer to the older sign-in was not saved either.
    EXPECT_EQ(QStringList{"store " + TokenKey}, storage->calls);
}

TEST_F(ConfigurationServiceTest, AFailedSignInReportsAndKeepsTheSignInRunning)
{
    // Replaces the peer's normal answer for this path, so the password is refused with status 401.
    peer->setAnswer("POST", LoginPath, Answer::json(R"({"error":"bad credentials"})", 401));
    const auto service = makeService();
    Announcements seen(*service);
    service->login("anna.muster", Password);
    ASSERT_TRUE(outsidetest::waitUntil([&seen] { return seen.lines.size() == 2; }));
    EXPECT_EQ((QStringList{"requested anna.muster", "error Unexpected response 401: Host requires authentication"}),
              seen.lines);
    // An error does not end the attempt: loggingIn() stays true while the account is signed out.
    // The autoLogin() below depends on this and returns before it asks the storage.
    EXPECT_TRUE(service->loggingIn());
    EXPECT_FALSE(service->account().loggedIn);
    EXPECT_TRUE(storage->calls.isEmpty());
    EXPECT_TRUE(log->contains(QtWarningMsg, "Could not obtain vumo cloud oauth2 token: error message = ", Category));

    service->autoLogin();
    EXPECT_TRUE(log->contains("Called autoLogin() when application is already trying to log in.", Category));
    EXPECT_TRUE(storage->calls.isEmpty());
    // Lets the refused request finish completely before the service and the peer are taken down.
    ASSERT_TRUE(settled());
}

TEST_F(ConfigurationServiceTest, WithoutProviderOrConnectionNothingHappens)
{
    // The secret storage is connected but the account provider is not, so the first two warnings
    // come from the missing provider alone.
    const auto service = makeService(false);
    Announcements seen(*service);
    service->login("anna.muster", Password);
    EXPECT_TRUE(log->contains(QtWarningMsg,
                              "ConfigurationService is not connected to any VumoCloudAccountProvider. Skipping login request.",
                              Category));
    // The request is dropped before the state changes; otherwise a later automatic sign-in would
    // be skipped as already running.
    EXPECT_FALSE(service->loggingIn());

    service->logout();
    EXPECT_TRUE(log->contains(QtWarningMsg, "not connected to any AccountProvider. Skipping logout request.", Category));

    // Passing null takes the storage away again, so the search for accounts has nothing to ask.
    service->reconnectToSecretStorageService(nullptr);
    service->findAccountConfigurations();
    EXPECT_TRUE(log->contains(QtWarningMsg,
                              "Called findAccountConfigurations when no SecretStorageServiceAdapter was connected.",
                              Category));
    // Neither signals, requests to the peer nor storage calls may come from the three skipped
    // actions together.
    EXPECT_TRUE(seen.lines.isEmpty()) << seen.lines.join('\n').toStdString();
    EXPECT_TRUE(peer->requests().isEmpty());
    EXPECT_TRUE(storage->calls.isEmpty());
}

} // namespace
