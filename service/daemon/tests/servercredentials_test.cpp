#include "servercredentials.h"

#include <testsupport/logcapture.h>
#include <testsupport/tempenvironment.h>

#include <QCoreApplication>
#include <QFile>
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

    const struct
    {
        const char *names;
        bool verifies;
    } cases[] = {
        {"DNS:local.vumo.orlaxe.ch,DNS:localhost,IP:127.0.0.1,IP:::1", true},
        {"DNS:www.example.com", false},
        {"IP:10.0.0.1", false},
        {"IP:::2", false},
        // One name outside spoils a leaf whose other names are inside.
        {"DNS:local.vumo.orlaxe.ch,DNS:localhost.example.com", false},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.names);
        env->writeFile("leaf.ext", QByteArray("subjectAltName=") + c.names + "\nbasicConstraints=critical,CA:FALSE\n");
        const auto signed_ = run({"x509", "-req", "-in", "leaf.csr", "-CA", "ca.pem", "-CAkey", "ca.key", "-set_serial", "2",
                                  "-days", "1", "-extfile", "leaf.ext", "-out", "leaf.pem"});
        ASSERT_EQ(signed_.first, 0) << signed_.second.toStdString();
        const auto verdict = run({"verify", "-CAfile", "ca.pem", "leaf.pem"});
        if (c.verifies) {
            EXPECT_EQ(verdict, std::make_pair(0, QString("leaf.pem: OK")));
        } else {
            EXPECT_NE(verdict.first, 0);
            EXPECT_TRUE(verdict.second.contains("permitted subtree violation")) << verdict.second.toStdString();
        }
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
