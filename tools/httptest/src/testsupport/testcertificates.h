#pragma once

#include <QString>

namespace testsupport {

// PEM files of a three-level chain made by the openssl tool: a root
// authority, an intermediate one and a server certificate for "localhost"
// and 127.0.0.1 with its RSA key. Valid for two days.
struct TestChainFiles
{
    bool ok = false;
    QString error;
    QString rootCertificate;
    QString intermediateCertificate;
    QString serverCertificate;
    QString serverKey;
};

TestChainFiles makeTestChain(const QString &directory);

} // namespace testsupport
