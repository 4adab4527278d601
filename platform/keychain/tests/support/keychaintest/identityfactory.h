#pragma once

#include <QByteArray>
#include <QDir>
#include <QMap>
#include <QList>
#include <QString>
#include <QStringList>
#include <QTemporaryDir>

namespace keychaintest {

// Runs a program to its end; a failure (start, exit status) fails the
// current test and gives an empty result. Standard output only.
QByteArray run(const QString &program, const QStringList &arguments, const QByteArray &input = QByteArray(),
               const QMap<QString, QString> &environment = {});

// Items that secret-tool finds for the attribute pairs given (name, value,
// name, value ...): the attributes of each item, as secret-tool prints them.
QList<QMap<QString, QString>> secretToolSearch(const QStringList &attributes);

// The modulus of an RSA key, as the openssl tool prints it.
QByteArray rsaModulus(const QByteArray &keyPem);

// Authorities, certificates and PKCS#12 files made by the openssl tool in a
// private temporary folder removed with the object. Every certificate has its
// own new RSA key. Names are file stems in that folder.
class IdentityFactory
{
public:
    QString path(const QString &file) const { return QDir(m_dir.path()).filePath(file); }

    // A self-signed CA: <name>.crt and <name>.key.
    void makeAuthority(const QString &name, const QString &commonName);
    // A certificate issued by the authority: <name>.crt and <name>.key.
    // `subject` in openssl's form ("/CN=.../2.51.1.3=..."); `extensions` are
    // lines of an openssl extension section.
    void makeCertificate(const QString &name, const QString &authority, const QString &subject,
                         const QStringList &extensions);
    // <name>.p12 with the certificate, its key and the certificates of the
    // authorities, in that order; returns its path.
    QString makePkcs12(const QString &name, const QStringList &authorities, const QByteArray &password);
    // <name>.p12 with the certificates only, no key.
    QString makeCertificatesOnlyPkcs12(const QString &name, const QByteArray &password);
    // <name>.p12 with two certificates and both their keys.
    QString makeTwoIdentityPkcs12(const QString &name, const QString &first, const QString &second,
                                  const QByteArray &password);

    QByteArray read(const QString &file) const;
    QByteArray certificateDer(const QString &name) const;
    // The subject key identifier of the certificate, as lower-case hex.
    QByteArray subjectKeyIdentifier(const QString &name) const;

private:
    QByteArray openssl(const QStringList &arguments, const QByteArray &password = QByteArray()) const;

    QTemporaryDir m_dir;
};

} // namespace keychaintest
