#include "certificateservice.h"

#include <VumoUILib/vumowebservice/cryptography.h>

#include <QFile>
#include <QLocale>
#include <QSaveFile>
#include <QSslCertificate>
#include <QSslKey>
#include <QStandardPaths>

#include <stdexcept>

Q_LOGGING_CATEGORY(certificateServiceLogging, "ch.orlaxe.vumo.vumoui.vumowebservice.certificateservice")

namespace certificate {

namespace {

// Service and GLN name the files: they must not name one elsewhere.
void checkFileNamePart(const QString &value)
{
    if (value.contains(QLatin1Char('/')) || value.contains(QChar(0)))
        throw std::runtime_error("A service name or GLN must not contain '/' or NUL.");
}

Certificate certificateIn(const QString &service, const QString &gln, const QString &directory)
{
    checkFileNamePart(service);
    checkFileNamePart(gln);
    Certificate certificate(service, gln);
    certificate.setDirectory(QDir(directory));
    return certificate;
}

// Readable by the user alone, and replaced only by a complete file.
void writePrivateFile(const QString &path, const QList<QByteArray> &parts, const char *what)
{
    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly) || !file.setPermissions(QFile::ReadOwner | QFile::WriteOwner)) {
        qCWarning(certificateServiceLogging) << "Unable to open file for write" << path;
        return;
    }
    for (const QByteArray &part : parts) {
        qCDebug(certificateServiceLogging) << what << file.fileName();
        file.write(part);
    }
    if (!file.commit())
        qCWarning(certificateServiceLogging) << "Unable to write" << path << file.errorString();
}

QString orTransient(const QString &password)
{
    return password.isEmpty() ? transientPassword() : password;
}

} // namespace

Certificate CertificateService::addCertificate(const QString &service, const QString &gln, const QString &key,
                                               const QString &certificate, const QStringList &caCertificates,
                                               const QString &keyPassword, const QString &safeBagPassword,
                                               const QString &directory) const
{
    Certificate result = certificateIn(service, gln, directory);
    writePrivateFile(result.getKeyPath(), {key.toUtf8()}, "Write key to file");
    writePrivateFile(result.getCertificatePath(), {certificate.toUtf8()}, "Write cert to file");

    // Beside the other files: enrolments into different directories never
    // share it.
    const QString caPath = result.directory().filePath(QStringLiteral("caCerts.crt"));
    QList<QByteArray> authorities;
    bool anyAuthority = false;
    for (const QString &authority : caCertificates) {
        authorities << authority.toUtf8();
        anyAuthority = anyAuthority || !authority.trimmed().isEmpty();
    }
    writePrivateFile(caPath, authorities, "Write ca cert to file");

    result.setKeyPassword(keyPassword);
    // The tool refuses an empty CA file: without authorities the file is
    // packed without them.
    Cryptography().createSafeBag(result.getSafeBagPath(), result.getKeyPath(), result.getCertificatePath(),
                                 anyAuthority ? QStringList{caPath} : QStringList(), keyPassword, safeBagPassword,
                                 Cryptography::Pkcs12, result.directory().absolutePath());
    return result;
}

Certificate CertificateService::addCertificateFromFiles(const QString &service, const QString &gln,
                                                        const QString &keyPath, const QString &certificatePath,
                                                        const QStringList &caCertificatePaths,
                                                        const QString &keyPassword, const QString &safeBagPassword,
                                                        const QString &directory) const
{
    Certificate result = certificateIn(service, gln, directory);
    QFile::copy(keyPath, result.getKeyPath());
    QFile::copy(certificatePath, result.getCertificatePath());
    result.setKeyPassword(keyPassword);
    Cryptography().createSafeBag(result.getSafeBagPath(), result.getKeyPath(), result.getCertificatePath(),
                                 caCertificatePaths, keyPassword, safeBagPassword, Cryptography::Pkcs12, QString());
    return result;
}

bool CertificateService::hasCertificate(const QString &service, const QString &gln) const
{
    const Certificate certificate(service, gln);
    qCDebug(certificateServiceLogging) << "Checking certificate on path" << certificate.getSafeBagPath();
    return QFile::exists(certificate.getSafeBagPath());
}

Certificate CertificateService::getCertificate(const QString &service, const QString &gln) const
{
    return Certificate(service, gln);
}

void CertificateService::updateCertificate(const Certificate &certificate) const
{
    Q_UNUSED(certificate)
}

void CertificateService::unpackCertificate(const Certificate &certificate) const
{
    Cryptography().unpackSafeBag(certificate.getSafeBagPath(), certificate.getKeyPath(),
                                 certificate.getCertificatePath(), orTransient(certificate.safeBagPassword()),
                                 certificate.keyPassword(), Cryptography::Pkcs12);
}

bool CertificateService::checkPassword(const Certificate &certificate, const QString &password) const
{
    return Cryptography().checkSafeBagPassword(certificate.getSafeBagPath(), orTransient(password));
}

bool CertificateService::changePassword(const Certificate &certificate, const QString &oldPassword,
                                        const QString &newPassword) const
{
    if (oldPassword.isEmpty() && newPassword.isEmpty())
        return true;
    return Cryptography().changeSafeBagPassword(certificate.getSafeBagPath(), orTransient(oldPassword),
                                                orTransient(newPassword));
}

QDateTime CertificateService::getExpireDate(const Certificate &certificate, const QString &password) const
{
    QFile file(certificate.getSafeBagPath());
    file.open(QIODevice::ReadOnly);
    QSslKey key;
    QSslCertificate own;
    QList<QSslCertificate> authorities;
    if (!QSslCertificate::importPkcs12(&file, &key, &own, &authorities, password.toUtf8()))
        return QDateTime();
    return own.expiryDate().toLocalTime();
}

QString CertificateService::getExpiryDateString(const Certificate &certificate, const QString &password) const
{
    const QDateTime expiry = getExpireDate(certificate, password);
    return expiry.isValid() ? QLocale().toString(expiry, QLocale::ShortFormat) : QString();
}

} // namespace certificate
