// The enrolment of a client certificate against the fake vendor, whose test
// authority signs the request with the openssl tool, in a keyring session of
// its own (tools/keyring/session.sh): the keychain credential it gives, the
// files it leaves, and how each step's failure reaches the caller.
#include "vendorpeertest.h"

#include <VumoUILib/buildconstants.h>
#include <VumoUILib/vumowebservice/certificateservice.h>
#include <VumoUILib/vumowebservice/createcertificatetask.h>
#include <VumoUILib/vumowebservice/registerandcreatecertificatetask.h>

#include <keychaintest/identityfactory.h>

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QPointer>
#include <QStandardPaths>

#include <functional>

using fakepeers::Answer;
using outsidetest::answer;
using task::RegisterAndCreateCertificateTask;
using namespace vendortest;
namespace paths = fakepeers::vendorpaths;

namespace {

const QString Service = VumoUILib::buildconstants::myvServiceKey();
const QString Gln = QStringLiteral("7601000000001");

// The status lines of an enrolment that gets as far as creating the certificate. Tests append the
// ending they expect; a failed registration stops after the first line.
QStringList statuses()
{
    return {"status Register for " + Service + " ...", "status Create " + Service + " certificate ..."};
}

// What one run reported: the signals in the order they came, each prefixed with its kind, and the
// result, which keeps its default value unless success was emitted.
struct Outcome
{
    QStringList lines;
    RegisterAndCreateCertificateTask::Result result;
};

// Runs the whole enrolment against a local vendor. SetUp() prepares the authority, the vendor's
// routes and the work directory; a test then changes answers or the environment and calls enrol(),
// which returns the signals it saw.
class EnrolmentTest : public VendorPeerTest
{
protected:
    void SetUp() override
    {
        VendorPeerTest::SetUp();
        // Made before the routes, which receive it to sign requests with.
        authority = std::make_shared<fakepeers::SigningAuthority>(VumoUILib::buildconstants::myvTestCaName());
        ASSERT_TRUE(authority->isValid()) << authority->error().toStdString();
        startVendor();
        fakepeers::addVendorRoutes(*peer, Service, Gln, deviceKey(), authority);
        work = env->path("work");
        QDir().mkpath(work);
        // mkpath() leaves the rights to the umask; this limits the directory to its owner (0700).
        QFile::setPermissions(work, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    }

    void TearDown() override
    {
        // Checked after every test of this fixture, the failing enrolments included, and before
        // the base class takes its things down.
        EXPECT_FALSE(log->contains(certificate::transientPassword())) << "a log line shows the transient password";
        VendorPeerTest::TearDown();
    }

    // Runs one enrolment until both tasks are gone. `meanwhile` may end it
    // early by deleting the owner it is given.
    Outcome enrol(const std::function<void(QObject *owner)> &meanwhile = {})
    {
        Outcome outcome;
        // The owner is the task's parent and also the context of the connections. Deleting it ends
        // the enrolment and cuts the lambdas, which hold a reference to the local `outcome`.
        auto *owner = new QObject;
        const QPointer<QObject> ownerAlive(owner);
        auto *enrolment = new RegisterAndCreateCertificateTask(certificates, service, Gln, registrationCode(), work, owner);
        const QPointer<QObject> outer(enrolment);
        // The inner task exists as a child as soon as the outer one is constructed. Both are
        // watched, since the run is over only when neither is left.
        const QPointer<QObject> inner(enrolment->findChild<task::CreateCertificateTask *>());
        EXPECT_FALSE(inner.isNull());
        QObject::connect(enrolment, &RegisterAndCreateCertificateTask::statusChanged, owner,
                         [&outcome](const QString &message) { outcome.lines << "status " + message; });
        QObject::connect(enrolment, &RegisterAndCreateCertificateTask::error, owner,
                         [&outcome](const QString &message) { outcome.lines << "error " + message; });
        QObject::connect(enrolment, &RegisterAndCreateCertificateTask::success, owner,
                         [&outcome](const RegisterAndCreateCertificateTask::Result &result) {
                             outcome.lines << "success";
                             outcome.result = result;
                         });
        // Started after the connections are made, so that a status emitted at once is not lost.
        enrolment->start();
        if (meanwhile)
            meanwhile(owner);
        EXPECT_TRUE(outsidetest::waitUntil([&] { return outer.isNull() && inner.isNull(); }, 120000))
            << "a task is still there";
        // If `meanwhile` has already deleted the owner, the pointer is null and this does nothing.
        // After a timeout it destroys what is still running under the owner.
        delete ownerAlive.data();
        for (QString &line : outcome.lines)
            line = normalized(line);
        return outcome;
    }

    static QString dataLocation() { return QStandardPaths::writableLocation(QStandardPaths::DataLocation); }

    // What the key generation left in the data location.
    static QStringList generatedFiles()
    {
        // Directories and hidden entries count as leftovers too. A data location that does not
        // exist gives an empty list.
        QStringList found;
        QDirIterator it(dataLocation(), QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden,
                        QDirIterator::Subdirectories);
        while (it.hasNext())
            found << it.next();
        return found;
    }

    // From now on the openssl tool fails every "req" run.
    void failKeyRuns()
    {
        // Looked up before PATH changes: afterwards the search would find the wrapper, which would
        // then call itself.
        const QString tool = QStandardPaths::findExecutable("openssl");
        // For "openssl req ..." the script exits with 1; with any other first argument, such as
        // pkcs12, it becomes the real tool with the same arguments.
        const QString wrapper = env->writeFile("failing/openssl", "#!/bin/sh\n[ \"$1\" = req ] && exit 1\nexec '"
                                                                      + tool.toLocal8Bit() + "' \"$@\"\n");
        QFile::setPermissions(wrapper, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
        // The wrapper's directory goes in front, because the first match in PATH is the one that
        // runs.
        env->setEnv("PATH", env->path("failing").toLocal8Bit() + ':' + qgetenv("PATH"));
    }

    std::shared_ptr<fakepeers::SigningAuthority> authority;
    certificate::CertificateService certificates;
    QString work;
    QString service = Service;
};

TEST_F(EnrolmentTest, EnrolsAKeychainCredential)
{
    const Outcome outcome = enrol();
    // An exact match, so an error beside the success would fail here; the result is looked at only
    // after that.
    ASSERT_EQ(statuses() + QStringList{"success"}, outcome.lines);

    const Credential &credential = outcome.result.credential;
    EXPECT_EQ(Credential::Keychain, credential.type());
    EXPECT_EQ(Service, credential.service());
    EXPECT_EQ(Gln, credential.primaryId());
    EXPECT_FALSE(credential.keystorePublicKeyHash().isEmpty());
    EXPECT_TRUE(credential.keystoreIdentityId().isEmpty()) << "only the public-key hash";
    const QSslConfiguration configuration = credential.sslConfiguration();
    EXPECT_FALSE(configuration.privateKey().isNull());
    EXPECT_EQ(QStringList{"Dr. Anna Muster"}, configuration.localCertificate().subjectInfo(QSslCertificate::CommonName));
    // The authorities of the import, among them both of the reply.
    for (const QString &file : {authority->issuerCertificateFile(), authority->rootCertificateFile()})
        EXPECT_TRUE(configuration.caCertificates().contains(QSslCertificate::fromPath(file).value(0)));

    // The dates of the reply, which come from the issued certificate.
    const QSslCertificate issued = configuration.localCertificate();
    // Both dates are compared with the certificate the credential holds, so the reply and the
    // stored certificate must agree.
    EXPECT_EQ(issued.effectiveDate(), outcome.result.validFrom);
    EXPECT_EQ(issued.expiryDate(), outcome.result.validUntil);

    // Exactly one identity may carry this tag; a second one would mean that the import stored it
    // twice.
    const auto identities = keychaintest::secretToolSearch({"tag", "Vumo-" + Service + "-" + Gln});
    EXPECT_EQ(1, identities.size());

    EXPECT_EQ((QStringList{"caCerts.crt", Service + "-" + Gln + ".crt", Service + "-" + Gln + ".key",
                           Service + "-" + Gln + ".p12"}),
              QDir(work).entryList(QDir::Files, QDir::Name));
    // The generation works in the data location and the results go to `work`, so nothing may
    // remain in the former.
    EXPECT_TRUE(generatedFiles().isEmpty()) << generatedFiles().join(' ').toStdString();

    const QList<fakepeers::Request> registrations = peer->requests("PUT", paths::registerDevice(Service, Gln));
    ASSERT_EQ(1, registrations.size());
    EXPECT_EQ(registrationCode(), registrations.first().headers.value("x-vumo-secret"));
    EXPECT_EQ(1, peer->requests("POST", paths::sign(Service, Gln, deviceKey())).size());
}

// Declared ahead because the two types need each other: Failure holds a function taking the
// fixture, and the fixture is parameterized with Failure.
class EnrolmentFailureTest;

// One way for the enrolment to fail: `arrange` is run on the fixture before the enrolment starts,
// and `lines` are all the signals expected, in order.
struct Failure
{
    const char *name;
    std::function<void(EnrolmentFailureTest &)> arrange;
    QStringList lines;
};

// GoogleTest finds this by the argument's type and prints the name; without it a failing case
// would show the bytes of the struct.
void PrintTo(const Failure &failure, std::ostream *out)
{
    *out << failure.name;
}

// The methods are public because the lambdas in the table call them from outside the class; the
// members they reach are protected.
class EnrolmentFailureTest : public EnrolmentTest, public ::testing::WithParamInterface<Failure>
{
public:
    void configurationAnswers(const Answer &given) { peer->setAnswer("GET", paths::configuration(Gln, deviceKey()), given); }
    void signingAnswers(const Answer &given) { peer->setAnswer("POST", paths::sign(Service, Gln, deviceKey()), given); }
    void registrationAnswers(const Answer &given) { peer->setAnswer("PUT", paths::registerDevice(Service, Gln), given); }
    void withoutSecretService()
    {
        // The address names a socket that does not exist, so no session bus can be reached and the
        // credential cannot be stored.
        env->setEnv("DBUS_SESSION_BUS_ADDRESS", ("unix:path=" + env->path("no-bus")).toLocal8Bit());
    }
    void withFailingKeyRuns() { failKeyRuns(); }
    // A service that the vendor knows but whose name cannot name a file.
    void enrolFor(const QString &other)
    {
        // enrol() takes the name from `service`. The vendor needs routes for it as well, or the
        // run would end at the vendor instead of at the certificate store.
        service = other;
        fakepeers::addVendorRoutes(*peer, service, Gln, deviceKey(), authority);
    }
};

TEST_P(EnrolmentFailureTest, EndsWithTheStepsMessage)
{
    GetParam().arrange(*this);
    const Outcome outcome = enrol();
    EXPECT_EQ(GetParam().lines, outcome.lines);
    // A failed enrolment has to clean up like a successful one, whichever step failed.
    EXPECT_TRUE(generatedFiles().isEmpty()) << generatedFiles().join(' ').toStdString();
}

// The first row stands apart: it has one status line and two errors, because a refused
// registration reports Qt's number for a 403 (201) and then its text. The other rows reach the
// second status and end with a single error.
INSTANTIATE_TEST_SUITE_P(
    Steps, EnrolmentFailureTest,
    ::testing::Values(
        Failure{"registrationForbidden",
                [](EnrolmentFailureTest &t) { t.registrationAnswers(answer(403, "", "")); },
                {"status Register for " + Service + " ...", "error Error number: 201", "error Access to server forbidden"}},
        Failure{"configuration204",
                [](EnrolmentFailureTest &t) { t.configurationAnswers(answer(204, "", "")); },
                [] { return statuses() + QStringList{"error Unexpected response 204."}; }()},
        Failure{"signing500",
                [](EnrolmentFailureTest &t) {
                    // The vendor's own text, "x", has to reach the caller behind the task's
                    // message.
                    t.signingAnswers(Answer::json(R"({"error":"x"})", 500));
                },
                [] {
                    return statuses()
                        + QStringList{"error Error during certificate creation. x"};
                }()},
        Failure{"keyRunFails", [](EnrolmentFailureTest &t) { t.withFailingKeyRuns(); },
                [] { return statuses() + QStringList{"error Could not read local private key."}; }()},
        Failure{"noSecretService",
                [](EnrolmentFailureTest &t) { t.withoutSecretService(); },
                [] {
                    return statuses() + QStringList{"error Could not store credentials in store."};
                }()},
        // The store refuses before writing; the refusal ends the enrolment
        // as an error, not as an exception out of the task.
        Failure{"serviceNamesNoFile", [](EnrolmentFailureTest &t) { t.enrolFor("../x"); },
                {"status Register for ../x ...", "status Create ../x certificate ...",
                 "error Could not store the certificate. A service name or GLN must not contain '/' or NUL."}}),
    [](const ::testing::TestParamInfo<Failure> &info) { return std::string(info.param.name); });

// Ending the enrolment while the vendor has not answered: no signal, and
// nothing is left behind.
TEST_F(EnrolmentTest, DestroyedWhileARequestIsPending)
{
    peer->setAnswer("GET", paths::configuration(Gln, deviceKey()), Answer::silent());
    const Outcome outcome = enrol([this](QObject *owner) {
        // The two requests are the registration and the configuration query, which stays
        // unanswered. If the wait fails, the assertion leaves only this lambda, and enrol()
        // deletes the owner itself.
        ASSERT_TRUE(peer->waitForRequests(2));
        delete owner;
    });
    EXPECT_EQ(statuses(), outcome.lines);
    // The signing request would follow the configuration's answer, so none may have been sent.
    EXPECT_TRUE(peer->requests("POST", paths::sign(Service, Gln, deviceKey())).isEmpty());
}

// Ended while the key is being made: the generation finishes on its thread,
// and its files, the key among them unencrypted, are removed then.
TEST_F(EnrolmentTest, DestroyedWhileTheKeyIsMade)
{
    const Outcome outcome = enrol([](QObject *owner) {
        // The first entry in the data location is the sign that the generation is under way;
        // deleting the owner earlier would test another moment.
        ASSERT_TRUE(outsidetest::waitUntil([] { return !generatedFiles().isEmpty(); }, 60000));
        delete owner;
    });
    EXPECT_EQ(statuses(), outcome.lines);
    // enrol() returns once the tasks are gone, while the generation may still be running, so the
    // removal is waited for instead of checked at once.
    EXPECT_TRUE(outsidetest::waitUntil([] { return generatedFiles().isEmpty(); }, 120000))
        << generatedFiles().join(' ').toStdString();
}

} // namespace
