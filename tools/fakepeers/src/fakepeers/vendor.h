#pragma once

// The vendor's web service as a fake peer: its routes under "/vumo-webservice"
// for one service, GLN and device key, answered from the fixture
// "vumowebservice", and the signing of certificate requests by a test
// authority through the openssl tool.

#include <fakepeers/fakepeer.h>

#include <QString>
#include <QTemporaryDir>

#include <memory>

namespace fakepeers {

// A root and an issuing authority made by the openssl tool in a temporary
// folder of their own. Signing runs the tool; it may be called from the
// peer's thread.
class SigningAuthority
{
public:
    explicit SigningAuthority(const QString &issuerCommonName = QStringLiteral("Vumo Test Client CA"));

    bool isValid() const { return m_error.isEmpty(); }
    QString error() const { return m_error; }

    QString rootCertificateFile() const;
    QString issuerCertificateFile() const;
    QString issuerKeyFile() const;
    QString rootCertificate() const;   // PEM
    QString issuerCertificate() const; // PEM

    // A client certificate for the PEM request, valid for ten days, with
    // client authentication and the GLN (2.51.1.3) as extensions; empty with
    // the reason when the tool refused.
    QString sign(const QByteArray &request, const QString &gln, QString *why = nullptr) const;

private:
    bool run(const QStringList &arguments, QString *why) const;

    QString m_tool;
    QTemporaryDir m_dir;
    QString m_error;
};

// Paths of the vendor's routes, with the values as they arrive decoded.
namespace vendorpaths {
QString base();
QString registerDevice(const QString &service, const QString &gln);
QString registrationCodes(const QString &gln);
QString configuration(const QString &gln, const QString &deviceKey);
QString sign(const QString &service, const QString &gln, const QString &deviceKey);
QString certificate(const QString &gln, const QString &deviceKey);
} // namespace vendorpaths

// The sign route: {"certificateSignatureRequest": PEM} in, the five members
// of an issued certificate out (dates in UTC with "Z"); 400 {"error"} for a
// body without a request the tool can sign.
FakePeer::Handler signingHandler(std::shared_ptr<const SigningAuthority> authority, const QString &gln);

// A vendor that knows the device: registration (201 with device.json),
// configuration (configuration.json) and signing for the service and GLN.
void addVendorRoutes(FakePeer &peer, const QString &service, const QString &gln, const QString &deviceKey,
                     std::shared_ptr<const SigningAuthority> authority);

} // namespace fakepeers
