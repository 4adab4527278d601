/*
 * Runs the TLS server against a real curl process, with a certificate chain generated for the
 * test. The handler answers 201 with the request body once the request has ended, and notes at
 * each request whether the sockets send at once. Three curl runs follow: a large upload, two
 * requests in one process, and a client that lacks the root.
 */
#include "https/httpsserver.h"

#include "sendsatonce.h"

#include <testsupport/curl.h>
#include <testsupport/testcertificates.h>

#include <QFile>
#include <QTcpSocket>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>

using http::server::Request;
using http::server::Response;

namespace {

// Gives a null key when the file cannot be opened or holds no RSA key in PEM form, so the caller
// needs only one isNull() check.
QSslKey readKey(const QString &path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return QSslKey();
    return QSslKey(&file, QSsl::Rsa, QSsl::Pem, QSsl::PrivateKey);
}

} // namespace

TEST(HttpsServerTest, ServesThroughTheGivenChain)
{
    QTemporaryDir dir;
    const auto files = testsupport::makeTestChain(dir.path());
    ASSERT_TRUE(files.ok) << files.error.toStdString();

    // The server's own certificate comes first and its issuer second, the order TLS sends them in.
    const QList<QSslCertificate> chain = QSslCertificate::fromPath(files.serverCertificate)
                                         + QSslCertificate::fromPath(files.intermediateCertificate);
    const QSslKey key = readKey(files.serverKey);
    ASSERT_EQ(chain.size(), 2);
    ASSERT_FALSE(key.isNull());

    https::HttpsServer server(chain, key);
    bool atOnce = true;
    QObject::connect(&server, &http::HttpServer::newRequest, &server,
                     [&](QSharedPointer<Request> request, QSharedPointer<Response> response) {
                         // Checked here because a connection is open during a request; one false
                         // result sticks.
                         atOnce = atOnce && socketsSendAtOnce(server);
                         request->storeBody();
                         // Capturing the shared pointer in a connection owned by the request would
                         // keep the request alive through itself.
                         Request *raw = request.data();
                         QObject::connect(raw, &Request::end, raw, [request = raw, response] {
                             response->writeHead(201);
                             response->end("secure " + request->body());
                         });
                     });
    ASSERT_TRUE(server.listen(QHostAddress::LocalHost, 0));
    const QString base = QStringLiteral("https://127.0.0.1:%1").arg(server.serverPort());

    // curl trusts only the test root, so the intermediate must come from the server.
    const auto reply = testsupport::curlRequest(
        {"--cacert", files.rootCertificate, "--data-binary", QString(70000, 'z'), base + "/context/"});
    // A TLS record carries at most 16384 bytes, so 70000 bytes need at least five in each
    // direction.
    EXPECT_EQ(reply.status, 201) << reply.output.standardError.toStdString();
    EXPECT_EQ(reply.body, "secure " + QByteArray(70000, 'z'));

    const auto keepAlive = testsupport::runCurl({"-sS", "--cacert", files.rootCertificate, "-o", "/dev/null", "-o",
                                                 "/dev/null", "-w", "%{http_code} %{num_connects}\\n", base + "/a", base + "/b"});
    // The second number counts new connections: 1, then 0 because /b reuses the one of /a.
    EXPECT_EQ(keepAlive.standardOutput, QByteArray("201 1\n201 0\n")) << keepAlive.standardError.toStdString();
    // The encrypted answers leave without waiting for the client's acknowledgement.
    EXPECT_TRUE(atOnce);

    // Without the root, the chain does not verify.
    const auto untrusted = testsupport::curlRequest({base + "/"});
    EXPECT_EQ(untrusted.status, 0);
    EXPECT_NE(untrusted.output.exitCode, 0);
}
