#pragma once

#include "http/httpserver.h"

#include <QList>
#include <QSslCertificate>
#include <QSslKey>

namespace https {

// The HTTP server over TLS, presenting the given chain (server certificate
// first, then its issuers) and key. Clients are not asked for certificates.
class HttpsServer : public http::HttpServer
{
    Q_OBJECT

public:
    HttpsServer(const QList<QSslCertificate> &certificateChain, const QSslKey &privateKey, QObject *parent = nullptr);
    ~HttpsServer() override;

protected:
    void incomingConnection(qintptr socketDescriptor) override;

private:
    QList<QSslCertificate> m_chain;
    QSslKey m_key;
};

} // namespace https
