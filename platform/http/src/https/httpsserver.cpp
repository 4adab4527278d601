#include "httpsserver.h"

#include "http/server/connection_p.h"

#include <QSslSocket>

#include <unistd.h>

namespace https {

HttpsServer::HttpsServer(const QList<QSslCertificate> &certificateChain, const QSslKey &privateKey, QObject *parent)
    : http::HttpServer(parent)
    , m_chain(certificateChain)
    , m_key(privateKey)
{
    if (m_chain.isEmpty() || m_key.isNull())
        qCWarning(httpServerLogging) << "HTTPS server without certificate or key; handshakes will fail.";
}

HttpsServer::~HttpsServer() = default;

void HttpsServer::incomingConnection(qintptr socketDescriptor)
{
    auto *socket = new QSslSocket;
    if (!socket->setSocketDescriptor(socketDescriptor)) {
        qCWarning(httpServerLogging) << "Cannot take connection:" << socket->errorString();
        delete socket;
        ::close(int(socketDescriptor));
        return;
    }
    socket->setLocalCertificateChain(m_chain);
    socket->setPrivateKey(m_key);
    socket->setPeerVerifyMode(QSslSocket::VerifyNone);
    socket->setProtocol(QSsl::TlsV1_2OrLater);
    connect(socket, QOverload<const QList<QSslError> &>::of(&QSslSocket::sslErrors), socket,
            [](const QList<QSslError> &errors) { qCDebug(httpServerLogging) << "TLS errors:" << errors; });
    // Requests are read once the handshake has produced plain text; the idle
    // timeout also ends handshakes that stall.
    serveConnection(socket);
    socket->startServerEncryption();
}

} // namespace https
