/*
 * Environment and helpers of the request tests. startPeer() takes its TLS settings from makeTls(),
 * which builds a new chain at each call and, for a trusted peer, adds its root to the process-wide
 * TLS defaults. That trust outlasts the test, so an untrusted peer depends on having a chain of
 * its own.
 */
#include "outsidepeertest.h"

#include <testsupport/testcertificates.h>

#include <QCoreApplication>
#include <QSslCertificate>
#include <QSslConfiguration>
#include <QTest>

namespace outsidetest {

bool waitUntil(const std::function<bool()> &condition, int timeoutMs)
{
    return QTest::qWaitFor(condition, timeoutMs);
}

QStringList withReplyText(QStringList lines)
{
    for (QString &line : lines) {
        // Lines of `done` and errors without an HTTP answer, such as a refused connection, pass
        // unchanged.
        if (line.startsWith(QLatin1String("error ")) && line.contains(QLatin1String("server replied")))
            line = QStringLiteral("error REPLY");
    }
    return lines;
}

fakepeers::Answer answer(int status, const QByteArray &contentType, const QByteArray &body)
{
    fakepeers::Answer result;
    result.status = status;
    if (!contentType.isEmpty())
        result.headers = {qMakePair(QByteArray("Content-Type"), contentType)};
    result.body = body;
    return result;
}

void OutsidePeerTest::SetUp()
{
    TempDirTest::SetUp();
    // A QSettings without arguments finds its store by these two names, so they must be set before
    // a test touches a setting.
    QCoreApplication::setOrganizationName(QStringLiteral("Orlaxe"));
    QCoreApplication::setApplicationName(QStringLiteral("VumoUI"));
}

fakepeers::TlsSettings OutsidePeerTest::makeTls(bool trusted, QString *root)
{
    // The counter gives each chain its own directory, so a second peer in a test does not
    // overwrite the first one's files.
    const testsupport::TestChainFiles chain =
        testsupport::makeTestChain(env->path(QStringLiteral("chain%1").arg(++m_chains)));
    EXPECT_TRUE(chain.ok) << chain.error.toStdString();
    fakepeers::TlsSettings tls;
    tls.certificateFile = chain.serverCertificate;
    tls.intermediateFiles = QStringList{chain.intermediateCertificate};
    tls.keyFile = chain.serverKey;
    if (root)
        *root = chain.rootCertificate;
    if (trusted) {
        // Extends the current defaults instead of replacing them, so roots added earlier stay
        // trusted.
        QSslConfiguration configuration = QSslConfiguration::defaultConfiguration();
        configuration.addCaCertificates(QSslCertificate::fromPath(chain.rootCertificate));
        QSslConfiguration::setDefaultConfiguration(configuration);
    }
    return tls;
}

std::unique_ptr<fakepeers::FakePeer> OutsidePeerTest::startPeer(const QString &fixture, Tls tls)
{
    auto peer = tls == Plain ? std::make_unique<fakepeers::FakePeer>()
                             : std::make_unique<fakepeers::FakePeer>(makeTls(tls == Trusted));
    QString why;
    EXPECT_TRUE(peer->loadFixture(fixture, &why)) << why.toStdString();
    EXPECT_TRUE(peer->start(0, &why)) << why.toStdString();
    return peer;
}

} // namespace outsidetest
