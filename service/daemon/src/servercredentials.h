#pragma once

#include <QList>
#include <QLoggingCategory>
#include <QSslCertificate>
#include <QSslKey>
#include <QString>

Q_DECLARE_LOGGING_CATEGORY(serverCredentialsLogging)

// The TLS identity of the local service: its private key, its certificate for
// the host alias and the certificate of the local authority that issued it.
//
// Nothing is built into the executable. The three are files whose paths are
// the settings "ch.orlaxe.vumo-service/tls.key", ".../tls.certificate" and
// ".../tls.authority" (defaults "vumo-service.key", "vumo-service.crt" and
// "vumo-service-ca.crt" in the system-scope configuration directory). When
// they are missing, unreadable or expired, or the authority may vouch for
// more than web servers (made before it was limited so), a new authority and
// server certificate are made and stored there; the authority's key is thrown
// away right after signing, so it can vouch for nothing else. On failure the key
// stays null and the caller falls back to plain HTTP.
class ServerCredentials
{
public:
    struct Files
    {
        QString key;
        QString certificate;   // PEM: the server certificate, then the authority's
        QString authority;     // PEM: the authority's certificate, for clients to trust
    };

    // Paths from the service's settings.
    ServerCredentials();
    explicit ServerCredentials(const Files &files);

    QSslKey getKey() const { return m_key; }
    QSslCertificate getCert() const { return m_cert; }
    QSslCertificate getCaCert() const { return m_caCert; }

    static Files configuredFiles();

private:
    bool load(const Files &files);
    bool create(const Files &files);

    QSslKey m_key;
    QSslCertificate m_cert;
    QSslCertificate m_caCert;
};
