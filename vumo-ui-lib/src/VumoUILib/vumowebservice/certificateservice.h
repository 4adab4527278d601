#pragma once

#include <VumoUILib/vumowebservice/certificate.h>

#include <QDateTime>
#include <QLoggingCategory>
#include <QString>
#include <QStringList>

Q_DECLARE_LOGGING_CATEGORY(certificateServiceLogging)

namespace certificate {

// Writes the key and certificate files of client certificates and packs them
// with the authorities' certificates into PKCS#12 files (through the openssl
// tool); opens, checks and re-protects such files. Holds no state. Where a
// password argument is empty, the operations that say so use the transient
// password. Operations block while the tool runs; invalid passwords and names
// that cannot name a file throw std::runtime_error.
class CertificateService
{
public:
    // Writes <service>-<GLN>.key and .crt (0600, each replaced whole), the
    // authorities' certificates back to back into "caCerts.crt" and packs
    // them into <service>-<GLN>.p12, all in the directory (not created when
    // missing). The value has the key password set. A failed write is only
    // logged; the PKCS#12 step then fails, unreported.
    Certificate addCertificate(const QString &service, const QString &gln, const QString &key,
                               const QString &certificate, const QStringList &caCertificates,
                               const QString &keyPassword, const QString &safeBagPassword,
                               const QString &directory) const;
    // The same from existing files: key and certificate are copied (an
    // existing destination stays), the authority files are packed as given.
    Certificate addCertificateFromFiles(const QString &service, const QString &gln, const QString &keyPath,
                                        const QString &certificatePath, const QStringList &caCertificatePaths,
                                        const QString &keyPassword, const QString &safeBagPassword,
                                        const QString &directory) const;

    // Whether the PKCS#12 file lies in the data location.
    bool hasCertificate(const QString &service, const QString &gln) const;
    // The value for the data location, whether or not files exist.
    Certificate getCertificate(const QString &service, const QString &gln) const;
    void updateCertificate(const Certificate &certificate) const;
    // Writes the key and certificate files out of the PKCS#12 file (safe-bag
    // password, else the transient one; the key under the key password).
    void unpackCertificate(const Certificate &certificate) const;
    bool checkPassword(const Certificate &certificate, const QString &password) const;
    // Two empty passwords change nothing and succeed.
    bool changePassword(const Certificate &certificate, const QString &oldPassword,
                        const QString &newPassword) const;
    // The certificate's end of validity in local time, read with the password
    // as given (an empty one stays empty); invalid when the file does not open.
    QDateTime getExpireDate(const Certificate &certificate, const QString &password) const;
    // The same as a short date of the locale; empty when invalid.
    QString getExpiryDateString(const Certificate &certificate, const QString &password) const;
};

} // namespace certificate
