// The local service's address and trust from the user settings.
#include <VumoUILib/webservice/localservice.h>

#include <testsupport/logcapture.h>
#include <testsupport/tempenvironment.h>
#include <testsupport/testcertificates.h>

#include <QCoreApplication>
#include <QFile>
#include <QSettings>
#include <QSslSocket>

using testsupport::TempDirTest;

namespace {

class LocalServiceTest : public TempDirTest
{
protected:
    void SetUp() override
    {
        TempDirTest::SetUp();
        QCoreApplication::setOrganizationName(QStringLiteral("Orlaxe"));
        QCoreApplication::setApplicationName(QStringLiteral("Vumo"));
    }
};

} // namespace

TEST_F(LocalServiceTest, AddressFromTheUserSettings)
{
    EXPECT_EQ(webservice::localServiceHost(), webservice::defaultLocalServiceHost());
    EXPECT_EQ(webservice::localServicePort(), webservice::defaultLocalServicePort());

    QSettings settings;
    settings.setValue(webservice::localServiceHostKey(), "localhost");
    settings.setValue(webservice::localServicePortKey(), 18743);
    EXPECT_EQ(webservice::localServiceHost(), "localhost");
    EXPECT_EQ(webservice::localServicePort(), 18743);

    for (const char *invalid : {"0", "70000", "port"}) {
        settings.setValue(webservice::localServicePortKey(), invalid);
        EXPECT_EQ(webservice::localServicePort(), webservice::defaultLocalServicePort()) << invalid;
    }
}

TEST_F(LocalServiceTest, TrustsTheSystemAndTheServiceAuthority)
{
    env->setEnv("OX_SYSTEM_ROOT", env->path("root").toLocal8Bit());
    const QString expected =
        env->path("root/Library/Application Support/Orlaxe/Vumo-Service/configuration/vumo-service-ca.crt");
    EXPECT_EQ(webservice::localServiceAuthorityFile(), expected);

    const QList<QSslCertificate> system = QSslConfiguration::systemCaCertificates();

    // Without the file only the system's authorities are trusted, and the
    // log says why.
    {
        testsupport::LogCapture log;
        const QSslConfiguration configuration = webservice::localServiceSslConfiguration();
        EXPECT_EQ(configuration.caCertificates(), system);
        EXPECT_EQ(configuration.peerVerifyMode(), QSslSocket::VerifyPeer);
        EXPECT_TRUE(log.contains(QtWarningMsg, expected)) << log.dump().toStdString();
    }

    const testsupport::TestChainFiles chain = testsupport::makeTestChain(env->path("chain"));
    ASSERT_TRUE(chain.ok) << chain.error.toStdString();
    QFile root(chain.rootCertificate);
    ASSERT_TRUE(root.open(QIODevice::ReadOnly));
    const QList<QSslCertificate> own = QSslCertificate::fromData(root.readAll());
    ASSERT_EQ(own.size(), 1);
    QDir().mkpath(QFileInfo(expected).absolutePath());
    ASSERT_TRUE(QFile::copy(chain.rootCertificate, expected));
    EXPECT_EQ(webservice::localServiceSslConfiguration().caCertificates(), system + own);

    // The user setting names another file.
    QSettings().setValue(webservice::localServiceAuthorityKey(), chain.intermediateCertificate);
    QFile intermediate(chain.intermediateCertificate);
    ASSERT_TRUE(intermediate.open(QIODevice::ReadOnly));
    EXPECT_EQ(webservice::localServiceSslConfiguration().caCertificates(),
              system + QSslCertificate::fromData(intermediate.readAll()));
}
