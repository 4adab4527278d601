// Registering this device for a vaccination-record credential through the
// store's actions, each case in a keyring session of its own: the fake
// vendor answers the registration state and enrols a keychain credential,
// whose certificate then opens the fake vaccination-record service for the
// practitioner's organisations.
#include "configurationtestsupport.h"

#include <myvaccinestasktest.h>
#include <vendorpeertest.h>

#include <VumoUILib/buildconstants.h>
#include <VumoUILib/task/credentialadditionmyvaccines.h>
#include <VumoUILib/vumowebservice/certificateservice.h>
#include <VumoUILib/webserviceprovider.h>

#include <keychaintest/identityfactory.h>

#include <QJsonDocument>
#include <QStandardPaths>

using fakepeers::Answer;
using configurationtest::RealStore;

namespace {

// Dispatches registration actions to a real store and reads the outcome from the actions it
// records, the repository's credentials and the profile file on disk. SetUp starts the vendor peer
// and wires the store to a new profile; tests that enrol also call startEnrolment before they
// dispatch, so that the answers are ready. The work is asynchronous, so the tests poll until the
// expected lines have appeared or the task object is gone. The recorded actions keep growing
// during a test, and a later step therefore notes their count first and looks only at what
// follows.
const QString Gln = QStringLiteral("7601000000001");

class RegistrationTest : public vendortest::VendorPeerTest
{
protected:
    void SetUp() override
    {
        VendorPeerTest::SetUp();
        // The folder has to exist before TMPDIR names it; temporary files then stay inside the
        // test's environment.
        QDir().mkpath(env->path("tmp"));
        env->setEnv("TMPDIR", env->path("tmp").toLocal8Bit());
        startVendor();
        // These tests set up no answers for this address; the provider is there because the
        // store's wiring is built on it.
        provider = std::make_unique<WebServiceProvider>(QStringLiteral("https://localhost:1"));
        // The wiring keeps working with the raw provider pointer, so it is made after the provider
        // and destroyed before it.
        wiring = std::make_unique<RealStore>(provider.get());
        profileId = wiring->repository.createProfile("Dr. Anna Muster");
    }

    void TearDown() override
    {
        // Users go before what they use: first the store with its repository, then the provider,
        // then the peer. Resetting the service does nothing in tests that never started it.
        wiring.reset();
        provider.reset();
        service.reset();
        VendorPeerTest::TearDown();
    }

    // The vendor enrols for the GLN; the vaccination-record service, with a
    // server certificate of the vendor's issuing authority, lists the
    // organisations.
    void startEnrolment()
    {
        // One authority serves both sides: the vendor routes receive it, and its issuer signs the
        // server certificate made below.
        authority = std::make_shared<fakepeers::SigningAuthority>(VumoUILib::buildconstants::myvTestCaName());
        ASSERT_TRUE(authority->isValid()) << authority->error().toStdString();
        // The routes are added to the peer that SetUp has already started.
        fakepeers::addVendorRoutes(*peer, VumoUILib::buildconstants::myvServiceKey(), Gln, vendortest::deviceKey(),
                                   authority);
        // An empty path means that openssl is not installed, and the certificate steps below
        // cannot run without it.
        const QString tool = QStandardPaths::findExecutable("openssl");
        ASSERT_FALSE(tool.isEmpty());
        const QString extensions = env->writeFile("server.ext", "[server]\nbasicConstraints=CA:FALSE\n"
                                                                 "keyUsage=critical,digitalSignature,keyEncipherment\n"
                                                                 "extendedKeyUsage=serverAuth\n"
                                                                 "subjectAltName=DNS:localhost,IP:127.0.0.1\n");
        // With -nodes the key is written unencrypted, so nothing has to supply a passphrase when
        // it is loaded.
        keychaintest::run(tool, {"req", "-newkey", "rsa:2048", "-nodes", "-keyout", env->path("server.key"), "-out",
                                 env->path("server.csr"), "-subj", "/CN=localhost"});
        // The issuing authority signs, not the root, so a verifier needs the issuer's certificate
        // as well as the root's to build the chain.
        keychaintest::run(tool, {"x509", "-req", "-in", env->path("server.csr"), "-CA", authority->issuerCertificateFile(),
                                 "-CAkey", authority->issuerKeyFile(), "-set_serial", "4711", "-days", "2", "-extfile",
                                 extensions, "-extensions", "server", "-out", env->path("server.crt")});
        service = myvtasktest::startMyvService(env->path("server.crt"), env->path("server.key"),
                                               {authority->issuerCertificateFile(), authority->rootCertificateFile()},
                                               {authority->issuerCertificateFile(), authority->rootCertificateFile()});
        ASSERT_TRUE(service);
        service->setAnswer("GET", myvtasktest::organisationsPath(),
                           Answer::json(R"([{"orgId":2423,"orgName":"Praxis am See"}])"));
    }

    // The dialog's pages and statuses the repository dispatched, from the
    // given one on, until the dialog's last action and the task are gone.
    QStringList dialog(int from = 0)
    {
        QStringList lines;
        // This refers to the live list and the lines are rebuilt on each call, so the function can
        // be polled while actions still arrive.
        const QList<Actions::Action> &actions = wiring->recorder.actions;
        // The start is an index into the recorded actions, not into the returned lines, which
        // leave out other action types.
        for (int i = from; i < actions.size(); ++i) {
            const Actions::Action &action = actions.at(i);
            // Statuses are printed as compact JSON from a variant map, so their keys come out in
            // alphabetical order, as the expected texts have them.
            if (action.type == Actions::CREDENTIAL_ADDITION_MYVACCINES_STATE_CHANGED)
                lines << "page " + action.payload.toString();
            else if (action.type == Actions::REGISTRATION_STATUS_CHANGED)
                lines << "status "
                        + QString::fromUtf8(QJsonDocument::fromVariant(action.payload).toJson(QJsonDocument::Compact));
        }
        return lines;
    }

    bool taskGone() const
    {
        // The running task is a child of the repository. This is also true before a task has
        // begun, so it says something only after the dispatch that starts one.
        return wiring->repository.findChildren<task::CredentialAdditionMyvaccines *>().isEmpty();
    }

    QString profileFileText() const
    {
        // Reading the file shows that a credential was saved, not merely held in memory.
        return QString::fromUtf8(configurationtest::readFile(
            QStandardPaths::writableLocation(QStandardPaths::AppLocalDataLocation) + "/profiles/" + profileId
            + "/credentials.json"));
    }

    std::shared_ptr<fakepeers::SigningAuthority> authority;
    std::unique_ptr<fakepeers::FakePeer> service;
    std::unique_ptr<WebServiceProvider> provider;
    std::unique_ptr<RealStore> wiring;
    QString profileId;
};

} // namespace

TEST_F(RegistrationTest, RegistrationStateOfTheDevice)
{
    const QString path = fakepeers::vendorpaths::configuration(Gln, vendortest::deviceKey());
    const QString sent = R"(status {"checkRunning":true,"registered":false,"running":true})";
    struct Case
    {
        Answer answer;
        QString status;
    };
    // The reply's shape decides: an empty object means not registered, while an object with a
    // "device" key counts as registered even when its value is null.
    const QList<Case> cases{
        {Answer::json("{}"), R"(status {"checkRunning":false,"message":"Not registered yet.","registered":false})"},
        {Answer::json(R"({"device": null})"),
         R"(status {"checkRunning":false,"message":"Already registered.","registered":true})"},
        // A failure ends the check too.
        {outsidetest::answer(500, "text/plain", "down"), R"(status {"checkRunning":false,"message":"Error: )"},
    };
    for (const Case &row : cases) {
        SCOPED_TRACE(row.status.toStdString());
        peer->setAnswer("GET", path, row.answer);
        // Taken before the dispatch, so that the two lines awaited below belong to this row alone.
        const int from = wiring->recorder.actions.size();
        wiring->store.dispatch(Actions::requestRegistrationState(VumoUILib::buildconstants::myvServiceKey(), Gln));
        // Two lines make up a check: the status that it is running and the status with its result.
        ASSERT_TRUE(outsidetest::waitUntil([&] { return dialog(from).size() == 2; }));
        EXPECT_EQ(sent, dialog(from).first());
        // Only the beginning is compared, because the error case goes on with a message text after
        // "Error: ".
        EXPECT_TRUE(dialog(from).last().startsWith(row.status)) << dialog(from).last().toStdString();
    }
    // Another service asks nothing.
    const int requests = peer->requests().size();
    const int from = wiring->recorder.actions.size();
    wiring->store.dispatch(Actions::requestRegistrationState("VeKa", Gln));
    EXPECT_TRUE(dialog(from).isEmpty());
    EXPECT_EQ(requests, peer->requests().size());
}

TEST_F(RegistrationTest, RegistrationStoresTheCredentialAndOffersTheOrganisations)
{
    startEnrolment();
    const QString service = VumoUILib::buildconstants::myvServiceKey();
    wiring->store.dispatch(Actions::startRegistration(profileId, service, Gln, vendortest::registrationCode()));
    ASSERT_TRUE(outsidetest::waitUntil([this] { return taskGone(); }, 120000)) << dialog().join('\n').toStdString();

    const QList<Credential> credentials = wiring->repository.profileCredentials(profileId);
    ASSERT_EQ(1, credentials.size());
    const Credential enrolled = credentials.first();
    EXPECT_EQ(Credential::Keychain, enrolled.type());
    EXPECT_EQ(Gln, enrolled.primaryId());
    EXPECT_TRUE(profileFileText().contains(enrolled.id()));
    // The whole sequence is compared, so an extra, missing or swapped page fails. The
    // organisation's number 2423 arrives as a JSON number and is offered as a text key padded with
    // blanks on the left.
    EXPECT_EQ((QStringList{"page workingscreen", R"(status {"message":"Registration in progress"})",
                           R"(status {"message":"Register for )" + service + R"( ..."})",
                           R"(status {"message":"Create )" + service + R"( certificate ..."})", "page registrationsuccess",
                           R"(status {"availableOrgs":{"            2423":"Praxis am See"},"credentialId":")" + enrolled.id()
                               + R"(","message":"Registration succeeded."})"}),
              dialog());

    // A repair of the stored credential offers the organisations again.
    const int from = wiring->recorder.actions.size();
    wiring->store.dispatch(Actions::startRepair(profileId, enrolled.id()));
    // The task alone is not enough to wait for, as none may exist yet; the three lines show that
    // the repair has really run.
    ASSERT_TRUE(outsidetest::waitUntil([&] { return taskGone() && dialog(from).size() >= 3; }, 60000));
    const QStringList repair = dialog(from);
    EXPECT_EQ("page workingscreen", repair.value(0));
    EXPECT_EQ(R"(status {"message":"Fetching organizations..."})", repair.value(1));
    EXPECT_TRUE(repair.contains("page organizationprompt")) << repair.join('\n').toStdString();
    // The repair works on the stored credential and must not add a second one.
    EXPECT_EQ(1, wiring->repository.profileCredentials(profileId).size());
}

TEST_F(RegistrationTest, FailingOrganisationsKeepTheEnrolledCredential)
{
    startEnrolment();
    // This replaces the organisation list that startEnrolment has just set, so it has to come
    // after that call.
    service->setAnswer("GET", myvtasktest::organisationsPath(), Answer::json(R"({"error": "down"})", 500));
    wiring->store.dispatch(Actions::startRegistration(profileId, VumoUILib::buildconstants::myvServiceKey(), Gln,
                                                      vendortest::registrationCode()));
    ASSERT_TRUE(outsidetest::waitUntil([this] { return taskGone(); }, 120000)) << dialog().join('\n').toStdString();

    const QStringList lines = dialog();
    // Guards the index of the last but one line below.
    ASSERT_GE(lines.size(), 2);
    EXPECT_EQ("page registrationpartialsuccess", lines.at(lines.size() - 2));
    EXPECT_TRUE(lines.last().startsWith(R"(status {"message":"Error: )")) << lines.last().toStdString();
    // The enrolment itself succeeded, so its credential stays in the repository and in the file
    // although the organisations could not be fetched.
    ASSERT_EQ(1, wiring->repository.profileCredentials(profileId).size());
    EXPECT_TRUE(profileFileText().contains(wiring->repository.profileCredentials(profileId).first().id()));
}
