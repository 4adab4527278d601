#include "identityfactory.h"

#include <QFile>
#include <QProcess>
#include <QRandomGenerator>

#include <gtest/gtest.h>

#include <openssl/pem.h>
#include <openssl/pkcs12.h>

#include <memory>

namespace keychaintest {

namespace {

const char PasswordVariable[] = "VUMO_TEST_PKCS12_PASSWORD";

QByteArray runIn(const QString &directory, const QString &program, const QStringList &arguments,
                 const QByteArray &input, const QMap<QString, QString> &environment, bool mergeChannels)
{
    QProcess process;
    if (mergeChannels)
        process.setProcessChannelMode(QProcess::MergedChannels);
    if (!directory.isEmpty())
        process.setWorkingDirectory(directory);
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    for (auto it = environment.begin(); it != environment.end(); ++it)
        env.insert(it.key(), it.value());
    process.setProcessEnvironment(env);
    process.start(program, arguments);
    if (!process.waitForStarted(30000)) {
        ADD_FAILURE() << program.toStdString() << " does not start";
        return QByteArray();
    }
    process.write(input);
    process.closeWriteChannel();
    if (!process.waitForFinished(60000) || process.exitStatus() != QProcess::NormalExit || process.exitCode() != 0) {
        ADD_FAILURE() << program.toStdString() << ' ' << arguments.join(QLatin1Char(' ')).toStdString() << ": "
                      << process.readAllStandardError().toStdString();
        return QByteArray();
    }
    return process.readAllStandardOutput();
}

void writeFile(const QString &path, const QByteArray &content)
{
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly) || file.write(content) != content.size())
        ADD_FAILURE() << "cannot write " << path.toStdString();
}

struct BioFree
{
    void operator()(BIO *bio) const { BIO_free(bio); }
};

} // namespace

QByteArray run(const QString &program, const QStringList &arguments, const QByteArray &input,
               const QMap<QString, QString> &environment)
{
    return runIn(QString(), program, arguments, input, environment, false);
}

QList<QMap<QString, QString>> secretToolSearch(const QStringList &attributes)
{
    // secret-tool writes the attributes to standard error and the rest of an
    // item to standard output; unbuffered, merged they keep their order.
    // Each item begins with its path.
    QList<QMap<QString, QString>> items;
    const QByteArray output = runIn(QString(), QStringLiteral("stdbuf"),
                                    QStringList{"-o0", "-e0", "secret-tool", "search", "--all"} + attributes,
                                    QByteArray(), {}, true);
    for (const QByteArray &line : output.split('\n')) {
        if (line.startsWith("[/"))
            items.append(QMap<QString, QString>());
        const int separator = line.indexOf(" = ");
        if (line.startsWith("attribute.") && separator > 0 && !items.isEmpty())
            items.last().insert(QString::fromUtf8(line.mid(10, separator - 10)), QString::fromUtf8(line.mid(separator + 3)));
    }
    return items;
}

QByteArray rsaModulus(const QByteArray &keyPem)
{
    return run(QStringLiteral("openssl"), {"rsa", "-noout", "-modulus"}, keyPem).trimmed();
}

QByteArray IdentityFactory::openssl(const QStringList &arguments, const QByteArray &password) const
{
    return runIn(m_dir.path(), QStringLiteral("openssl"), arguments, QByteArray(),
                 {{QLatin1String(PasswordVariable), QString::fromLatin1(password)}}, false);
}

void IdentityFactory::makeAuthority(const QString &name, const QString &commonName)
{
    openssl({"req", "-x509", "-newkey", "rsa:2048", "-nodes", "-keyout", name + ".key", "-out", name + ".crt",
             "-days", "30", "-subj", "/CN=" + commonName, "-addext", "basicConstraints=critical,CA:TRUE",
             "-addext", "keyUsage=critical,keyCertSign,cRLSign"});
}

void IdentityFactory::makeCertificate(const QString &name, const QString &authority, const QString &subject,
                                      const QStringList &extensions)
{
    writeFile(path(name + ".ext"),
              ("[v3]\nsubjectKeyIdentifier=hash\n" + extensions.join(QLatin1Char('\n')) + "\n").toUtf8());
    // The tool knows the GLN attribute only by a name from its configuration.
    writeFile(path("req.cnf"), "oid_section = oids\n[oids]\ngln = 2.51.1.3\n[req]\ndistinguished_name = dn\n[dn]\n");
    openssl({"req", "-config", "req.cnf", "-newkey", "rsa:2048", "-nodes", "-keyout", name + ".key", "-out",
             name + ".csr", "-subj", QString(subject).replace("/2.51.1.3=", "/gln=")});
    openssl({"x509", "-req", "-in", name + ".csr", "-CA", authority + ".crt", "-CAkey", authority + ".key",
             "-set_serial", QString::number(QRandomGenerator::global()->bounded(1, 1 << 30)), "-days", "30",
             "-extfile", name + ".ext", "-extensions", "v3", "-out", name + ".crt"});
}

QString IdentityFactory::makePkcs12(const QString &name, const QStringList &authorities, const QByteArray &password)
{
    QByteArray chain;
    for (const QString &authority : authorities)
        chain += read(authority + ".crt");
    writeFile(path(name + ".chain.pem"), chain);
    QStringList arguments{"pkcs12", "-export", "-in", name + ".crt", "-inkey", name + ".key", "-name", name,
                          "-out", name + ".p12", "-passout", QStringLiteral("env:") + PasswordVariable};
    if (!authorities.isEmpty())
        arguments << "-certfile" << name + ".chain.pem";
    openssl(arguments, password);
    return path(name + ".p12");
}

QString IdentityFactory::makeCertificatesOnlyPkcs12(const QString &name, const QByteArray &password)
{
    openssl({"pkcs12", "-export", "-nokeys", "-in", name + ".crt", "-out", name + "-nokey.p12", "-passout",
             QStringLiteral("env:") + PasswordVariable},
            password);
    return path(name + "-nokey.p12");
}

QString IdentityFactory::makeTwoIdentityPkcs12(const QString &name, const QString &first, const QString &second,
                                               const QByteArray &password)
{
    // The openssl tool puts one key into a file; libcrypto takes any number.
    STACK_OF(PKCS12_SAFEBAG) *bags = nullptr;
    for (const QString &stem : {first, second}) {
        const QByteArray keyPem = read(stem + ".key");
        const QByteArray certificatePem = read(stem + ".crt");
        const std::unique_ptr<BIO, BioFree> keyBio(BIO_new_mem_buf(keyPem.constData(), keyPem.size()));
        const std::unique_ptr<BIO, BioFree> certificateBio(BIO_new_mem_buf(certificatePem.constData(), certificatePem.size()));
        EVP_PKEY *key = PEM_read_bio_PrivateKey(keyBio.get(), nullptr, nullptr, nullptr);
        X509 *certificate = PEM_read_bio_X509(certificateBio.get(), nullptr, nullptr, nullptr);
        EXPECT_TRUE(key && certificate);
        if (key && certificate) {
            PKCS12_add_cert(&bags, certificate);
            PKCS12_add_key(&bags, key, 0, PKCS12_DEFAULT_ITER, -1, nullptr);
        }
        EVP_PKEY_free(key);
        X509_free(certificate);
    }
    STACK_OF(PKCS7) *safes = nullptr;
    PKCS12_add_safe(&safes, bags, -1, 0, nullptr);
    PKCS12 *p12 = PKCS12_add_safes(safes, 0);
    PKCS12_set_mac(p12, password.constData(), password.size(), nullptr, 0, PKCS12_DEFAULT_ITER, nullptr);
    unsigned char *der = nullptr;
    const int length = i2d_PKCS12(p12, &der);
    EXPECT_GT(length, 0);
    writeFile(path(name + ".p12"), QByteArray(reinterpret_cast<const char *>(der), length));
    OPENSSL_free(der);
    PKCS12_free(p12);
    sk_PKCS7_pop_free(safes, PKCS7_free);
    sk_PKCS12_SAFEBAG_pop_free(bags, PKCS12_SAFEBAG_free);
    return path(name + ".p12");
}

QByteArray IdentityFactory::read(const QString &file) const
{
    QFile f(path(file));
    if (!f.open(QIODevice::ReadOnly))
        ADD_FAILURE() << "cannot read " << file.toStdString();
    return f.readAll();
}

QByteArray IdentityFactory::certificateDer(const QString &name) const
{
    return openssl({"x509", "-in", name + ".crt", "-outform", "DER"});
}

QByteArray IdentityFactory::subjectKeyIdentifier(const QString &name) const
{
    const QByteArray output = openssl({"x509", "-in", name + ".crt", "-noout", "-ext", "subjectKeyIdentifier"});
    return output.trimmed().split('\n').last().trimmed().replace(":", "").toLower();
}

} // namespace keychaintest
