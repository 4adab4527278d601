#pragma once

// One credential of a practitioner's profile at one outside service: a ZSR
// number, an access token, a keychain identity or a key and certificate
// imported from a file. A plain value; copies share their data.

#include <structure/content/credentialvariable.h>

#include <QByteArray>
#include <QDateTime>
#include <QIODevice>
#include <QList>
#include <QLoggingCategory>
#include <QMetaType>
#include <QSslCertificate>
#include <QSslConfiguration>
#include <QSslKey>
#include <QString>
#include <QStringList>
#include <QVariantMap>
#include <QVector>

Q_DECLARE_LOGGING_CATEGORY(credentialLogging)

// User setting with the pass phrase of private keys whose credential holds
// none of its own; unset or empty, the build's default is used.
inline QString credentialKeyPassPhraseKey() { return QStringLiteral("credentials/keyPassPhrase"); }

class Credential
{
public:
    enum Type : qint32 {
        Undefined = 0,
        File = 1,
        Identifier = 2,
        Keychain = 3,
        Token = 4
    };

    // A new credential with a fresh id and no kind.
    Credential();
    // As above, holding the TLS material.
    Credential(const QSslCertificate &localCertificate, const QSslKey &privateKey,
               const QList<QSslCertificate> &caCertificates);
    // From the saved form (see save); the key and certificate files are read
    // again, a keychain identity is looked up again. Throws
    // std::runtime_error with a message on bad input.
    explicit Credential(const QVariantMap &map);

    // Equal ids, nothing else: list look-ups match by id.
    bool operator==(const Credential &other) const;

    const QString &id() const { return m_id; }
    void setId(const QString &id) { m_id = id; }

    const QString &service() const { return m_service; }
    void setService(const QString &service) { m_service = service; }
    // The main identifier at the service (GLN or ZSR number).
    QString primaryId() const { return m_primaryId; }
    void setPrimaryId(const QString &primaryId) { m_primaryId = primaryId; }
    // Further identifiers (organisation ids, the HIN id).
    QStringList secondaryIds() const { return m_secondaryIds; }
    void setSecondaryIds(const QStringList &secondaryIds) { m_secondaryIds = secondaryIds; }
    // The name that goes with the secondary ids (the organisation's).
    const QString &secondaryName() const { return m_secondaryName; }
    void setSecondaryName(const QString &secondaryName) { m_secondaryName = secondaryName; }

    Type type() const { return m_type; }
    void setType(Type type) { m_type = type; }
    // By the kind's name ("file", "identifier", "keychain", "token"); any
    // other text gives Undefined.
    void setType(const QString &name);
    // The kind's name; empty for Undefined.
    QString typeString() const;

    // The stored name, else the first common name of the certificate.
    QString subjectName() const;
    void setSubjectName(const QString &subjectName) { m_subjectName = subjectName; }
    // The stored dates, else the certificate's.
    QDateTime expirationDate() const;
    void setExpirationDate(const QDateTime &expirationDate);
    QDateTime effectiveDate() const;
    void setEffectiveDate(const QDateTime &effectiveDate);

    // The access token of a token credential.
    QString secret() const { return m_secret; }
    void setSecret(const QString &secret) { m_secret = secret; }
    // Pass phrase of the private key; never empty (the default pass phrase
    // stands in for an unset one).
    QString password() const;
    void setPassword(const QString &password) { m_password = password; }

    // The TLS configuration only when it holds both a key and a certificate;
    // otherwise an empty one.
    QSslConfiguration sslConfiguration() const;
    void setSslConfiguration(const QSslConfiguration &configuration) { m_sslConfiguration = configuration; }

    // Persistent reference of the keychain identity; empty when there is none.
    const QByteArray &keystoreIdentityId() const { return m_keystoreIdentityId; }
    void setKeystoreIdentityId(const QByteArray &identityId) { m_keystoreIdentityId = identityId; }
    // Public-key hash of the keychain identity, as hexadecimal text.
    QByteArray keystorePublicKeyHash() const { return m_keystorePublicKeyHash; }
    void setKeystorePublicKeyHash(const QByteArray &publicKeyHash) { m_keystorePublicKeyHash = publicKeyHash; }
    // The keychain holding the identity; the user's default one when unset.
    QString keystorePath() const;
    void setKeystorePath(const QString &path) { m_keystorePath = path; }

    // The key, certificate and CA certificates as PEM: the texts read from
    // files or the keychain, else made from the TLS configuration (the key
    // then encrypted with password()).
    QByteArray keyData() const;
    QByteArray certificateData() const;
    QList<QByteArray> caCertsData() const;

    // The form the local service is given.
    structure::content::CredentialVariable createCredentialVariable() const;

    // The saved form. For a file credential with key and certificate, also
    // writes them (and the CA certificates) as PEM files into the directory.
    QVariantMap save(const QString &directory) const;

private:
    void import(const QVariantMap &map);
    QSslKey readPrivateKeyFromFile(const QVariantMap &map);
    QSslCertificate readCertFromFile(const QVariantMap &map);
    QList<QSslCertificate> readCaCertsFromFile(const QVariantMap &map);
    static QByteArray loadFile(const QString &path, QIODevice::OpenMode mode);

    QString m_id;
    QSslConfiguration m_sslConfiguration;
    QString m_primaryId;
    QString m_subjectName;
    QString m_secondaryName;
    QStringList m_secondaryIds;
    Type m_type = Undefined;
    QString m_service;
    QDateTime m_expirationDate;
    QDateTime m_effectiveDate;
    QString m_secret;
    QString m_password;
    QByteArray m_keystoreIdentityId;
    QByteArray m_keystorePublicKeyHash;
    QString m_keystorePath;
    QByteArray m_keyData;
    QByteArray m_certificateData;
    QList<QByteArray> m_caCertsData;
};

Q_DECLARE_METATYPE(Credential)
