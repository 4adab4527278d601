#pragma once

#include <QDebug>
#include <QString>

// The subject of a certificate signing request, fixed at construction.
class CertificateSignatureRequest
{
public:
    CertificateSignatureRequest(const QString &country, const QString &state, const QString &city,
                                const QString &organization, const QString &organizationUnit,
                                const QString &streetAddress1, const QString &streetAddress2,
                                const QString &postCode, const QString &commonName, const QString &email,
                                const QString &gln);
    CertificateSignatureRequest(const CertificateSignatureRequest &other) = default;
    CertificateSignatureRequest(const CertificateSignatureRequest &&other);
    CertificateSignatureRequest &operator=(const CertificateSignatureRequest &other) = default;

    const QString &country() const { return m_country; }
    const QString &state() const { return m_state; }
    const QString &city() const { return m_city; }
    const QString &organization() const { return m_organization; }
    const QString &organizationUnit() const { return m_organizationUnit; }
    const QString &streetAddress1() const { return m_streetAddress1; }
    const QString &streetAddress2() const { return m_streetAddress2; }
    const QString &postCode() const { return m_postCode; }
    const QString &commonName() const { return m_commonName; }
    const QString &email() const { return m_email; }
    // Also names the key and request files.
    const QString &gln() const { return m_gln; }

private:
    QString m_country;
    QString m_state;
    QString m_city;
    QString m_organization;
    QString m_organizationUnit;
    QString m_streetAddress1;
    QString m_streetAddress2;
    QString m_postCode;
    QString m_commonName;
    QString m_email;
    QString m_gln;
};

// The eleven fields in order, quoted, without names.
QDebug operator<<(QDebug debug, const CertificateSignatureRequest &request);
