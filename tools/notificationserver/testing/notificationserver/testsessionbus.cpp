#include "testsessionbus.h"

#include <QDBusMessage>
#include <QDir>
#include <QFile>
#include <QSaveFile>

namespace notificationserver {

namespace {

const char configuration[] = R"(<!DOCTYPE busconfig PUBLIC "-//freedesktop//DTD D-Bus Bus Configuration 1.0//EN"
 "http://www.freedesktop.org/standards/dbus/1.0/busconfig.dtd">
<busconfig>
  <type>session</type>
  <listen>unix:dir=%1</listen>
  <servicedir>%1/services</servicedir>
  <auth>EXTERNAL</auth>
  <policy context="default">
    <allow send_destination="*" eavesdrop="true"/>
    <allow eavesdrop="true"/>
    <allow own="*"/>
  </policy>
</busconfig>
)";

const int busStartTimeoutMs = 10000;

} // namespace

TestSessionBus::TestSessionBus()
{
    if (!m_dir.isValid()) {
        m_error = QStringLiteral("no temporary folder");
        return;
    }
    if (!QDir(m_dir.path()).mkdir(QStringLiteral("services"))) {
        m_error = QStringLiteral("cannot make the services folder");
        return;
    }
    const QString configPath = m_dir.filePath(QStringLiteral("bus.conf"));
    QFile config(configPath);
    if (!config.open(QIODevice::WriteOnly)
        || config.write(QString::fromLatin1(configuration).arg(m_dir.path()).toUtf8()) < 0) {
        m_error = QStringLiteral("cannot write %1").arg(configPath);
        return;
    }
    config.close();

    m_daemon.setProcessChannelMode(QProcess::SeparateChannels);
    m_daemon.start(QStringLiteral("dbus-daemon"),
                   {QStringLiteral("--config-file=") + configPath, QStringLiteral("--nofork"),
                    QStringLiteral("--nopidfile"), QStringLiteral("--print-address")});
    if (!m_daemon.waitForStarted(busStartTimeoutMs)) {
        m_error = QStringLiteral("dbus-daemon did not start: %1").arg(m_daemon.errorString());
        return;
    }
    while (!m_daemon.canReadLine()) {
        if (!m_daemon.waitForReadyRead(busStartTimeoutMs)) {
            m_error = QStringLiteral("dbus-daemon gave no address: %1")
                          .arg(QString::fromLocal8Bit(m_daemon.readAllStandardError()));
            return;
        }
    }
    m_address = QString::fromUtf8(m_daemon.readLine()).trimmed();
}

TestSessionBus::~TestSessionBus()
{
    for (const QString &name : qAsConst(m_connections))
        QDBusConnection::disconnectFromBus(name);
    if (m_exported) {
        if (m_hadSessionAddress)
            qputenv("DBUS_SESSION_BUS_ADDRESS", m_previousSessionAddress);
        else
            qunsetenv("DBUS_SESSION_BUS_ADDRESS");
    }
    if (m_daemon.state() != QProcess::NotRunning) {
        m_daemon.terminate();
        if (!m_daemon.waitForFinished(busStartTimeoutMs)) {
            m_daemon.kill();
            m_daemon.waitForFinished();
        }
    }
}

bool TestSessionBus::isRunning() const
{
    return !m_address.isEmpty() && m_daemon.state() == QProcess::Running;
}

QString TestSessionBus::error() const
{
    return m_error;
}

QString TestSessionBus::address() const
{
    return m_address;
}

QDBusConnection TestSessionBus::connect(const QString &name)
{
    m_connections.append(name);
    return QDBusConnection::connectToBus(m_address, name);
}

bool TestSessionBus::addActivatableNotificationServer(const QStringList &capabilities, const QString &recordPath)
{
    // Exec is split as a shell would; single quotes keep each argument whole.
    const auto quoted = [](const QString &argument) {
        return QLatin1Char('\'') + QString(argument).replace(QLatin1Char('\''), QLatin1String("'\\''"))
            + QLatin1Char('\'');
    };
    const QStringList command{QStringLiteral(VUMO_NOTIFICATIONSERVER_EXECUTABLE), QStringLiteral("--address"),
                              m_address, QStringLiteral("--capabilities"), capabilities.join(','),
                              QStringLiteral("--record"), recordPath};
    QStringList exec;
    for (const QString &argument : command)
        exec << quoted(argument);
    const QString text = QStringLiteral("[D-BUS Service]\nName=org.freedesktop.Notifications\nExec=%1\n")
                             .arg(exec.join(QLatin1Char(' ')));
    QSaveFile file(m_dir.filePath(QStringLiteral("services/org.freedesktop.Notifications.service")));
    if (!file.open(QIODevice::WriteOnly) || file.write(text.toUtf8()) < 0 || !file.commit()) {
        m_error = QStringLiteral("cannot write the service file: %1").arg(file.errorString());
        return false;
    }
    // Read now, not whenever the bus would notice the file.
    QDBusConnection bus = connect(QStringLiteral("testsessionbus-reload-") + m_address);
    const QDBusMessage reply = bus.call(QDBusMessage::createMethodCall(
        QStringLiteral("org.freedesktop.DBus"), QStringLiteral("/org/freedesktop/DBus"),
        QStringLiteral("org.freedesktop.DBus"), QStringLiteral("ReloadConfig")), QDBus::Block, busStartTimeoutMs);
    if (reply.type() != QDBusMessage::ReplyMessage) {
        m_error = QStringLiteral("the bus did not reload: %1").arg(reply.errorMessage());
        return false;
    }
    return true;
}

void TestSessionBus::exportAsSessionBus()
{
    if (!m_exported) {
        m_hadSessionAddress = qEnvironmentVariableIsSet("DBUS_SESSION_BUS_ADDRESS");
        m_previousSessionAddress = qgetenv("DBUS_SESSION_BUS_ADDRESS");
        m_exported = true;
    }
    qputenv("DBUS_SESSION_BUS_ADDRESS", m_address.toUtf8());
}

} // namespace notificationserver
