// Any bytes as a PKCS#12 file a user imports: opened with no password and
// with a password, as the keychain opens it before anything is stored, and
// what it yields read back as the application reads it (certificates as
// DER, the key as PEM). Never a crash, a hang or a leak; a file that opens
// yields a certificate and a key.
#include "fuzzreach.h"

#include <keychain/keychain.h>
#include "../src/keychain/pkcs12reader_p.h"

#include <QCoreApplication>
#include <QSslCertificate>
#include <QSslKey>

#include <cstdint>
#include <cstdio>
#include <cstdlib>

namespace {

void quiet(QtMsgType, const QMessageLogContext &, const QString &) {}

void check(bool condition, const char *what)
{
    if (condition)
        return;
    std::fprintf(stderr, "broken: %s\n", what);
    std::abort();
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int *, char ***)
{
    qInstallMessageHandler(quiet);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    const QByteArray bytes(reinterpret_cast<const char *>(data), int(size));
    fuzzreach::reached();
    for (const QByteArray &password : {QByteArray(), QByteArray("secret")}) {
        keychain::Identity identity;
        const keychain::Result result = keychain::detail::readPkcs12(bytes, password, &identity);
        if (!result.ok())
            continue;
        check(!identity.certificate.isEmpty() && !identity.privateKey.isEmpty(), "an identity has certificate and key");
        QSslCertificate(identity.certificate, QSsl::Der).subjectInfo(QSslCertificate::CommonName);
        QSslKey(identity.privateKey, QSsl::Rsa, QSsl::Pem, QSsl::PrivateKey);
        for (const QByteArray &authority : qAsConst(identity.caCertificates))
            QSslCertificate(authority, QSsl::Der).issuerDisplayName();
    }
    return 0;
}
