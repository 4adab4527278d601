// The organisations request against a vaccination-record service that asks
// for a client certificate: the service is verified against the system's
// authorities and those of the authority file the settings name.
#include "vendorpeertest.h"

#include <VumoUILib/credential.h>
#include <VumoUILib/myvaccinestrust.h>
#include <VumoUILib/vumowebservice/getorganizations.h>

#include <keychaintest/identityfactory.h>
#include <testsupport/testcertificates.h>

#include <QJsonArray>
#include <QJsonDocument>
#include <QPointer>
#include <QSettings>
#include <QSslKey>

using fakepeers::Answer;
using outsidetest::answer;

namespace {

const QString Path = QStringLiteral("/rest/vumo/organisations");

// Uses two unrelated authorities: "client-ca" signs the practitioner's certificate, which the
// service demands, and the test chain signs the service's own, which the client has to verify.
// run() performs one request and returns its signals as lines.
class GetOrganizationsTest : public vendortest::VendorPeerTest
{
protected:
    void SetUp() override
    {
        VendorPeerTest::SetUp();
        files.makeAuthority("client-ca", "Practitioners CA");
        files.makeCertificate("client", "client-ca", "/CN=Dr. Anna Muster", {"extendedKeyUsage=clientAuth"});
        chain = testsupport::makeTestChain(env->path("chain"));
        ASSERT_TRUE(chain.ok) << chain.error.toStdString();

        fakepeers::TlsSettings tls;
        tls.certificateFile = chain.serverCertificate;
        // The service sends its intermediate certificate itself, so the root alone is enough for
        // the client to build the chain.
        tls.intermediateFiles = QStringList{chain.intermediateCertificate};
        tls.keyFile = chain.serverKey;
        tls.clientAuthorityFiles = QStringList{files.path("client-ca.crt")};
        tls.requireClientCertificate = true;
        service = std::make_unique<fakepeers::FakePeer>(tls);
        QString why;
        ASSERT_TRUE(service->start(0, &why)) << why.toStdString();
        // The address is read after start(), when the service is running.
        QSettings().setValue("myvaccines/url", service->baseUrl());
        // This setting is what makes the service's root acceptable to the client; the last test
        // removes it to get a refusal.
        QSettings().setValue(myvtrust::authorityKey(), chain.rootCertificate);
    }

    // A keychain credential of the practitioner whose authorities are the
    // given ones.
    Credential credential(const QList<QSslCertificate> &authorities)
    {
        // The authorities given here travel inside the credential and have no say in whether the
        // service is accepted.
        QSslConfiguration configuration;
        configuration.setPrivateKey(QSslKey(files.read("client.key"), QSsl::Rsa, QSsl::Pem, QSsl::PrivateKey));
        configuration.setLocalCertificate(QSslCertificate(files.read("client.crt"), QSsl::Pem));
        configuration.setCaCertificates(authorities);
        Credential result;
        result.setType(Credential::Keychain);
        result.setPrimaryId("7601000000001");
        result.setSslConfiguration(configuration);
        return result;
    }

    QList<QSslCertificate> serverRoot() const { return QSslCertificate::fromPath(chain.rootCertificate); }

    // One request and its signals, in order. A timeoutMs of 0 leaves the request's own default in
    // place.
    QStringList run(const Credential &used, int timeoutMs = 0)
    {
        QStringList lines;
        // Without a parent, the request has to delete itself when it ends; `alive` turning null is
        // how the wait below notices.
        auto *request = new GetOrganizations(nullptr);
        QObject::connect(request, &GetOrganizations::error, request,
                         [&lines](const QString &message) { lines << "error " + message; });
        QObject::connect(request, &GetOrganizations::done, request,
                         [&lines](const QJsonArray &organizations, const Credential &credential) {
                             // The credential's id is part of the line, so a row also checks that
                             // the credential used comes back with the answer.
                             lines << "done " + QString::fromUtf8(QJsonDocument(organizations).toJson(QJsonDocument::Compact))
                                          + " " + credential.id();
                         });
        const QPointer<QObject> alive(request);
        request->setCredential(used);
        if (timeoutMs > 0)
            request->setTransferTimeout(timeoutMs);
        request->start();
        EXPECT_TRUE(outsidetest::waitForEnd(alive));
        return lines;
    }

    keychaintest::IdentityFactory files;
    testsupport::TestChainFiles chain;
    std::unique_ptr<fakepeers::FakePeer> service;
};

TEST_F(GetOrganizationsTest, AnswersWithTheCredentialsCertificate)
{
    const Credential used = credential(serverRoot());
    const QByteArray organizations = R"([{"id":"o1","name":"Praxis am See"}])";
    struct Row
    {
        fakepeers::Answer answer;
        QString line;
    };
    // A 404 and a JSON object in place of an array both count as an empty list, not as errors.
    // "Application/JSON" is refused although the body is good, as the type is matched with its
    // case. A 204 is a success without content and still an error here, and for the 500 the text
    // is the reply's "error" member.
    const QList<Row> rows{
        {Answer::json(organizations), "done " + organizations + " " + used.id()},
        {Answer::json(R"({"error":"no such practitioner"})", 404), "done [] " + used.id()},
        {Answer::json(R"({"a":1})"), "done [] " + used.id()},
        {answer(200, "Application/JSON", organizations), "error Unexpected response format Application/JSON."},
        {answer(204, "", ""), "error Unexpected response 204."},
        {Answer::json(R"({"error":"x"})", 500), "error x"},
    };
    for (const Row &row : rows) {
        // Replaces the previous row's answer for the same path, so one service serves the whole
        // table.
        service->setAnswer("GET", Path, row.answer);
        EXPECT_EQ(QStringList{row.line}, run(used));
    }
    const QList<fakepeers::Request> requests = service->requests("GET", Path);
    // The service keeps what it received: six rows must have made six requests, which rules out a
    // silent retry.
    ASSERT_EQ(rows.size(), requests.size());
    for (const fakepeers::Request &request : requests)
        EXPECT_EQ("Dr. Anna Muster", request.clientCertificate);
    EXPECT_TRUE(log->contains("using credential of (\"Dr. Anna Muster\")", "ch.orlaxe.vumo.vumoui.getorganizations"))
        << log->dump().toStdString();
}

TEST_F(GetOrganizationsTest, ASilentServiceTimesOut)
{
    service->setAnswer("GET", Path, Answer::silent());
    // The limit is 300 ms, and the expiry must give this one line, without a second error for the
    // aborted transfer.
    EXPECT_EQ(QStringList{"error Request timed out."}, run(credential(serverRoot()), 300));
}

// Without the service's authority among the system's and the authority
// file's, the handshake fails and the service hears nothing: the authority
// carried inside the credential does not count.
TEST_F(GetOrganizationsTest, AnUntrustedServiceIsRefused)
{
    // A good answer is prepared so that an accepted connection would show up as "done []".
    service->setAnswer("GET", Path, Answer::json("[]"));
    QSettings().remove(myvtrust::authorityKey());
    const QStringList lines = run(credential(serverRoot()));
    ASSERT_EQ(1, lines.size());
    // Only the prefix is compared, as the rest of the text comes from the TLS layer.
    EXPECT_TRUE(lines.first().startsWith("error ")) << lines.first().toStdString();
    // Asked without method or path: no request at all may have come through, so the practitioner's
    // query was not sent to the service.
    EXPECT_TRUE(service->requests().isEmpty());
    EXPECT_TRUE(log->contains("SSL error for certificate", "ch.orlaxe.vumo.vumoui.getorganizations"));
}

} // namespace
