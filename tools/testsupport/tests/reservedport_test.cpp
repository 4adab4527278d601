#include <testsupport/reservedport.h>

#include <QFile>
#include <QProcess>
#include <QSet>
#include <QTcpServer>
#include <QTcpSocket>

#include <gtest/gtest.h>

#include <memory>
#include <vector>

using testsupport::ReservedPort;

// Many held at once: each a port of its own, none that the kernel could hand
// to a bind() to port 0 or an outgoing connection. The marks are kernel-wide
// within the network namespace, so what holds in one process holds between
// the tests' processes.
TEST(ReservedPortTest, HeldReservationsNeverShareAPortAndLieOutsideTheKernelsRange)
{
    QFile file(QStringLiteral("/proc/sys/net/ipv4/ip_local_port_range"));
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    const QList<QByteArray> range = file.readAll().simplified().split(' ');
    const int first = range.value(0).toInt();
    const int last = range.value(1).toInt();

    std::vector<std::unique_ptr<ReservedPort>> held;
    QSet<quint16> ports;
    for (int i = 0; i < 500; ++i) {
        held.push_back(std::make_unique<ReservedPort>());
        const quint16 port = held.back()->port();
        EXPECT_FALSE(ports.contains(port)) << port;
        EXPECT_TRUE(port >= 10000 && (port < first || port > last)) << port;
        ports.insert(port);
    }

    // The scripts' reservations go by the same marks.
    QProcess script;
    script.start(QStringLiteral(PYTHON_EXECUTABLE), {QStringLiteral(RESERVED_PORT_SCRIPT), QStringLiteral("300")});
    QSet<quint16> scripts;
    while (scripts.size() < 300 && (script.canReadLine() || script.waitForReadyRead(60000))) {
        while (script.canReadLine()) {
            const quint16 port = quint16(script.readLine().trimmed().toUInt());
            EXPECT_FALSE(ports.contains(port) || scripts.contains(port)) << port;
            EXPECT_TRUE(port >= 10000 && (port < first || port > last)) << port;
            scripts.insert(port);
        }
    }
    EXPECT_EQ(scripts.size(), 300) << script.readAllStandardError().toStdString();
    // It keeps them until its input ends.
    script.closeWriteChannel();
    EXPECT_TRUE(script.waitForFinished(60000));
}

// Nothing listens on a reserved port until the test does; a service stopped
// and started on it again binds it again, connections it had notwithstanding.
TEST(ReservedPortTest, TheTestsOwnListenerBindsItAgainAfterAStop)
{
    const ReservedPort reserved;
    QTcpSocket refused;
    refused.connectToHost(QHostAddress::LocalHost, reserved.port());
    EXPECT_FALSE(refused.waitForConnected(20000));
    EXPECT_EQ(refused.error(), QAbstractSocket::ConnectionRefusedError);

    for (int run = 0; run < 2; ++run) {
        QTcpServer service;
        ASSERT_TRUE(service.listen(QHostAddress::LocalHost, reserved.port())) << service.errorString().toStdString();
        QTcpSocket client;
        client.connectToHost(QHostAddress::LocalHost, reserved.port());
        ASSERT_TRUE(client.waitForConnected(20000));
        ASSERT_TRUE(service.waitForNewConnection(20000));
        // Closed by the service first: its end waits in TIME_WAIT.
        delete service.nextPendingConnection();
    }
}
