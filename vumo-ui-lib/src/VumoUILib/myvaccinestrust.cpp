/*
 * Builds the TLS configuration for the vaccination-record service from the process defaults, a
 * credential's key and certificate, and the authorities of an optional PEM file named in the
 * settings.
 */
#include "myvaccinestrust.h"

#include <QFile>
#include <QSettings>
#include <QSslCertificate>
#include <QSslKey>
#include <QSslSocket>

namespace myvtrust {

QSslConfiguration sslConfiguration(const QSslConfiguration &credential, const QLoggingCategory &category)
{
    // Only the key and the certificate are copied from the credential, so authorities it carries
    // do not get in.
    QSslConfiguration configuration = QSslConfiguration::defaultConfiguration();
    configuration.setPrivateKey(credential.privateKey());
    configuration.setLocalCertificate(credential.localCertificate());
    QList<QSslCertificate> authorities = configuration.caCertificates() + QSslConfiguration::systemCaCertificates();
    const QString path = QSettings().value(authorityKey()).toString();
    if (!path.isEmpty()) {
        QFile file(path);
        if (!file.open(QIODevice::ReadOnly)) {
            qCWarning(category).noquote() << QStringLiteral("Cannot read the authority file %1 named by \"%2\": %3")
                                                 .arg(path, authorityKey(), file.errorString());
        } else {
            const QList<QSslCertificate> own = QSslCertificate::fromData(file.readAll(), QSsl::Pem);
            if (own.isEmpty())
                qCWarning(category).noquote()
                    << QStringLiteral("No certificate in the authority file %1 named by \"%2\"").arg(path, authorityKey());
            authorities += own;
        }
    }
    // Replaces the whole list, which is why the defaults were collected into it first. After a
    // failed read it holds just those.
    configuration.setCaCertificates(authorities);
    configuration.setPeerVerifyMode(QSslSocket::VerifyPeer);
    return configuration;
}

} // namespace myvtrust
