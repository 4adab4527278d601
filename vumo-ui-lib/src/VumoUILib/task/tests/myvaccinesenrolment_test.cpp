// The vaccination-record credential from GLN and registration code to the
// practitioner's organisations, in a keyring session of its own: the fake
// vendor enrols a keychain credential, whose certificate then opens the fake
// vaccination-record service.
#include "myvaccinestasktest.h"

#include <vendorpeertest.h>

#include <VumoUILib/buildconstants.h>
#include <VumoUILib/vumowebservice/certificateservice.h>
#include <VumoUILib/webservice/getmyvorganizations.h>
#include <VumoUILib/webserviceprovider.h>

#include <keychaintest/identityfactory.h>

#include <QDir>
#include <QFile>
#include <QStandardPaths>

using fakepeers::Answer;
using task::CredentialAdditionMyvaccines;

namespace {

// One number serves both ends: the vendor routes are set up for it, the task starts with it, and
// the recorder prints it again as the credential's primary id.
const QString Gln = QStringLiteral("7601000000001");

// Puts two peers around one signing authority: the vendor signs the practitioner's certificate
// with it, and the vaccination-record service both carries a certificate from it and accepts
// clients certified by it. SetUp therefore has a fixed order of authority, vendor, server
// certificate, service.
class MyvaccinesEnrolmentTest : public vendortest::VendorPeerTest
{
protected:
    void SetUp() override
    {
        VendorPeerTest::SetUp();
        QDir().mkpath(env->path("tmp"));
        // Qt takes its temporary location from TMPDIR on Unix. Setting it before the task exists
        // sends the work directory to the place the test lists at its end.
        env->setEnv("TMPDIR", env->path("tmp").toLocal8Bit());
        // Held by a shared pointer because the vendor routes receive it too, while SetUp goes on
        // to use its issuer and root files for the service.
        authority = std::make_shared<fakepeers::SigningAuthority>(VumoUILib::buildconstants::myvTestCaName());
        ASSERT_TRUE(authority->isValid()) << authority->error().toStdString();
        startVendor();
        fakepeers::addVendorRoutes(*peer, VumoUILib::buildconstants::myvServiceKey(), Gln, vendortest::deviceKey(),
                                   authority);

        // The service's own certificate comes from the vendor's issuing
        // authority, which the enrolled credential brings along.
        const QString tool = QStandardPaths::findExecutable("openssl");
        ASSERT_FALSE(tool.isEmpty());
        const QString extensions = env->writeFile("server.ext", "[server]\nbasicConstraints=CA:FALSE\n"
                                                                 "keyUsage=critical,digitalSignature,keyEncipherment\n"
                                                                 "extendedKeyUsage=serverAuth\n"
                                                                 "subjectAltName=DNS:localhost,IP:127.0.0.1\n");
        // The -nodes option leaves the key unencrypted, so the peer can load it without a
        // passphrase.
        keychaintest::run(tool, {"req", "-newkey", "rsa:2048", "-nodes", "-keyout", env->path("server.key"), "-out",
                                 env->path("server.csr"), "-subj", "/CN=localhost"});
        // The extensions are given here, at signing, because the request made above carries none
        // of them.
        keychaintest::run(tool, {"x509", "-req", "-in", env->path("server.csr"), "-CA", authority->issuerCertificateFile(),
                                 "-CAkey", authority->issuerKeyFile(), "-set_serial", "4711", "-days", "2", "-extfile",
                                 extensions, "-extensions", "server", "-out", env->path("server.crt")});
        // The first list holds the authorities accepted for client certificates, the second those
        // the task shall accept for the server. They are equal because one issuer signs both sides
        // here.
        service = myvtasktest::startMyvService(env->path("server.crt"), env->path("server.key"),
                                               {authority->issuerCertificateFile(), authority->rootCertificateFile()},
                                               {authority->issuerCertificateFile(), authority->rootCertificateFile()});
        ASSERT_TRUE(service);
        service->setAnswer("GET", myvtasktest::organisationsPath(),
                           Answer::json(R"([{"orgId":2423,"orgName":"Praxis am See"}])"));
    }

    void TearDown() override
    {
        // Looked up before the base class tears down, while the log is still there to search.
        EXPECT_FALSE(log->contains(certificate::transientPassword())) << "a log line shows the transient password";
        service.reset();
        VendorPeerTest::TearDown();
    }

    std::shared_ptr<fakepeers::SigningAuthority> authority;
    std::unique_ptr<fakepeers::FakePeer> service;
    certificate::CertificateService certificates;
};

TEST_F(MyvaccinesEnrolmentTest, EnrolsAndFindsTheOrganisations)
{
    WebServiceProvider provider(QStringLiteral("https://localhost:1"));
    // The provider's own address is only a filler on port 1. The organisations request reaches the
    // fake service through the setting that startMyvService wrote, so SetUp has to come before
    // this call.
    auto *made = new CredentialAdditionMyvaccines(certificates, "profile-1", provider.createMyvOrganizationRequest());
    // Connected before the start, so that even a signal sent during startFromGlnCode is recorded.
    myvtasktest::Recorder recorder(made);
    Credential enrolled;
    // The credential is kept because its id is not known beforehand, yet the expected last line
    // contains it.
    QObject::connect(made, &CredentialAdditionMyvaccines::registrationSuccess,
                     [&enrolled](const Credential &credential) { enrolled = credential; });
    made->startFromGlnCode(Gln, vendortest::registrationCode());
    // The test never deletes the task; the wait ends when the recorder's QPointer turns null, that
    // is when the task is gone. Waiting for the last signal instead could look at the work
    // directory before it is removed. The two minutes are an upper limit, not a delay.
    ASSERT_TRUE(outsidetest::waitUntil([&recorder] { return recorder.task.isNull(); }, 120000))
        << recorder.lines.join('\n').toStdString();

    const QString service = VumoUILib::buildconstants::myvServiceKey();
    // The whole list is compared, so a missing, repeated or reordered signal fails as well. The
    // organisation's number 2423 comes back as a key padded with blanks on the left, and the JSON
    // members stand in alphabetical order.
    EXPECT_EQ((QStringList{R"(registrationProgress {"message":"Register for )" + service + R"( ..."})",
                           R"(registrationProgress {"message":"Create )" + service + R"( certificate ..."})",
                           "registrationSuccess " + Gln,
                           R"(getOrganizationSuccess {"availableOrgs":{"            2423":"Praxis am See"},"credentialId":")"
                               + enrolled.id() + R"(","message":"Registration succeeded."})"}),
              recorder.lines);
    EXPECT_EQ(Credential::Keychain, enrolled.type());
    EXPECT_FALSE(enrolled.keystorePublicKeyHash().isEmpty());
    // An assertion and not an expectation, since first() on an empty list is not allowed. The
    // local string named service hides the member, hence the explicit this.
    ASSERT_EQ(1, this->service->requests().size());
    // The name from the certificate shown in the TLS handshake proves that the request went out
    // with the enrolled credential.
    EXPECT_EQ("Dr. Anna Muster", this->service->requests().first().clientCertificate);
    // Key, certificate and PKCS#12 file went with the enrolment.
    EXPECT_TRUE(myvtasktest::workDirectories(env->path("tmp")).isEmpty());
}

} // namespace
