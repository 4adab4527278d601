#include "servercredentials.h"

#include <testsupport/logcapture.h>
#include <testsupport/tempenvironment.h>

#include <QCoreApplication>
#include <QFile>
#include <QProcess>
#include <QSslCertificateExtension>

#include <gtest/gtest.h>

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
