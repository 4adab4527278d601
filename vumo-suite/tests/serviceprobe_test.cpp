// What the probe makes of whatever answers on the service's port: only a
// server that the library itself would trust, by root's authority and the
// name it is reached by, is the service.
#include <serviceprobe.h>

#include <VumoUILib/webservice/localservice.h>

#include <testsupport/reservedport.h>
#include <testsupport/tempenvironment.h>
#include <testsupport/testcertificates.h>

#include <QCoreApplication>
#include <QFile>
#include <QSettings>
#include <QSignalSpy>
#include <QSslCertificate>
#include <QSslKey>
#include <QSslSocket>
#include <QTcpServer>
#include <QTcpSocket>

#include <gtest/gtest.h>

namespace {

using Result = ServiceProbe::Result;

QList<QSslCertificate> certificates(const QString &path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? QSslCertificate::fromData(file.readAll()) : QList<QSslCertificate>();
}

// Answers every connection: with a TLS handshake presenting the chain, or,
// without one, with a line of plain HTTP.
class Server : public QTcpServer
{
public:
    Server(const QList<QSslCertificate> &chain = {}, const QString &keyFile = QString())
        : m_chain(chain)
    {
        QFile file(keyFile);
        if (file.open(QIODevice::ReadOnly))
            m_key = QSslKey(file.readAll(), QSsl::Rsa);
    }

protected:
    void incomingConnection(qintptr descriptor) override
    {
        if (m_chain.isEmpty()) {
            auto *plain = new QTcpSocket(this);
            plain->setSocketDescriptor(descriptor);
            plain->write("HTTP/1.0 400 Bad Request\r\n\r\n");
            return;
        }
        auto *socket = new QSslSocket(this);
        socket->setSocketDescriptor(descriptor);
        socket->setLocalCertificateChain(m_chain);
        socket->setPrivateKey(m_key);
        socket->startServerEncryption();
    }

private:
    QList<QSslCertificate> m_chain;
    QSslKey m_key;
};

class ServiceProbeTest : public testsupport::TempDirTest
{
protected:
    void SetUp() override
    {
        TempDirTest::SetUp();
        QCoreApplication::setOrganizationName(QStringLiteral("Orlaxe"));
        QCoreApplication::setApplicationName(QStringLiteral("VumoUI"));
        qRegisterMetaType<ServiceProbe::Result>();
    }

    static Result probe(const QString &host, quint16 port)
    {
        ServiceProbe probe(host, port, true, 20000);
        QSignalSpy checked(&probe, &ServiceProbe::checked);
        probe.check();
        if (!checked.wait(30000))
            return Result::NoAnswer;
        return checked.first().first().value<Result>();
    }
};

TEST_F(ServiceProbeTest, OnlyAServerTheLibraryTrustsAnswersAsTheService)
{
    // Root's authority, as the library reads it; another user's server
    // shows one of its own making.
    const testsupport::TestChainFiles service = testsupport::makeTestChain(env->path(QStringLiteral("service")));
    ASSERT_TRUE(service.ok) << service.error.toStdString();
    const testsupport::TestChainFiles other = testsupport::makeTestChain(env->path(QStringLiteral("other")));
    ASSERT_TRUE(other.ok) << other.error.toStdString();
    QSettings().setValue(webservice::localServiceAuthorityKey(), service.rootCertificate);

    Server genuine(certificates(service.serverCertificate) + certificates(service.intermediateCertificate),
                   service.serverKey);
    // The foreign server's own authority in its chain: self-signed at its top.
    Server foreign(certificates(other.serverCertificate) + certificates(other.intermediateCertificate)
                       + certificates(other.rootCertificate),
                   other.serverKey);
    Server plain;
    for (QTcpServer *server : {static_cast<QTcpServer *>(&genuine), static_cast<QTcpServer *>(&foreign),
                               static_cast<QTcpServer *>(&plain)})
        ASSERT_TRUE(server->listen(QHostAddress::AnyIPv4));
    const testsupport::ReservedPort gone;
    const quint16 closed = gone.port();

    const struct
    {
        const char *what;
        QString host;
        quint16 port;
        Result expected;
    } cases[] = {
        {"the service by its name", QStringLiteral("localhost"), genuine.serverPort(), Result::Answers},
        {"the service by its address", QStringLiteral("127.0.0.1"), genuine.serverPort(), Result::Answers},
        // Its certificate, reached by a name it does not carry.
        {"another name", QStringLiteral("127.0.0.2"), genuine.serverPort(), Result::NotTls},
        {"a server of another authority", QStringLiteral("localhost"), foreign.serverPort(), Result::NotTls},
        {"no TLS", QStringLiteral("localhost"), plain.serverPort(), Result::NotTls},
        {"nothing listens", QStringLiteral("127.0.0.1"), closed, Result::Refused},
    };
    for (const auto &c : cases)
        EXPECT_EQ(probe(c.host, c.port), c.expected) << c.what;
}

} // namespace
