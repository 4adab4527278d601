#include "serviceprocess.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QHostAddress>
#include <QTcpSocket>
#include <QThread>

namespace testsupport {

ServiceProcess::ServiceProcess(int plugins) : m_dir(QDir::tempPath() + QStringLiteral("/vumoservice_XXXXXX"))
{
    QDir root(m_dir.path());
    root.mkpath(QStringLiteral("bin/plugins"));
    root.mkpath(QStringLiteral("cwd"));
    root.mkpath(QStringLiteral("home"));
    QFile::copy(QStringLiteral(DAEMON_EXECUTABLE), path(QStringLiteral("bin/ch.orlaxe.vumo.j4.launchd")));
    if (plugins & DevicePlugin)
        QFile::copy(QStringLiteral(VUMO_PLUGIN_FILE), path(QStringLiteral("bin/plugins/libj4-plugin-vumo.so")));
    if (plugins & ContextPlugin)
        QFile::copy(QStringLiteral(CONTEXT_PLUGIN_FILE), path(QStringLiteral("bin/plugins/libj4-plugin-context.so")));
    if (plugins & TestPlugin)
        QFile::copy(QStringLiteral(TEST_PLUGIN_FILE), path(QStringLiteral("bin/plugins/libvumo-test-plugin.so")));
    // The daemon loads its plug-ins in the order of their names: the watch
    // has to see every request first.
    if (plugins & RequestWatchPlugin)
        QFile::copy(QStringLiteral(REQUEST_WATCH_PLUGIN_FILE), path(QStringLiteral("bin/plugins/lib0-request-watch.so")));
    write(QStringLiteral("hosts"), "127.0.0.1 localhost\n");
    setSettings(QByteArray());

    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("OX_SETTINGS_INI_FILE"), path(QStringLiteral("service.ini")));
    env.insert(QStringLiteral("OX_SYSTEM_ROOT"), path(QStringLiteral("root")));
    env.insert(QStringLiteral("OX_HOSTS_FILE"), path(QStringLiteral("hosts")));
    env.insert(QStringLiteral("HOME"), path(QStringLiteral("home")));
    env.insert(QStringLiteral("XDG_CONFIG_HOME"), path(QStringLiteral("home/.config")));
    // Qt's plug-in loader keeps what it loaded until exit.
    env.insert(QStringLiteral("ASAN_OPTIONS"), QStringLiteral("detect_leaks=0:verify_asan_link_order=0"));
    env.insert(QStringLiteral("QT_LOGGING_RULES"), QStringLiteral("*.debug=true"));
    env.remove(QStringLiteral("LISTEN_PID"));
    env.remove(QStringLiteral("LISTEN_FDS"));
    m_process.setProcessEnvironment(env);
    m_process.setWorkingDirectory(path(QStringLiteral("cwd")));
    m_process.setProcessChannelMode(QProcess::MergedChannels);
}

ServiceProcess::~ServiceProcess()
{
    if (m_process.state() != QProcess::NotRunning) {
        m_process.kill();
        m_process.waitForFinished(5000);
    }
}

void ServiceProcess::setSettings(const QByteArray &lines, const QByteArray &protocol)
{
    m_protocol = protocol;
    write(QStringLiteral("service.ini"), "[ch.orlaxe.vumo-service]\nlisten.protocol=" + protocol
                                             + "\nlisten.port=" + QByteArray::number(port()) + "\n" + lines);
}

void ServiceProcess::setEnvironment(const QString &name, const QString &value)
{
    QProcessEnvironment env = m_process.processEnvironment();
    env.insert(name, value);
    m_process.setProcessEnvironment(env);
}

bool ServiceProcess::start(QString *why, const QStringList &arguments)
{
    m_process.start(path(QStringLiteral("bin/ch.orlaxe.vumo.j4.launchd")), arguments);
    if (!m_process.waitForStarted(10000)) {
        if (why)
            *why = m_process.errorString();
        return false;
    }
    QElapsedTimer timer;
    timer.start();
    // A bound for a daemon that never listens, not a measure: the sanitizer
    // build on a loaded machine may take well over half a minute to start.
    while (timer.elapsed() < 120000 && m_process.state() == QProcess::Running) {
        QTcpSocket socket;
        socket.connectToHost(QHostAddress::LocalHost, port());
        if (socket.waitForConnected(200))
            return true;
        QThread::msleep(50);
    }
    if (why)
        *why = QStringLiteral("the daemon did not come up:\n") + log();
    return false;
}

int ServiceProcess::runToExit(const QStringList &arguments, int timeoutMs)
{
    m_process.start(path(QStringLiteral("bin/ch.orlaxe.vumo.j4.launchd")), arguments);
    if (!m_process.waitForFinished(timeoutMs)) {
        kill();
        return -1;
    }
    log();
    return m_process.exitStatus() == QProcess::NormalExit ? m_process.exitCode() : -1;
}

void ServiceProcess::stop()
{
    if (m_process.state() == QProcess::NotRunning)
        return;
    m_process.terminate();
    if (!m_process.waitForFinished(15000)) {
        m_process.kill();
        m_process.waitForFinished(5000);
    }
    log();
}

void ServiceProcess::kill()
{
    if (m_process.state() == QProcess::NotRunning)
        return;
    m_process.kill();
    m_process.waitForFinished(5000);
    log();
}

bool ServiceProcess::isRunning() const
{
    return m_process.state() == QProcess::Running;
}

QString ServiceProcess::path(const QString &relative) const
{
    return m_dir.filePath(relative);
}

QString ServiceProcess::url(const QString &route) const
{
    if (m_protocol == "https")
        return QStringLiteral("https://local.vumo.orlaxe.ch:%1%2").arg(port()).arg(route);
    return QStringLiteral("http://127.0.0.1:%1%2").arg(port()).arg(route);
}

QString ServiceProcess::authorityFile() const
{
    return path(QStringLiteral("root/Library/Application Support/Orlaxe/Vumo-Service/configuration/vumo-service-ca.crt"));
}

QString ServiceProcess::log()
{
    // Without an event loop turning, only a wait moves the output into reach.
    if (m_process.state() == QProcess::Running)
        while (m_process.waitForReadyRead(0)) {
        }
    m_log += QString::fromLocal8Bit(m_process.readAll());
    return m_log;
}

bool ServiceProcess::waitForLog(const QString &text, int times, int timeoutMs)
{
    QElapsedTimer timer;
    timer.start();
    while (timer.elapsed() < timeoutMs) {
        if (log().count(text) >= times)
            return true;
        QThread::msleep(50);
    }
    return false;
}

HttpReply ServiceProcess::request(const QString &method, const QString &route, const QByteArray &body,
                                  const QStringList &extra) const
{
    QStringList arguments{QStringLiteral("-X"), method};
    if (m_protocol == "https") {
        arguments << QStringLiteral("--cacert") << authorityFile() << QStringLiteral("--resolve")
                  << QStringLiteral("local.vumo.orlaxe.ch:%1:127.0.0.1").arg(port());
    }
    if (!body.isNull()) {
        arguments << QStringLiteral("--data-binary") << QString::fromUtf8(body);
        // curl would send a form content type of its own.
        if (!extra.join(QLatin1Char(' ')).contains(QLatin1String("Content-Type"), Qt::CaseInsensitive))
            arguments << QStringLiteral("-H") << QStringLiteral("Content-Type: application/json");
    }
    return curlRequest(arguments + extra + QStringList{url(route)});
}

void ServiceProcess::write(const QString &relative, const QByteArray &content)
{
    QFile f(path(relative));
    if (f.open(QIODevice::WriteOnly | QIODevice::Truncate))
        f.write(content);
}

} // namespace testsupport
