/*
 * Builds a small certificate hierarchy with the openssl tool and lets a FakePeer issue client
 * certificates from it. The SigningAuthority constructor makes a root and an issuer once; sign()
 * then turns each request into a certificate with the issuer's key, signingHandler() wraps that in
 * JSON, and addVendorRoutes() sets it beside two answers read from fixture files. The steps hand
 * their results on as files in the authority's temporary folder, which lives as long as the
 * authority; the handler therefore holds a shared pointer to it.
 */
#include "vendor.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QRandomGenerator>
#include <QSslCertificate>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QUrl>

namespace fakepeers {

namespace {

// An unreadable file and an empty one look the same to the caller: both give an empty array.
QByteArray readFile(const QString &path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// A short write counts as failure. The file is closed when the function returns, so the openssl
// tool started afterwards can read it.
bool writeFile(const QString &path, const QByteArray &content)
{
    QFile file(path);
    return file.open(QIODevice::WriteOnly) && file.write(content) == content.size();
}

QByteArray fixture(const QString &name)
{
    return readFile(QDir(fixtureDirectory()).filePath(QStringLiteral("vumowebservice/") + name));
}

// The upper bound is exclusive, so the serial lies between 1 and 1073741823 and is always
// positive. Drawing it at random needs no counter shared between connections.
QString serial()
{
    return QString::number(QRandomGenerator::global()->bounded(1, 1 << 30));
}

// The conversion to UTC is what makes Qt write the trailing "Z": 01:00 at offset +01:00 comes out
// as 00:00:00Z.
QString utc(const QDateTime &time)
{
    return time.toUTC().toString(Qt::ISODate);
}

} // namespace

SigningAuthority::SigningAuthority(const QString &issuerCommonName)
    : m_tool(QStandardPaths::findExecutable(QStringLiteral("openssl")))
{
    if (m_tool.isEmpty()) {
        m_error = QStringLiteral("the openssl tool is not installed");
        return;
    }
    if (!m_dir.isValid()) {
        m_error = QStringLiteral("no temporary folder");
        return;
    }
    const QDir dir(m_dir.path());
    // Extensions for the issuer's certificate. The root gets its own through -addext, but "x509
    // -req" takes them from a file, and without CA:true and keyCertSign the issuer could not
    // validly sign client certificates.
    writeFile(dir.filePath(QStringLiteral("ca.ext")),
              "[authority]\nbasicConstraints = critical, CA:true\nkeyUsage = critical, keyCertSign, cRLSign\n"
              "subjectKeyIdentifier = hash\nauthorityKeyIdentifier = keyid\n");
    // The order matters: the root signs the issuer's request, so both must exist before the third
    // run. The chain stops at the first failure, and run() leaves the reason in m_error.
    const bool made =
        run({QStringLiteral("req"), QStringLiteral("-x509"), QStringLiteral("-newkey"), QStringLiteral("rsa:2048"),
             QStringLiteral("-nodes"), QStringLiteral("-keyout"), dir.filePath(QStringLiteral("root.key")),
             QStringLiteral("-out"), rootCertificateFile(), QStringLiteral("-subj"),
             QStringLiteral("/CN=Vumo Test Root CA"), QStringLiteral("-days"), QStringLiteral("30"),
             QStringLiteral("-addext"), QStringLiteral("basicConstraints=critical,CA:true"), QStringLiteral("-addext"),
             QStringLiteral("keyUsage=critical,keyCertSign,cRLSign")},
            &m_error)
        && run({QStringLiteral("req"), QStringLiteral("-newkey"), QStringLiteral("rsa:2048"), QStringLiteral("-nodes"),
                QStringLiteral("-keyout"), issuerKeyFile(), QStringLiteral("-out"),
                dir.filePath(QStringLiteral("issuer.csr")), QStringLiteral("-subj"),
                QStringLiteral("/CN=") + issuerCommonName},
               &m_error)
        && run({QStringLiteral("x509"), QStringLiteral("-req"), QStringLiteral("-in"),
                dir.filePath(QStringLiteral("issuer.csr")), QStringLiteral("-CA"), rootCertificateFile(),
                QStringLiteral("-CAkey"), dir.filePath(QStringLiteral("root.key")), QStringLiteral("-set_serial"),
                serial(), QStringLiteral("-days"), QStringLiteral("30"), QStringLiteral("-extfile"),
                dir.filePath(QStringLiteral("ca.ext")), QStringLiteral("-extensions"), QStringLiteral("authority"),
                QStringLiteral("-out"), issuerCertificateFile()},
               &m_error);
    // isValid() looks at nothing but m_error, so it must be empty after success and hold some text
    // after a failure.
    if (made)
        m_error.clear();
    else if (m_error.isEmpty())
        m_error = QStringLiteral("the authorities could not be made");
}

QString SigningAuthority::rootCertificateFile() const
{
    return QDir(m_dir.path()).filePath(QStringLiteral("root.crt"));
}

QString SigningAuthority::issuerCertificateFile() const
{
    return QDir(m_dir.path()).filePath(QStringLiteral("issuer.crt"));
}

QString SigningAuthority::issuerKeyFile() const
{
    return QDir(m_dir.path()).filePath(QStringLiteral("issuer.key"));
}

QString SigningAuthority::rootCertificate() const
{
    return QString::fromUtf8(readFile(rootCertificateFile()));
}

QString SigningAuthority::issuerCertificate() const
{
    return QString::fromUtf8(readFile(issuerCertificateFile()));
}

bool SigningAuthority::run(const QStringList &arguments, QString *why) const
{
    QProcess process;
    process.start(m_tool, arguments);
    // The wait also fails when the tool cannot be started or needs more than two minutes. The exit
    // status is tested before the code because the code means nothing after a crash.
    if (!process.waitForFinished(120000) || process.exitStatus() != QProcess::NormalExit || process.exitCode() != 0) {
        // The first argument is the subcommand, so a message reads like "openssl x509: ...".
        // Passing both texts in one arg() call keeps percent signs in the tool's output from being
        // taken as placeholders.
        if (why)
            *why = QStringLiteral("openssl %1: %2").arg(arguments.value(0), QString::fromLocal8Bit(process.readAllStandardError()));
        return false;
    }
    return true;
}

// Writes the request and an extension file, has the issuer sign them and reads the result back. It
// changes no member, and an empty string means failure.
QString SigningAuthority::sign(const QByteArray &request, const QString &gln, QString *why) const
{
    // One folder per signing: requests may come in on several connections.
    QTemporaryDir work(QDir(m_dir.path()).filePath(QStringLiteral("sign-XXXXXX")));
    const QDir dir(work.path());
    const QString extensions = QStringLiteral(
                                   "[client]\nbasicConstraints = CA:false\n"
                                   "keyUsage = critical, digitalSignature, keyEncipherment\n"
                                   "extendedKeyUsage = clientAuth\n2.51.1.3 = ASN1:PRINTABLESTRING:%1\n")
                                   .arg(gln);
    if (!work.isValid() || !writeFile(dir.filePath(QStringLiteral("client.csr")), request)
        || !writeFile(dir.filePath(QStringLiteral("client.ext")), extensions.toUtf8())) {
        if (why)
            *why = QStringLiteral("cannot write the request");
        return QString();
    }
    if (!run({QStringLiteral("x509"), QStringLiteral("-req"), QStringLiteral("-in"), dir.filePath(QStringLiteral("client.csr")),
              QStringLiteral("-CA"), issuerCertificateFile(), QStringLiteral("-CAkey"), issuerKeyFile(),
              QStringLiteral("-set_serial"), serial(),
              QStringLiteral("-days"), QStringLiteral("10"), QStringLiteral("-extfile"),
              dir.filePath(QStringLiteral("client.ext")), QStringLiteral("-extensions"), QStringLiteral("client"),
              QStringLiteral("-out"), dir.filePath(QStringLiteral("client.crt"))},
             why))
        return QString();
    // Must be read before the return, since the destructor of work deletes the folder with the
    // certificate in it.
    return QString::fromUtf8(readFile(dir.filePath(QStringLiteral("client.crt"))));
}

namespace vendorpaths {

QString base()
{
    return QStringLiteral("/vumo-webservice");
}

QString registerDevice(const QString &service, const QString &gln)
{
    // One arg() call fills both places at once, so a service name that contains "%2" is not itself
    // replaced.
    return base() + QStringLiteral("/api/device/%1/gln/%2/register/").arg(service, gln);
}

QString registrationCodes(const QString &gln)
{
    return base() + QStringLiteral("/api/client/gln/%1/registration/").arg(gln);
}

QString configuration(const QString &gln, const QString &deviceKey)
{
    return base() + QStringLiteral("/api/client/gln/%1/device/%2/").arg(gln, deviceKey);
}

QString sign(const QString &service, const QString &gln, const QString &deviceKey)
{
    return base() + QStringLiteral("/api/certificate/%1/gln/%2/device/%3/sign/").arg(service, gln, deviceKey);
}

QString certificate(const QString &gln, const QString &deviceKey)
{
    return base() + QStringLiteral("/api/CertificateSignatureRequest/gln/%1/device/%2/certificate/").arg(gln, deviceKey);
}

} // namespace vendorpaths

// The returned handler outlives this call, so it captures the authority and the GLN by value.
FakePeer::Handler signingHandler(std::shared_ptr<const SigningAuthority> authority, const QString &gln)
{
    return [authority, gln](const Request &request) {
        // Each Qt step yields an empty value on bad input, so a body that is not JSON, is not an
        // object or lacks the member as a string ends as an empty pem.
        const QByteArray pem = QJsonDocument::fromJson(request.body)
                                   .object()
                                   .value(QStringLiteral("certificateSignatureRequest"))
                                   .toString()
                                   .toUtf8();
        // This reason stands when the body held no request; sign() overwrites it when the signing
        // itself fails.
        QString why = QStringLiteral("no certificate signature request");
        const QString issued = pem.isEmpty() ? QString() : authority->sign(pem, gln, &why);
        if (issued.isEmpty())
            return Answer::json(QJsonDocument(QJsonObject{{QStringLiteral("error"), why}}).toJson(), 400);
        // The issued certificate is parsed again to report the validity dates the tool really set.
        const QSslCertificate certificate(issued.toUtf8(), QSsl::Pem);
        const QJsonObject answer{
            {QStringLiteral("rootCertificationAuthorityCertificate"), authority->rootCertificate()},
            {QStringLiteral("certificationAuthorityCertificate"), authority->issuerCertificate()},
            {QStringLiteral("clientCertificate"), issued},
            {QStringLiteral("certificateValidFrom"), utc(certificate.effectiveDate())},
            {QStringLiteral("certificateValidUntil"), utc(certificate.expiryDate())},
        };
        return Answer::json(QJsonDocument(answer).toJson());
    };
}

void addVendorRoutes(FakePeer &peer, const QString &service, const QString &gln, const QString &deviceKey,
                     std::shared_ptr<const SigningAuthority> authority)
{
    // The two fixture files are read here, once, so later changes to them do not show. The sign
    // route in contrast computes its answer for each request.
    peer.setAnswer(QStringLiteral("PUT"), vendorpaths::registerDevice(service, gln),
                   Answer::json(fixture(QStringLiteral("device.json")), 201));
    peer.setAnswer(QStringLiteral("GET"), vendorpaths::configuration(gln, deviceKey),
                   Answer::json(fixture(QStringLiteral("configuration.json"))));
    peer.setHandler(QStringLiteral("POST"), vendorpaths::sign(service, gln, deviceKey),
                    signingHandler(std::move(authority), gln));
}

} // namespace fakepeers
