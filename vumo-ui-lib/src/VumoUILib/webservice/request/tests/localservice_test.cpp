// The local service's address and trust from the user settings.
#include <VumoUILib/webservice/getreaderstatus.h>
#include <VumoUILib/webservice/localservice.h>

#include <testsupport/logcapture.h>
#include <testsupport/tempenvironment.h>
#include <testsupport/testcertificates.h>

#include <QCoreApplication>
#include <QFile>
#include <QNetworkAccessManager>
#include <QSettings>
#include <QSignalSpy>
#include <QSslSocket>
#include <QTcpServer>
#include <QTcpSocket>

#include <cstdio>

#include <fcntl.h>
#include <sys/stat.h>

using testsupport::TempDirTest;

namespace {

// Gives the tests a temporary environment and the organisation and application names that a
// default-constructed QSettings needs to find its store. The tests and the library then share the
// same user settings.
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
    // Nothing has been stored yet, so both calls must fall back to their defaults.
    EXPECT_EQ(webservice::localServiceHost(), webservice::defaultLocalServiceHost());
    EXPECT_EQ(webservice::localServicePort(), webservice::defaultLocalServicePort());

    QSettings settings;
    settings.setValue(webservice::localServiceHostKey(), "localhost");
    settings.setValue(webservice::localServicePortKey(), 18743);
    EXPECT_EQ(webservice::localServiceHost(), "localhost");
    EXPECT_EQ(webservice::localServicePort(), 18743);

    // Zero, a number above the highest port 65535 and a word that is no number are each treated as
    // if no port were set.
    for (const char *invalid : {"0", "70000", "port"}) {
        settings.setValue(webservice::localServicePortKey(), invalid);
        EXPECT_EQ(webservice::localServicePort(), webservice::defaultLocalServicePort()) << invalid;
    }
}

// The installed service's authority is root's: in its identity folder,
// whatever system root is set; a user setting names another file.
TEST_F(LocalServiceTest, AuthorityFromRootsIdentityFolder)
{
    // Both variables are set so that the result shows which one wins: with the system root alone,
    // the path would lie below root/Library, as the next test expects.
    env->setEnv("OX_SYSTEM_ROOT", env->path("root").toLocal8Bit());
    env->setEnv("VUMO_IDENTITY_DIR", env->path("identity").toLocal8Bit());
    EXPECT_EQ(webservice::localServiceAuthorityFile(), env->path("identity/vumo-service-ca.crt"));
    // VUMO_IDENTITY_DIR is still set here, so this also shows that the user setting goes before
    // the identity folder.
    QSettings().setValue(webservice::localServiceAuthorityKey(), env->path("mine.crt"));
    EXPECT_EQ(webservice::localServiceAuthorityFile(), env->path("mine.crt"));
}

// A service run from a build on a system root of its own (no identity
// folder named) makes its authority in its configuration directory.
TEST_F(LocalServiceTest, TrustsTheSystemAndTheServiceAuthority)
{
    // The identity folder would take precedence over the system root, so it must be unset for the
    // root to decide the path.
    env->unsetEnv("VUMO_IDENTITY_DIR");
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
        // The warning must contain the full path, so that a reader of the log can see which file
        // was looked for.
        EXPECT_TRUE(log.contains(QtWarningMsg, expected)) << log.dump().toStdString();
    }

    const testsupport::TestChainFiles chain = testsupport::makeTestChain(env->path("chain"));
    ASSERT_TRUE(chain.ok) << chain.error.toStdString();
    QFile root(chain.rootCertificate);
    ASSERT_TRUE(root.open(QIODevice::ReadOnly));
    const QList<QSslCertificate> own = QSslCertificate::fromData(root.readAll());
    ASSERT_EQ(own.size(), 1);
    // QFile::copy does not create missing directories, so the folder has to exist first.
    QDir().mkpath(QFileInfo(expected).absolutePath());
    ASSERT_TRUE(QFile::copy(chain.rootCertificate, expected));
    // The file appeared after a lookup that had failed, and it must be picked up without a
    // restart. List comparison respects order: the system's authorities come first, then the
    // service's own.
    EXPECT_EQ(webservice::localServiceSslConfiguration().caCertificates(), system + own);

    // The user setting names another file.
    QSettings().setValue(webservice::localServiceAuthorityKey(), chain.intermediateCertificate);
    QFile intermediate(chain.intermediateCertificate);
    ASSERT_TRUE(intermediate.open(QIODevice::ReadOnly));
    EXPECT_EQ(webservice::localServiceSslConfiguration().caCertificates(),
              system + QSslCertificate::fromData(intermediate.readAll()));
}

// Every request asks for the trust: the file is read again only when it
// changed, by its time, size or inode.
TEST_F(LocalServiceTest, TheAuthorityFileIsReadOnlyWhenItChanges)
{
    const testsupport::TestChainFiles chain = testsupport::makeTestChain(env->path("chain"));
    ASSERT_TRUE(chain.ok) << chain.error.toStdString();
    const QString path = env->path("authority.crt");
    QSettings().setValue(webservice::localServiceAuthorityKey(), path);
    ASSERT_TRUE(QFile::copy(chain.rootCertificate, path));
    const QList<QSslCertificate> system = QSslConfiguration::systemCaCertificates();
    // Reads cannot be seen from the returned configuration, so they are counted by the message
    // logged for each one. The counts below are running totals of the one capture.
    const auto reads = [](const testsupport::LogCapture &log) {
        return log.count("Reading the local service's authority", "ch.orlaxe.vumo.vumoui.localservice");
    };
    const auto authorities = [] { return webservice::localServiceSslConfiguration().caCertificates(); };

    // The capture starts before the first request for the trust, so that the first read is counted
    // too.
    testsupport::LogCapture log;
    const QList<QSslCertificate> first = authorities();
    EXPECT_EQ(first.size(), system.size() + 1);
    // Six calls in all, with an unchanged file, must add up to a single read.
    for (int i = 0; i < 5; ++i)
        EXPECT_EQ(authorities(), first);
    EXPECT_EQ(reads(log), 1) << log.dump().toStdString();

    // Replaced by another file under the same name: a new inode.
    const QString next = env->path("next.crt");
    ASSERT_TRUE(QFile::copy(chain.intermediateCertificate, next));
    // A rename puts the finished file in place in one step, so the path leads to the inode of
    // next.crt rather than to a rewritten old file.
    ASSERT_EQ(::rename(QFile::encodeName(next).constData(), QFile::encodeName(path).constData()), 0);
    const QList<QSslCertificate> second = authorities();
    EXPECT_NE(second, first);
    // The repeated call must be served from memory: the total goes from 1 to 2, not to 3.
    EXPECT_EQ(authorities(), second);
    EXPECT_EQ(reads(log), 2);

    // Gone: read (and told) once.
    ASSERT_TRUE(QFile::remove(path));
    // The missing file counts as one read, which brings the total to 3. The second call must
    // neither try again nor repeat the warning.
    EXPECT_EQ(authorities(), system);
    EXPECT_EQ(authorities(), system);
    EXPECT_EQ(reads(log), 3);
    EXPECT_EQ(log.count("Cannot read the local service's authority"), 1);

    // Back: told once that it is read again.
    ASSERT_TRUE(QFile::copy(chain.rootCertificate, path));
    // The file holds the first root certificate again, so the trust must equal the first list,
    // with nothing left from the replacement.
    EXPECT_EQ(authorities(), first);
    EXPECT_EQ(authorities(), first);
    EXPECT_EQ(log.count("The local service's authority " + path + " is read again."), 1) << log.dump().toStdString();
}

// After a failed handshake the file is read even when it looks unchanged:
// rewritten in place, to the same size and time.
TEST_F(LocalServiceTest, AFailedHandshakeReadsTheAuthorityAgain)
{
    const testsupport::TestChainFiles one = testsupport::makeTestChain(env->path("one"));
    const testsupport::TestChainFiles two = testsupport::makeTestChain(env->path("two"));
    ASSERT_TRUE(one.ok && two.ok);
    // Fills the certificate text with newlines up to 4096 bytes, so that two different
    // certificates give files of equal size. The PEM reader skips the padding. A longer text would
    // not be cut, which is why the sizes are compared below.
    const auto padded = [](const QString &path) {
        QFile file(path);
        return file.open(QIODevice::ReadOnly) ? file.readAll().leftJustified(4096, '\n') : QByteArray();
    };
    const QByteArray first = padded(one.rootCertificate);
    const QByteArray second = padded(two.rootCertificate);
    ASSERT_EQ(first.size(), second.size());
    const QString path = env->writeFile("authority.crt", first);
    QSettings().setValue(webservice::localServiceAuthorityKey(), path);
    const QList<QSslCertificate> system = QSslConfiguration::systemCaCertificates();
    EXPECT_EQ(webservice::localServiceSslConfiguration().caCertificates(), system + QSslCertificate::fromData(first));

    // The times must be taken before the rewrite, since they are put back afterwards.
    struct stat before {};
    ASSERT_EQ(::stat(QFile::encodeName(path).constData(), &before), 0);
    {
        QFile file(path);
        // Truncating and writing the same file keeps its inode, unlike the rename in the previous
        // test.
        ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
        ASSERT_EQ(file.write(second), second.size());
    }
    // Puts back the access and modification times to the nanosecond. With size and inode also
    // unchanged, nothing the library compares can reveal the new content.
    const struct timespec times[2] = {before.st_atim, before.st_mtim};
    ASSERT_EQ(::utimensat(AT_FDCWD, QFile::encodeName(path).constData(), times, 0), 0);
    // Still the first certificate: this proves that the change went unnoticed, so the new result
    // below is due to the forced read alone.
    EXPECT_EQ(webservice::localServiceSslConfiguration().caCertificates(), system + QSslCertificate::fromData(first));

    // The forced read returns the service's own authority without the system's, which are added
    // when the configuration is built.
    EXPECT_EQ(webservice::rereadLocalServiceAuthority(), QSslCertificate::fromData(second));
    // The forced read must also replace what was remembered, so that later requests use the new
    // authority.
    EXPECT_EQ(webservice::localServiceSslConfiguration().caCertificates(), system + QSslCertificate::fromData(second));
}

TEST_F(LocalServiceTest, LocalServiceUrls)
{
    QSettings().setValue(webservice::localServicePortKey(), 18743);
    const struct
    {
        const char *url;
        bool local;
    } cases[] = {
        {"https://local.vumo.orlaxe.ch:18743/vumo/reader/", true},
        {"https://LOCALHOST:18743/", true},
        {"https://127.0.0.1:18743/", true},
        {"https://[::1]:18743/", true},
        {"https://local.vumo.orlaxe.ch:8743/", false},
        {"https://example.com:18743/", false},
        {"https://127.0.0.2:18743/", false},
    };
    for (const auto &c : cases)
        EXPECT_EQ(webservice::isLocalServiceUrl(QUrl(c.url)), c.local) << c.url;
}

namespace {

// A program on a loopback port: one that answers in plain text, or one that
// speaks TLS with a certificate the library does not trust.
class Program : public QTcpServer
{
public:
    explicit Program(const testsupport::TestChainFiles *chain = nullptr) : m_chain(chain) {}

protected:
    // Handles the socket directly instead of queueing it as a pending connection, so no caller has
    // to accept it. The sockets are children of the server and are destroyed with it.
    void incomingConnection(qintptr descriptor) override
    {
        if (m_chain) {
            auto *peer = new QSslSocket(this);
            peer->setSocketDescriptor(descriptor);
            peer->setLocalCertificate(m_chain->serverCertificate);
            peer->setPrivateKey(m_chain->serverKey);
            // The certificate and key have to be set before this call, which starts the server's
            // side of the handshake.
            peer->startServerEncryption();
            return;
        }
        auto *peer = new QTcpSocket(this);
        peer->setSocketDescriptor(descriptor);
        // The client's first bytes are the start of a TLS handshake. They are dropped and answered
        // with plain HTTP text, which the client cannot read as TLS, so its handshake fails.
        QObject::connect(peer, &QTcpSocket::readyRead, peer, [peer] {
            peer->readAll();
            peer->write("HTTP/1.1 400 Bad Request\r\nContent-Length: 0\r\n\r\n");
        });
    }

private:
    // Null selects the plain-text answer. The chain is not owned and must outlive the program.
    const testsupport::TestChainFiles *m_chain;
};

} // namespace

// On the service's address a program that does not speak TLS is named;
// elsewhere, or where the handshake refused a certificate, the network
// layer's text stands.
TEST_F(LocalServiceTest, AProgramThatDoesNotSpeakTlsOnTheServicesPortIsNamed)
{
    // Points the trust at a folder in which this test places no authority, so the chain made below
    // stays unknown to the library.
    env->setEnv("VUMO_IDENTITY_DIR", env->path("identity").toLocal8Bit());
    const testsupport::TestChainFiles chain = testsupport::makeTestChain(env->path("chain"));
    ASSERT_TRUE(chain.ok) << chain.error.toStdString();
    Program plain;
    Program untrusted(&chain);
    // No port is given, so the system picks a free one for each program; the cases read them back
    // with serverPort.
    ASSERT_TRUE(plain.listen(QHostAddress::LocalHost) && untrusted.listen(QHostAddress::LocalHost));
    const auto address = [](const Program &program) { return QStringLiteral("127.0.0.1:%1").arg(program.serverPort()); };
    // The address is where the request goes, and servicePort is what the settings call the
    // service's port. The first two cases contact the same plain program and differ only in that
    // setting, so the special message depends on the port as well as on the failed handshake. The
    // third has the right port, but its program does speak TLS.
    const struct
    {
        const char *name;
        QString address;
        int servicePort;
        QString message;
    } cases[] = {
        {"plain text on the service's port", address(plain), plain.serverPort(),
         "The program on " + address(plain) + " does not speak TLS; is another program using the port?"},
        {"plain text elsewhere", address(plain), untrusted.serverPort(), "SSL handshake failed"},
        {"an untrusted certificate on the service's port", address(untrusted), untrusted.serverPort(),
         "SSL handshake failed"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        QSettings().setValue(webservice::localServicePortKey(), c.servicePort);
        // A manager for each case keeps connections and TLS state from one case out of the next.
        QNetworkAccessManager manager;
        auto *request = new GetReaderStatus(QStringLiteral("https://") + c.address, &manager, nullptr);
        // The spy is attached before send. The wait below needs an error that arrives while the
        // event loop runs, and it gives up after 20 seconds.
        QSignalSpy error(request, &GetReaderStatus::error);
        request->send();
        ASSERT_TRUE(error.wait(20000));
        EXPECT_EQ(error.first().first().toString(), c.message);
    }
}
