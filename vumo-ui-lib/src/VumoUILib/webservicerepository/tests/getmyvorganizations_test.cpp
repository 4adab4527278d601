// The practitioner-organisations request against a fake vaccination-record
// service over TLS that requires a client certificate: authorities, service
// and practitioner certificates made by the openssl tool.
#include <VumoUILib/buildconstants.h>
#include <VumoUILib/myvaccinestrust.h>
#include <VumoUILib/webservice/getmyvorganizations.h>
#include <VumoUILib/webserviceprovider.h>

#include <fakepeers/fakepeer.h>
#include <keychaintest/identityfactory.h>
#include <testsupport/logcapture.h>
#include <testsupport/reservedport.h>
#include <testsupport/tempenvironment.h>

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QNetworkReply>
#include <QNetworkProxy>
#include <QPointer>
#include <QSettings>
#include <QSslKey>

#include <gtest/gtest.h>

#include <memory>

namespace buildconstants = VumoUILib::buildconstants;

namespace {

// The peer's answers are set for this path, and the request must append the same one to the
// configured address.
const QString route = "/rest/vumo/organisations";
const QString category = "ch.orlaxe.vumo.vumoui.getmyvorganizations";
// Goes into the client certificate as its common name, so it is also what the peer reports as its
// client and what the request writes to its log.
const QString practitionerName = "Dr. Anna Muster";

// The part the three server certificates have in common. Each adds its own subjectAltName, which
// decides the host names it is valid for.
const QStringList serverExtensions{"basicConstraints=CA:FALSE", "keyUsage=critical,digitalSignature,keyEncipherment",
                                   "extendedKeyUsage=serverAuth"};

// What a request reported: "done <array> <credential id>" or "error <message>".
struct Outcome
{
    QStringList lines;
    bool ended = false;
};

// Starts a request that has not been started yet and drives the event loop until it is gone or 20
// seconds have passed. Each signal adds a line, so callers can tell a request that answered twice,
// or not at all, from one that answered once.
Outcome run(GetMyvOrganizations *request)
{
    Outcome outcome;
    // Turns null when the request is destroyed, which is how the loop below notices the end
    // without touching a deleted object.
    QPointer<GetMyvOrganizations> alive(request);
    QObject::connect(request, &GetMyvOrganizations::done, request,
                     [&outcome](const QJsonArray &organizations, const Credential &credential) {
                         outcome.lines << "done " + QString::fromUtf8(QJsonDocument(organizations).toJson(QJsonDocument::Compact))
                                              + ' ' + credential.id();
                     });
    QObject::connect(request, &GetMyvOrganizations::error, request,
                     [&outcome](const QString &message) { outcome.lines << "error " + message; });
    request->start();
    QElapsedTimer timer;
    timer.start();
    // Until the request has deleted itself, as it does after its answer.
    while (alive && timer.elapsed() < 20000) {
        QCoreApplication::processEvents(QEventLoop::AllEvents | QEventLoop::WaitForMoreEvents, 20);
        // No event loop is running here, so processEvents() alone is not sure to carry out a
        // deleteLater(). Without this call the pointer could stay set until the deadline although
        // the answer had long arrived.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }
    // False when the deadline ended the loop, which sets a request that hangs apart from one that
    // finished silently.
    outcome.ended = alive.isNull();
    return outcome;
}

QSslCertificate certificate(const QString &path)
{
    // Yields a null certificate, not an access out of range, when the file holds none.
    return QSslCertificate::fromPath(path).value(0);
}

QSslKey key(const QString &path)
{
    QFile file(path);
    file.open(QIODevice::ReadOnly);
    // The arguments left out take Qt's defaults: a private key in PEM form without a passphrase.
    return QSslKey(&file, QSsl::Rsa);
}

// The certificates are made once and shared by the suite. Each test gets its own peer, with the
// service address and the authority setting pointed at it again, so a test may change both
// settings without restoring them.
class GetMyvOrganizationsTest : public ::testing::Test
{
protected:
    static void SetUpTestSuite()
    {
        identities = new keychaintest::IdentityFactory;
        identities->makeAuthority("serverca", "Myvaccines Test Server CA");
        identities->makeCertificate("server", "serverca", "/CN=localhost",
                                    serverExtensions + QStringList{"subjectAltName=DNS:localhost,IP:127.0.0.1"});
        // Signed by the same authority as the regular server but issued for another host name, so
        // only the host name check can refuse it.
        identities->makeCertificate("elsewhere", "serverca", "/CN=elsewhere.test",
                                    serverExtensions + QStringList{"subjectAltName=DNS:elsewhere.test"});
        // The reverse case: the host names are right, but the issuer is not the authority the
        // settings name.
        identities->makeAuthority("strangerca", "Stranger CA");
        identities->makeCertificate("stranger", "strangerca", "/CN=localhost",
                                    serverExtensions + QStringList{"subjectAltName=DNS:localhost,IP:127.0.0.1"});
        identities->makeAuthority("clientca", buildconstants::myvTestCaName());
        // The number in the subject is the one practitioner() sets as primary id; keep the two
        // equal.
        identities->makeCertificate("practitioner", "clientca", "/CN=" + practitionerName + "/2.51.1.3=7601000000000",
                                    {"basicConstraints=CA:FALSE", "keyUsage=critical,digitalSignature",
                                     "extendedKeyUsage=clientAuth"});
    }

    static void TearDownTestSuite()
    {
        delete identities;
        identities = nullptr;
    }

    void SetUp() override
    {
        // Both names must be set before the first default-constructed QSettings, because they
        // determine where it reads and writes.
        QCoreApplication::setOrganizationName(QStringLiteral("Orlaxe"));
        QCoreApplication::setApplicationName(QStringLiteral("Vumo"));
        peer = startPeer("server");
        // A fatal failure here ends the set-up and skips the test body, so the null pointer is not
        // dereferenced below.
        ASSERT_TRUE(peer);
        setServiceUrl(peer->baseUrl());
        // The service's authority comes from the administrator's file.
        QSettings().setValue(myvtrust::authorityKey(), identities->path("serverca.crt"));
    }

    // A peer with the certificate that asks for the practitioner's and
    // refuses a handshake without it.
    std::unique_ptr<fakepeers::FakePeer> startPeer(const QString &certificateName)
    {
        fakepeers::TlsSettings tls;
        tls.certificateFile = identities->path(certificateName + ".crt");
        tls.keyFile = identities->path(certificateName + ".key");
        tls.clientAuthorityFiles = QStringList{identities->path("clientca.crt")};
        tls.requireClientCertificate = true;
        auto started = std::make_unique<fakepeers::FakePeer>(tls);
        QString why;
        // Port 0 leaves the choice to the system, so several peers can run side by side. Callers
        // ask the peer for its address afterwards.
        if (!started->start(0, &why)) {
            // The ASSERT macros return without a value and cannot be used in a function that
            // returns one, hence a recorded failure and a null pointer.
            ADD_FAILURE() << why.toStdString();
            return nullptr;
        }
        return started;
    }

    static void setServiceUrl(const QString &url) { QSettings().setValue(myvaccinesUrlKey(), url); }

    // The practitioner's key and certificate, with the authorities the
    // credential carries (none unless told otherwise).
    static Credential practitioner(const QList<QSslCertificate> &authorities = {})
    {
        Credential credential(certificate(identities->path("practitioner.crt")), key(identities->path("practitioner.key")),
                              authorities);
        credential.setService(buildconstants::myvServiceKey());
        credential.setPrimaryId("7601000000000");
        return credential;
    }

    static GetMyvOrganizations *request(const Credential &credential)
    {
        // The address given here is not the one the request calls: the tests reach their peer
        // through the address in the settings. A request that used this one would miss the peer
        // and fail the tests.
        auto *made = new GetMyvOrganizations("https://localhost:1", nullptr, nullptr);
        made->setCredential(credential);
        return made;
    }

    // Common names of the client certificates the peer was shown.
    QStringList clientsSeen(const fakepeers::FakePeer &seenBy) const
    {
        // Holds one entry for each request received, repeats included, so an empty list means that
        // no request got through at all.
        QStringList names;
        for (const fakepeers::Request &received : seenBy.requests())
            names << received.clientCertificate;
        return names;
    }

    static keychaintest::IdentityFactory *identities;
    // Declared before the peer and therefore destroyed after it.
    testsupport::TempEnvironment env;
    std::unique_ptr<fakepeers::FakePeer> peer;
};

keychaintest::IdentityFactory *GetMyvOrganizationsTest::identities = nullptr;

fakepeers::Answer answer(int status, const QByteArray &contentType, const QByteArray &body)
{
    fakepeers::Answer made;
    made.status = status;
    made.headers = {qMakePair(QByteArray("Content-Type"), contentType)};
    made.body = body;
    return made;
}

} // namespace

TEST_F(GetMyvOrganizationsTest, AnswersOfTheService)
{
    const QByteArray two = R"([{"orgId": 17, "orgName": "Praxis Muster", "ean": "7601000000017", "specialistId": "S1"},
        {"orgId": 18, "orgName": "Praxis Beispiel", "ean": "7601000000018", "specialistId": ""}])";
    // Brought into the same compact form that run() prints, so the spacing and line break of the
    // literal above do not matter.
    const QString twoCompact = QString::fromUtf8(QJsonDocument::fromJson(two).toJson(QJsonDocument::Compact));
    const QByteArray json = "application/json; charset=utf-8";
    // The same body is accepted with 200 and 201 but refused with 202, so the status counts and
    // not only the content. The charset behind the media type does no harm. For 403 the text is
    // fixed and the service's own is dropped, while for 401 the service's text is reported if
    // there is one.
    const QList<QPair<fakepeers::Answer, QString>> cases{
        {answer(200, json, two), "done " + twoCompact},
        {answer(201, json, two), "done " + twoCompact},
        // Anything but an array is no organisation.
        {answer(200, json, "[]"), "done []"},
        {answer(200, json, R"({"organisations": [{"orgId": 17}]})"), "done []"},
        {answer(200, json, "not json"), "done []"},
        {answer(200, json, ""), "done []"},
        {answer(200, "text/html", two), "error Unexpected response format text/html."},
        {answer(200, "Application/JSON", two), "error Unexpected response format Application/JSON."},
        {answer(202, json, two), "error Unexpected response 202."},
        {answer(403, json, R"({"error": "Not this one."})"), "error Access to server forbidden"},
        {answer(401, json, R"({"error": "Certificate not registered."})"), "error Certificate not registered."},
        // Without a text of the service's: the network layer's.
        {answer(500, json, R"({"error": ""})"), "error Error transferring URL - server replied: Internal Server Error"},
        {answer(401, json, ""), "error Host requires authentication"},
    };
    const Credential credential = practitioner();
    for (const auto &testCase : cases) {
        SCOPED_TRACE(testCase.first.body.toStdString() + ' ' + std::to_string(testCase.first.status));
        peer->setAnswer("GET", route, testCase.first);
        const Outcome outcome = run(request(credential));
        ASSERT_TRUE(outcome.ended);
        // Exactly one signal: a request that reported both an error and a result would fail here.
        ASSERT_EQ(outcome.lines.size(), 1) << outcome.lines.join('\n').toStdString();
        if (testCase.second.startsWith("done ")) {
            // The table leaves out the credential's id, which run() puts behind the array; it is
            // added here for the comparison.
            EXPECT_EQ(outcome.lines.first(), testCase.second + ' ' + credential.id());
        } else {
            // The network layer's message contains the full address, whose port can differ from
            // run to run. Replacing it gives the "Error transferring URL" of the table; messages
            // without an address stay as they are.
            EXPECT_EQ(QString(outcome.lines.first()).replace(peer->baseUrl() + route, "URL"), testCase.second);
        }
    }
    // Each time with the practitioner's certificate, at the service's route.
    const QList<fakepeers::Request> received = peer->requests("GET", route);
    // As many requests as cases, so none was repeated after an error and none was answered from a
    // cache.
    ASSERT_EQ(received.size(), cases.size());
    for (const fakepeers::Request &one : received) {
        EXPECT_EQ(one.clientCertificate, practitionerName);
        EXPECT_EQ(one.target, route);
    }
}

TEST_F(GetMyvOrganizationsTest, WithoutKeyOrCertificateNoClientCertificateIsShown)
{
    peer->setAnswer("GET", route, fakepeers::Answer::json("[]"));
    const Credential complete = practitioner();
    // This certificate does carry the practitioner's name. That the log below still shows an empty
    // name means the half credential was left out altogether, not merely its key.
    Credential withoutKey(certificate(identities->path("practitioner.crt")), QSslKey(),
                          {certificate(identities->path("serverca.crt"))});
    Credential withoutCertificate(QSslCertificate(), key(identities->path("practitioner.key")),
                                  {certificate(identities->path("serverca.crt"))});
    // All three requests are created here, but each starts only when run() gets it, so the log
    // captured in a round belongs to one request.
    const QList<QPair<QString, GetMyvOrganizations *>> cases{
        {"without key", request(withoutKey)},
        {"without certificate", request(withoutCertificate)},
        {"without credential", new GetMyvOrganizations("https://localhost:1", nullptr, nullptr)},
    };
    for (const auto &testCase : cases) {
        SCOPED_TRACE(testCase.first.toStdString());
        testsupport::LogCapture log;
        const Outcome outcome = run(testCase.second);
        ASSERT_TRUE(outcome.ended);
        ASSERT_EQ(outcome.lines.size(), 1) << outcome.lines.join('\n').toStdString();
        EXPECT_TRUE(outcome.lines.first().startsWith("error ")) << outcome.lines.first().toStdString();
        EXPECT_TRUE(log.contains(QtInfoMsg, "using credential of ()", category)) << log.dump().toStdString();
    }
    // Checked once after the loop, for all three cases: the peer insists on a client certificate,
    // so not one request got past the handshake.
    EXPECT_EQ(clientsSeen(*peer), QStringList());
}

TEST_F(GetMyvOrganizationsTest, TheServiceMustProveItself)
{
    // Every handshake below fails on the request's side: nothing reaches a
    // peer, and no TLS error is passed over.
    const std::unique_ptr<fakepeers::FakePeer> stranger = startPeer("stranger");
    const std::unique_ptr<fakepeers::FakePeer> elsewhere = startPeer("elsewhere");
    ASSERT_TRUE(stranger && elsewhere);
    for (fakepeers::FakePeer *each : {peer.get(), stranger.get(), elsewhere.get()})
        each->setAnswer("GET", route, fakepeers::Answer::json("[]"));

    // An empty authorityFile stands for a setting that is absent, and an empty warning for a case
    // in which no warning is looked for.
    struct Case
    {
        QString name;
        fakepeers::FakePeer *peer;
        Credential credential;
        QString authorityFile; // "myvaccines/authority"
        QString warning;
    };
    const QString serverAuthority = identities->path("serverca.crt");
    const QString noCertificate = env.writeFile("empty.pem", "not a certificate\n");
    const QString missing = env.path("missing.pem");
    // The first two cases put the right authority into the credential and must still fail: it does
    // not count as trust in the server, not even as a fallback when the named file is missing. The
    // last two name a readable authority file, so there the peer's certificate alone is the cause.
    const QList<Case> cases{
        {"the service's authority only inside the credential", peer.get(),
         practitioner({certificate(serverAuthority)}), QString(), QString()},
        {"authority file missing", peer.get(), practitioner({certificate(serverAuthority)}), missing,
         "Cannot read the authority file " + missing + " named by \"myvaccines/authority\""},
        {"authority file without a certificate", peer.get(), practitioner(), noCertificate,
         "No certificate in the authority file " + noCertificate},
        {"another authority", stranger.get(), practitioner(), serverAuthority, QString()},
        {"another host", elsewhere.get(), practitioner(), serverAuthority, QString()},
    };
    for (const Case &testCase : cases) {
        SCOPED_TRACE(testCase.name.toStdString());
        // Each peer is called as localhost. The stranger's certificate is valid for that name and
        // fails only by its issuer; the other one has the right issuer and fails only by its name.
        setServiceUrl(QStringLiteral("https://localhost:%1").arg(testCase.peer->port()));
        // The set-up and the previous case leave a value behind, so the setting has to be removed
        // for the case without one.
        if (testCase.authorityFile.isEmpty())
            QSettings().remove(myvtrust::authorityKey());
        else
            QSettings().setValue(myvtrust::authorityKey(), testCase.authorityFile);
        testsupport::LogCapture log;
        const Outcome outcome = run(request(testCase.credential));
        ASSERT_TRUE(outcome.ended);
        ASSERT_EQ(outcome.lines.size(), 1) << outcome.lines.join('\n').toStdString();
        // Only the beginning is compared, since the rest of the message depends on the cause.
        EXPECT_TRUE(outcome.lines.first().startsWith("error SSL handshake failed")) << outcome.lines.first().toStdString();
        EXPECT_TRUE(log.contains(QtDebugMsg, "SSL error: ", category)) << log.dump().toStdString();
        EXPECT_TRUE(log.contains(QtDebugMsg, "SSL error for certificate", category));
        EXPECT_TRUE(testCase.peer->requests().isEmpty());
        if (!testCase.warning.isEmpty())
            EXPECT_TRUE(log.contains(QtWarningMsg, testCase.warning, category)) << log.dump().toStdString();
    }
}

TEST_F(GetMyvOrganizationsTest, ServiceAddressFromTheUserSettings)
{
    // The set-up has stored the peer's address. Without it the built-in address applies, which is
    // only read here and not called.
    QSettings().remove(myvaccinesUrlKey());
    EXPECT_EQ(myvaccinesUrl(), buildconstants::myvServiceUrl());

    // Appended as it stands; the network layer sends the path with the
    // doubled separator folded.
    peer->setAnswer("GET", route, fakepeers::Answer::json("[]"));
    setServiceUrl(peer->baseUrl() + '/');
    testsupport::LogCapture log;
    const Credential credential = practitioner();
    const Outcome outcome = run(request(credential));
    EXPECT_EQ(outcome.lines, QStringList{"done [] " + credential.id()});
    // The log shows the address as it was put together, with "//rest", while the target checked
    // below is what the peer received, with a single separator.
    EXPECT_TRUE(log.contains(QtInfoMsg,
                             "Sending request to URL QUrl(\"" + peer->baseUrl() + "//rest/vumo/organisations\")"
                                 " using credential of (\"" + practitionerName + "\")",
                             category))
        << log.dump().toStdString();
    ASSERT_EQ(peer->requests().size(), 1);
    EXPECT_EQ(peer->requests().first().target, route);
}

TEST_F(GetMyvOrganizationsTest, NoAnswerEndsInATimeOut)
{
    peer->setAnswer("GET", route, fakepeers::Answer::silent());
    GetMyvOrganizations *waiting = request(practitioner());
    // Far below the 20 seconds run() waits, so the error has to come from the request's own time
    // limit. It must be set before run() starts the request.
    waiting->setTransferTimeout(200);
    EXPECT_EQ(run(waiting).lines, QStringList{"error Request timed out."});
}

TEST_F(GetMyvOrganizationsTest, FromTheProviderWithoutItsProxy)
{
    peer->setAnswer("GET", route, fakepeers::Answer::json("[]"));
    WebServiceProvider provider("https://localhost:1");
    // A proxy that answers nothing: the provider's own requests fail by it.
    const testsupport::ReservedPort closed;
    // Set before the request is created, so a request that took over the provider's proxy would be
    // caught by it.
    provider.setProxy(QNetworkProxy(QNetworkProxy::HttpProxy, "127.0.0.1", closed.port()));
    GetMyvOrganizations *made = provider.createMyvOrganizationRequest();
    EXPECT_EQ(made->parent(), &provider);
    // The counter-check: the provider's own network manager fails at the same address. Without it,
    // the success of the other request would not show that it goes round the proxy.
    QNetworkReply *proxied = provider.networkAccessManager()->get(QNetworkRequest(QUrl(peer->baseUrl() + route)));
    QElapsedTimer timer;
    timer.start();
    while (!proxied->isFinished() && timer.elapsed() < 20000)
        QCoreApplication::processEvents(QEventLoop::AllEvents | QEventLoop::WaitForMoreEvents, 20);
    EXPECT_NE(proxied->error(), QNetworkReply::NoError);
    // The failed request did not fall back to a direct connection either.
    EXPECT_TRUE(peer->requests().isEmpty());
    // A reply belongs to the caller of get(). Deleting it at once is possible here because none of
    // its signals is being handled.
    delete proxied;

    const Credential credential = practitioner();
    made->setCredential(credential);
    EXPECT_EQ(made->credential().id(), credential.id());
    EXPECT_EQ(run(made).lines, QStringList{"done [] " + credential.id()});
    // A single entry: the peer has seen this request and, even now, not the one sent through the
    // proxy.
    EXPECT_EQ(clientsSeen(*peer), QStringList{practitionerName});
}
