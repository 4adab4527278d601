#include "certificatesignaturerequest.h"

CertificateSignatureRequest::CertificateSignatureRequest(
    const QString &country, const QString &state, const QString &city, const QString &organization,
    const QString &organizationUnit, const QString &streetAddress1, const QString &streetAddress2,
    const QString &postCode, const QString &commonName, const QString &email, const QString &gln)
    : m_country(country)
    , m_state(state)
    , m_city(city)
    , m_organization(organization)
    , m_organizationUnit(organizationUnit)
    , m_streetAddress1(streetAddress1)
    , m_streetAddress2(streetAddress2)
    , m_postCode(postCode)
    , m_commonName(commonName)
    , m_email(email)
    , m_gln(gln)
{
}

CertificateSignatureRequest::CertificateSignatureRequest(const CertificateSignatureRequest &&other)
    : CertificateSignatureRequest(static_cast<const CertificateSignatureRequest &>(other))
{
}

QDebug operator<<(QDebug debug, const CertificateSignatureRequest &request)
{
    debug << request.country() << request.state() << request.city() << request.organization()
          << request.organizationUnit() << request.streetAddress1() << request.streetAddress2()
          << request.postCode() << request.commonName() << request.email() << request.gln();
    return debug;
}
