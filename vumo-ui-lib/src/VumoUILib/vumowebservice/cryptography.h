#pragma once

#include <VumoUILib/vumowebservice/certificatesignaturerequest.h>

#include <QByteArray>
#include <QList>
#include <QLoggingCategory>
#include <QPair>
#include <QSslCertificate>
#include <QSslConfiguration>
#include <QSslKey>
#include <QString>
#include <QStringList>

Q_DECLARE_LOGGING_CATEGORY(cryptographyLogging)

// Keys, requests, PKCS#12 safe bags, random strings and digests. The class
// holds no data: the operations that run the openssl tool are members used
// on a local instance (or a copy handed to a pool thread) and block their
// thread while the tool runs. Invalid arguments throw std::runtime_error;
// other failures show in the result and the log.
//
// Pass phrases reach the tool only through its environment ("env:NAME"
// arguments), so logged argument lists hold no secret.
class Cryptography
{
public:
    enum Algorithm {
        Md5 = 0,
        Sha256 = 1,
        Sha512 = 2,
    };

    enum SafeBagFormat {
        Pkcs12 = 0,
    };

    // A new 4096-bit RSA key and a SHA-512 request for the subject, in a new
    // private directory (0700) under the data location: (key file, request
    // file), the key unencrypted PEM. The caller removes the directory. Both
    // null when no request was made. The pass phrase, when given, protects
    // the key only while the tool works on it.
    QPair<QString, QString> createCertificateSignatureRequest(const CertificateSignatureRequest &subject,
                                                              const QString &passPhrase, bool textDump);

    // Packs key, certificate and authority certificates (in list order) into
    // a PKCS#12 file under the safe-bag password. An existing file is only
    // replaced by a complete one.
    void createSafeBag(const QString &safeBagPath, const QString &keyPath, const QString &certificatePath,
                       const QStringList &authorityCertificatePaths, const QString &keyPassword,
                       const QString &safeBagPassword, SafeBagFormat format, const QString &directory);

    // Writes the key (encrypted under the key pass phrase) and the client
    // certificate out of a PKCS#12 file: (key path, certificate path), or two
    // null strings when that failed. An empty password opens a file without
    // password.
    QPair<QString, QString> unpackSafeBag(const QString &safeBagPath, const QString &keyPath,
                                          const QString &certificatePath, const QString &password,
                                          const QString &keyPassPhrase, SafeBagFormat format);

    // Reads key, client certificate and authority certificates of a PKCS#12
    // file into the given objects. False when a run of the tool failed
    // (a wrong password among others); outputs filled before stay filled.
    bool unpackSafeBag(const QString &safeBagPath, QSslKey *key, QSslCertificate *certificate,
                       QList<QSslCertificate> *authorityCertificates, const QString &password,
                       const QString &keyPassPhrase, SafeBagFormat format);

    // Re-protects a PKCS#12 file under a new password. The stored file is
    // replaced only by a file that opens with the new password.
    bool changeSafeBagPassword(const QString &path, const QString &oldPassword, const QString &newPassword);

    // Whether the file's integrity check passes with the password (empty:
    // a file without password).
    bool checkSafeBagPassword(const QString &path, const QString &password);

    // Random Base64 characters from the tool, at most 64.
    QString createRandomString(unsigned int length);

    // "$<n>$[<salt>$]<hex digest of text + salt>", n being 1 (MD5), 5
    // (SHA-256) or 6 (SHA-512).
    QString hash(QString text, const QString &salt, Algorithm algorithm);
    // As above with a new salt of 32 random characters.
    QString hash(const QString &text, Algorithm algorithm);
    bool verifyHash(const QString &text, const QString &storedHash);

    // Keychain identities (cryptography_keychain.cpp): certificates with
    // their keys in the user's login keyring, reached through the Secret
    // Service. All static, all blocking; the keyring may ask the user to
    // unlock it.
public:
    // The issuing CA that findIdentitiesByGln requires; any value other than
    // Production counts as Test.
    enum Provider { Production = 0, Test = 1 };
    // What an identifier given to importFromKeystore is: the public-key hash
    // of the identity's certificate as hexadecimal text, or the raw bytes of
    // its persistent reference.
    enum KeychainItemIdentifierType { PubKeyHash = 0, PersistentRef = 1 };

    // The client identities of a practitioner: GLN, client-authentication
    // usage and issuing CA of the vaccination-record service.
    static QList<QSslConfiguration> findIdentitiesByGln(const QString &gln, Provider provider);
    static bool setPreferredIdentityForUrl(const QString &url, const QByteArray &persistentReference);
    static bool importFromKeystore(const QByteArray &identifier, KeychainItemIdentifierType type, QSslKey *key,
                                   QSslCertificate *certificate, QList<QSslCertificate> *caCertificates);
    static bool deleteIdentity(const QByteArray &publicKeyHash);
    static QString getDefaultKeychainPath();
    static bool exportPkcs12(const QByteArray &identifier);
    // Imports a PKCS#12 file as one identity tagged "Vumo-<service>-<gln>";
    // an empty password is asked from the user. Returns the persistent
    // reference and the public-key hash (hexadecimal), both empty on failure.
    static QPair<QByteArray, QString> importPkcs12(const QString &service, const QString &gln, const QString &path,
                                                   QSslKey *key, QSslCertificate *certificate,
                                                   QList<QSslCertificate> *caCertificates,
                                                   const QByteArray &password);
};
