#include "testcertificates.h"

#include <QDir>
#include <QFile>
#include <QProcess>

namespace testsupport {
namespace {

bool openssl(const QString &directory, const QStringList &arguments, QString *error)
{
    QProcess process;
    process.setWorkingDirectory(directory);
    process.setProcessChannelMode(QProcess::MergedChannels);
    process.start(QStringLiteral("openssl"), arguments);
    if (!process.waitForFinished(60000) || process.exitStatus() != QProcess::NormalExit || process.exitCode() != 0) {
        *error = QStringLiteral("openssl %1: %2").arg(arguments.join(QLatin1Char(' ')), QString::fromLocal8Bit(process.readAll()));
        return false;
    }
    return true;
}

bool writeText(const QString &path, const QByteArray &text)
{
    QFile file(path);
    return file.open(QIODevice::WriteOnly) && file.write(text) == text.size();
}

} // namespace

TestChainFiles makeTestChain(const QString &directory)
{
    TestChainFiles files;
    const QDir dir(directory);
    if (!dir.mkpath(QStringLiteral("."))
        || !writeText(dir.filePath(QStringLiteral("ca.ext")),
                      "basicConstraints=critical,CA:TRUE,pathlen:0\nkeyUsage=critical,keyCertSign,cRLSign\n")
        || !writeText(dir.filePath(QStringLiteral("server.ext")),
                      "basicConstraints=CA:FALSE\nkeyUsage=critical,digitalSignature,keyEncipherment\n"
                      "extendedKeyUsage=serverAuth\nsubjectAltName=DNS:localhost,IP:127.0.0.1\n")) {
        files.error = QStringLiteral("cannot write into ") + directory;
        return files;
    }

    const QList<QStringList> steps = {
        {"req", "-x509", "-newkey", "rsa:2048", "-nodes", "-keyout", "root.key", "-out", "root.pem", "-days", "2",
         "-subj", "/CN=Vumo Test Root", "-addext", "basicConstraints=critical,CA:TRUE",
         "-addext", "keyUsage=critical,keyCertSign,cRLSign"},
        {"req", "-newkey", "rsa:2048", "-nodes", "-keyout", "intermediate.key", "-out", "intermediate.csr",
         "-subj", "/CN=Vumo Test Intermediate"},
        {"x509", "-req", "-in", "intermediate.csr", "-CA", "root.pem", "-CAkey", "root.key", "-CAcreateserial",
         "-out", "intermediate.pem", "-days", "2", "-extfile", "ca.ext"},
        {"req", "-newkey", "rsa:2048", "-nodes", "-keyout", "server.key", "-out", "server.csr", "-subj", "/CN=localhost"},
        {"x509", "-req", "-in", "server.csr", "-CA", "intermediate.pem", "-CAkey", "intermediate.key",
         "-CAcreateserial", "-out", "server.pem", "-days", "2", "-extfile", "server.ext"},
    };
    for (const QStringList &step : steps) {
        if (!openssl(directory, step, &files.error))
            return files;
    }
    files.rootCertificate = dir.filePath(QStringLiteral("root.pem"));
    files.intermediateCertificate = dir.filePath(QStringLiteral("intermediate.pem"));
    files.serverCertificate = dir.filePath(QStringLiteral("server.pem"));
    files.serverKey = dir.filePath(QStringLiteral("server.key"));
    files.ok = true;
    return files;
}

} // namespace testsupport
