#pragma once

// One credential of a practitioner's profile at one outside service.
// Holds the members as the application core uses them; the credential's own
// unit completes construction from the saved form, validation and the rest.

#include <QByteArray>
#include <QDateTime>
#include <QList>
#include <QMetaType>
#include <QSslConfiguration>
#include <QString>
#include <QStringList>
#include <QVector>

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

    const QString &service() const { return m_service; }
    void setService(const QString &service) { m_service = service; }
    // The main identifier at the service (the practitioner's GLN for the
    // vaccination-record service).
    QString primaryId() const { return m_primaryId; }
    void setPrimaryId(const QString &primaryId) { m_primaryId = primaryId; }
    // Further identifiers (the organisation ids at the vaccination-record service).
    QStringList secondaryIds() const { return m_secondaryIds; }
    void setSecondaryIds(const QStringList &secondaryIds) { m_secondaryIds = secondaryIds; }
    // Persistent reference of the keychain identity; empty when there is none.
    const QByteArray &keystoreIdentityId() const { return m_keystoreIdentityId; }

private:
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
    QString m_keyFilePath;
    QString m_certificateFilePath;
    QString m_password;
    QStringList m_caCertFilePaths;
    QByteArray m_keystoreIdentityId;
    QByteArray m_keystorePublicKeyHash;
    QString m_keystorePath;
    QByteArray m_keyData;
    QByteArray m_certificateData;
    QList<QByteArray> m_caCertsData;
};

Q_DECLARE_METATYPE(Credential)
