#pragma once

#include <QByteArray>
#include <QList>
#include <QPair>
#include <QSslCertificate>
#include <QSslConfiguration>
#include <QSslKey>
#include <QString>

// Cryptographic helpers of the device registration. Holds no data.
class Cryptography
{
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
