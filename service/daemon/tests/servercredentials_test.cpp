#include "servercredentials.h"

#include <testsupport/logcapture.h>
#include <testsupport/tempenvironment.h>

#include <QCoreApplication>
#include <QFile>
#include <QCryptographicHash>
#include <QProcess>
#include <QSslCertificateExtension>

#include <gtest/gtest.h>

#include <utility>

#include <sys/stat.h>

namespace {

class ServerCredentialsTest : public testsupport::TempDirTest
{
protected:
    void SetUp() override
    {
        TempDirTest::SetUp();
        files = {env->path("conf/vumo-service.key"), env->path("conf/vumo-service.crt"), env->path("conf/vumo-service-ca.crt")};
    }
    // The real openssl tool judges the chain, as a TLS client would.
    QString opensslVerify(const QStringList &extra)
    {
        QProcess p;
        p.start("openssl", QStringList{"verify", "-CAfile", files.authority} + extra + QStringList{env->path("leaf.pem")});
        p.waitForFinished(30000);
        return QString::fromLocal8Bit(p.readAllStandardOutput() + p.readAllStandardError()).trimmed();
    }
    ServerCredentials::Files files;
};

unsigned modeOf(const QString &path)
{
    struct stat st {};
    return stat(path.toLocal8Bit().constData(), &st) == 0 ? st.st_mode & 07777 : 0xffff;
}

QByteArray contents(const QString &path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

} // namespace

TEST_F(ServerCredentialsTest, CreatesAChainThatOpensslVerifiesForTheAlias)
{
    ServerCredentials credentials(files);
    ASSERT_FALSE(credentials.getKey().isNull());
    ASSERT_FALSE(credentials.getCert().isNull());
    ASSERT_FALSE(credentials.getCaCert().isNull());
    EXPECT_EQ(credentials.getCert().subjectInfo(QSslCertificate::CommonName), QStringList{"local.vumo.orlaxe.ch"});
    const auto names = credentials.getCert().subjectAlternativeNames();
    EXPECT_TRUE(names.values(QSsl::DnsEntry).contains("local.vumo.orlaxe.ch"));
    EXPECT_TRUE(names.values(QSsl::DnsEntry).contains("localhost"));
    EXPECT_TRUE(names.values(QSsl::IpAddressEntry).contains("127.0.0.1"));
    EXPECT_EQ(credentials.getCert().issuerInfo(QSslCertificate::CommonName),
              credentials.getCaCert().subjectInfo(QSslCertificate::CommonName));

    // The key is its owner's alone; the certificates are public.
    EXPECT_EQ(modeOf(files.key), 0600u);
    EXPECT_EQ(modeOf(files.authority), 0644u);

    env->writeFile("leaf.pem", credentials.getCert().toPem());
    EXPECT_EQ(opensslVerify({"-verify_hostname", "local.vumo.orlaxe.ch"}), env->path("leaf.pem") + ": OK");
    EXPECT_EQ(opensslVerify({"-verify_ip", "127.0.0.1"}), env->path("leaf.pem") + ": OK");
    EXPECT_NE(opensslVerify({"-verify_hostname", "evil.example"}), env->path("leaf.pem") + ": OK");
}

// Runs the openssl tool in the test's folder; its exit code and what it said.
static std::pair<int, QString> openssl(const QString &dir, const QStringList &args)
{
    QProcess p;
    p.setWorkingDirectory(dir);
    p.start("openssl", args);
    p.waitForFinished(30000);
    return {p.exitStatus() == QProcess::NormalExit ? p.exitCode() : -1,
            QString::fromLocal8Bit(p.readAllStandardOutput() + p.readAllStandardError()).trimmed()};
}

TEST_F(ServerCredentialsTest, AuthorityVouchesOnlyForTheLocalNames)
{
    ServerCredentials credentials(files);
    ASSERT_FALSE(credentials.getCaCert().isNull());
    const QString dir = env->path();
    auto run = [&](const QStringList &args) { return openssl(dir, args); };

    EXPECT_EQ(run({"x509", "-in", files.authority, "-noout", "-ext", "nameConstraints"}).second,
              "X509v3 Name Constraints: critical\n"
              "    Permitted:\n"
              "      DNS:local.vumo.orlaxe.ch\n"
              "      DNS:localhost\n"
              "      IP:127.0.0.1/255.255.255.255\n"
              "      IP:0:0:0:0:0:0:0:1/FFFF:FFFF:FFFF:FFFF:FFFF:FFFF:FFFF:FFFF");

    // The service keeps no key of its authority. The same certificate,
    // extensions and all, signed again with a key the test holds stands in
    // for it, to sign leaves for other names.
    ASSERT_EQ(run({"genrsa", "-out", "ca.key", "2048"}).first, 0);
    auto resigned = run({"x509", "-in", files.authority, "-signkey", "ca.key", "-out", "ca.pem"});
    ASSERT_EQ(resigned.first, 0) << resigned.second.toStdString();
    ASSERT_EQ(run({"x509", "-in", "ca.pem", "-noout", "-ext", "nameConstraints"}).second,
              run({"x509", "-in", files.authority, "-noout", "-ext", "nameConstraints"}).second);
    ASSERT_EQ(run({"req", "-newkey", "rsa:2048", "-nodes", "-keyout", "leaf.key", "-subj", "/CN=leaf", "-out", "leaf.csr"}).first, 0);

    // Each leaf is judged for a purpose, as a TLS client, a TLS server or an
    // e-mail reader judges it; the refusal names why.
    const char *outside = "permitted subtree violation";
    // The authority itself (depth 1) is unfit for the purpose.
    const char *notForThat = "error 26 at 1 depth lookup: unsuitable certificate purpose";
    const struct
    {
        const char *names;
        const char *usage;   // the leaf's extended key usage
        const char *purpose; // as openssl verify names it
        const char *refusal; // nullptr: verifies
    } cases[] = {
        {"DNS:local.vumo.orlaxe.ch,DNS:localhost,IP:127.0.0.1,IP:::1", "serverAuth", "sslserver", nullptr},
        {"DNS:www.example.com", "serverAuth", "sslserver", outside},
        {"IP:10.0.0.1", "serverAuth", "sslserver", outside},
        {"IP:::2", "serverAuth", "sslserver", outside},
        // One name outside spoils a leaf whose other names are inside.
        {"DNS:local.vumo.orlaxe.ch,DNS:localhost.example.com", "serverAuth", "sslserver", outside},
        // Names of kinds the constraints do not cover are of no use either:
        // the authority vouches for web servers only.
        {"email:ceo@bank.example", "emailProtection", "smimesign", notForThat},
        {"email:ceo@bank.example", "emailProtection", "smimeencrypt", notForThat},
        {"DNS:localhost", "clientAuth", "sslclient", notForThat},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(std::string(c.names) + " " + c.purpose);
        env->writeFile("leaf.ext", QByteArray("subjectAltName=") + c.names + "\nbasicConstraints=critical,CA:FALSE\n"
                                       + "extendedKeyUsage=" + c.usage + "\n");
        const auto signed_ = run({"x509", "-req", "-in", "leaf.csr", "-CA", "ca.pem", "-CAkey", "ca.key", "-set_serial", "2",
                                  "-days", "1", "-extfile", "leaf.ext", "-out", "leaf.pem"});
        ASSERT_EQ(signed_.first, 0) << signed_.second.toStdString();
        const auto verdict = run({"verify", "-CAfile", "ca.pem", "-purpose", c.purpose, "leaf.pem"});
        if (!c.refusal) {
            EXPECT_EQ(verdict, std::make_pair(0, QString("leaf.pem: OK")));
        } else {
            EXPECT_NE(verdict.first, 0);
            EXPECT_TRUE(verdict.second.contains(c.refusal)) << verdict.second.toStdString();
        }
    }
}

// The authority's limit to web servers, byte for byte as
// `openssl req -addext "extendedKeyUsage=serverAuth"` writes it: once, not
// critical, serverAuth alone.
TEST_F(ServerCredentialsTest, AuthorityIsForWebServersOnly)
{
    ServerCredentials credentials(files);
    const QByteArray der = credentials.getCaCert().toDer();
    ASSERT_FALSE(der.isEmpty());
    const QByteArray oid = QByteArray::fromHex("0603551d25"); // 2.5.29.37
    const QByteArray extension = QByteArray::fromHex("30130603551d25040c300a06082b06010505070301");
    EXPECT_EQ(der.count(oid), 1);
    EXPECT_TRUE(der.contains(extension)) << der.toHex().toStdString();
}

// An identity stored before, by its authority's extended key usage: kept
// when it is serverAuth alone, else renewed (a new authority, a new key and a
// leaf signed by the new authority).
TEST_F(ServerCredentialsTest, AnAuthorityNotLimitedToWebServersIsRenewed)
{
    const QString dir = env->path();
    auto run = [&](const QStringList &args) { return openssl(dir, args); };
    const struct
    {
        const char *usage; // of the stored authority; empty: none
        bool kept;
    } cases[] = {
        {"", false},
        {"serverAuth,clientAuth", false},
        {"serverAuth", true},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.usage);
        // The stored identity, made as the service made it, with the
        // authority's usage of the case.
        QStringList authority{"req", "-x509", "-newkey", "rsa:2048", "-nodes", "-keyout", "old-ca.key", "-days", "30",
                              "-subj", "/O=Orlaxe/CN=Vumo local service authority",
                              "-addext", "basicConstraints=critical,CA:TRUE,pathlen:0",
                              "-addext", "keyUsage=critical,keyCertSign,cRLSign",
                              "-addext", "nameConstraints=critical,permitted;DNS:local.vumo.orlaxe.ch,permitted;DNS:localhost,"
                                         "permitted;IP:127.0.0.1/255.255.255.255",
                              "-out", "old-ca.pem"};
        if (*c.usage)
            authority << "-addext" << QString("extendedKeyUsage=") + c.usage;
        ASSERT_EQ(run(authority).first, 0);
        ASSERT_EQ(run({"genrsa", "-traditional", "-out", "old.key", "2048"}).first, 0);
        ASSERT_EQ(run({"req", "-new", "-key", "old.key", "-subj", "/O=Orlaxe/CN=local.vumo.orlaxe.ch", "-out", "old.csr"}).first, 0);
        env->writeFile("old.ext", "subjectAltName=DNS:local.vumo.orlaxe.ch,DNS:localhost,IP:127.0.0.1\n"
                                  "basicConstraints=critical,CA:FALSE\nextendedKeyUsage=serverAuth\n");
        ASSERT_EQ(run({"x509", "-req", "-in", "old.csr", "-CA", "old-ca.pem", "-CAkey", "old-ca.key", "-set_serial", "7",
                       "-days", "20", "-extfile", "old.ext", "-out", "old.pem"})
                      .first,
                  0);
        const QByteArray oldAuthority = contents(env->path("old-ca.pem"));
        const QByteArray oldLeaf = contents(env->path("old.pem"));
        env->writeFile("conf/vumo-service.key", contents(env->path("old.key")));
        env->writeFile("conf/vumo-service.crt", oldLeaf + oldAuthority);
        env->writeFile("conf/vumo-service-ca.crt", oldAuthority);
        const QByteArray oldFingerprint = QSslCertificate(oldAuthority).digest(QCryptographicHash::Sha256);

        const ServerCredentials credentials(files);
        ASSERT_FALSE(credentials.getKey().isNull());
        const QSslCertificate stored(contents(env->path("conf/vumo-service-ca.crt")));
        EXPECT_EQ(stored, credentials.getCaCert());
        if (c.kept) {
            EXPECT_EQ(stored.digest(QCryptographicHash::Sha256), oldFingerprint);
            EXPECT_EQ(credentials.getCert(), QSslCertificate(oldLeaf));
            EXPECT_EQ(contents(env->path("conf/vumo-service.key")), contents(env->path("old.key")));
            continue;
        }
        EXPECT_NE(stored.digest(QCryptographicHash::Sha256), oldFingerprint);
        EXPECT_NE(contents(env->path("conf/vumo-service.key")), contents(env->path("old.key")));
        EXPECT_TRUE(stored.toDer().contains(QByteArray::fromHex("30130603551d25040c300a06082b06010505070301")));
        // The new leaf verifies against the new authority, not the old one.
        env->writeFile("leaf.pem", credentials.getCert().toPem());
        EXPECT_EQ(opensslVerify({"-purpose", "sslserver", "-verify_hostname", "local.vumo.orlaxe.ch"}),
                  env->path("leaf.pem") + ": OK");
        EXPECT_NE(run({"verify", "-CAfile", "old-ca.pem", "leaf.pem"}).first, 0);
        EXPECT_EQ(modeOf(files.key), 0600u);
        EXPECT_EQ(modeOf(files.authority), 0644u);
    }
}

TEST_F(ServerCredentialsTest, StoredIdentityIsReusedAndABrokenOneReplaced)
{
    const ServerCredentials first(files);
    // A key left readable by others is reused, but made its owner's alone.
    ASSERT_EQ(chmod(files.key.toLocal8Bit().constData(), 0644), 0);
    testsupport::LogCapture log;
    const ServerCredentials second(files);
    EXPECT_EQ(second.getCert(), first.getCert());
    EXPECT_EQ(second.getKey().toPem(), first.getKey().toPem());
    EXPECT_EQ(modeOf(files.key), 0600u);
    EXPECT_TRUE(log.contains(QtWarningMsg, "Server key was readable by others")) << log.dump().toStdString();

    // A key that does not belong to the certificate makes a new identity.
    const ServerCredentials other({env->path("other/k"), env->path("other/c"), env->path("other/a")});
    QFile::remove(files.key);
    QFile::copy(env->path("other/k"), files.key);
    const ServerCredentials third(files);
    EXPECT_FALSE(third.getKey().isNull());
    EXPECT_NE(third.getCert(), first.getCert());

    // Garbage in the certificate file likewise.
    env->writeFile("conf/vumo-service.crt", "not a certificate");
    const ServerCredentials fourth(files);
    EXPECT_FALSE(fourth.getCert().isNull());
}

TEST_F(ServerCredentialsTest, UnwritableLocationGivesANullKey)
{
    env->writeFile("blocker", "a file where a directory should be");
    const ServerCredentials credentials({env->path("blocker/k"), env->path("blocker/c"), env->path("blocker/a")});
    EXPECT_TRUE(credentials.getKey().isNull());
}

TEST_F(ServerCredentialsTest, PathsComeFromSettingsWithConfigurationDirectoryDefaults)
{
    QCoreApplication::setOrganizationName("Orlaxe");
    QCoreApplication::setApplicationName("Vumo-Service");
    env->setEnv("OX_SYSTEM_ROOT", env->path("root").toLocal8Bit());
    const QString conf = env->path("root") + "/Library/Application Support/Orlaxe/Vumo-Service/configuration";
    ServerCredentials::Files defaults = ServerCredentials::configuredFiles();
    EXPECT_EQ(defaults.key, conf + "/vumo-service.key");
    EXPECT_EQ(defaults.certificate, conf + "/vumo-service.crt");
    EXPECT_EQ(defaults.authority, conf + "/vumo-service-ca.crt");

    env->setEnv("OX_SETTINGS_INI_FILE", env->writeFile("s.ini", "[ch.orlaxe.vumo-service]\ntls.key=/x/k.pem\n").toLocal8Bit());
    EXPECT_EQ(ServerCredentials::configuredFiles().key, "/x/k.pem");
}
