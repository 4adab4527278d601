#pragma once

#include <testsupport/curl.h>
#include <testsupport/reservedport.h>

#include <QByteArray>
#include <QProcess>
#include <QStringList>
#include <QTemporaryDir>

namespace testsupport {

// The daemon started from a private folder: bin/ with the executable and
// bin/plugins/ with the chosen plug-ins, its settings, system root, hosts
// file and home inside the folder, listening on 127.0.0.1 on a port kept for
// it as long as it lives (restarts included).
class ServiceProcess
{
public:
    // RequestWatchPlugin: "GET /test/waiting", the requests the daemon holds
    // open (tools/testplugin/requestwatch.cpp).
    enum Plugin { DevicePlugin = 1, ContextPlugin = 2, TestPlugin = 4, RequestWatchPlugin = 8 };

    explicit ServiceProcess(int plugins);
    ~ServiceProcess();
    ServiceProcess(const ServiceProcess &) = delete;
    ServiceProcess &operator=(const ServiceProcess &) = delete;

    // Settings lines written after the port and protocol of the service's
    // own group; takes effect at the next start.
    void setSettings(const QByteArray &lines, const QByteArray &protocol = "http");
    void setEnvironment(const QString &name, const QString &value);

    // Starts the daemon and waits until its port accepts connections; the
    // text says why not.
    bool start(QString *why = nullptr, const QStringList &arguments = {QStringLiteral("-e")});
    // Starts the daemon and waits for its end: its exit code, or -1 when it
    // was killed by a signal or did not end within the time.
    int runToExit(const QStringList &arguments = {QStringLiteral("-e")}, int timeoutMs = 60000);
    // SIGTERM and a wait; a kill when it does not end.
    void stop();
    // SIGKILL, as a crash: nothing of the daemon's own ending runs.
    void kill();
    bool isRunning() const;

    quint16 port() const { return m_port.port(); }
    QString path(const QString &relative) const;
    QString url(const QString &route) const;
    // The generated authority under the system root (HTTPS only).
    QString authorityFile() const;
    // Everything the daemon printed so far.
    QString log();
    // Waits until the daemon printed the text this many times.
    bool waitForLog(const QString &text, int times = 1, int timeoutMs = 20000);

    // A request to the service through curl; a body goes as JSON unless the
    // extra arguments name a content type.
    HttpReply request(const QString &method, const QString &route, const QByteArray &body = QByteArray(),
                      const QStringList &extra = {}) const;

private:
    void write(const QString &relative, const QByteArray &content);

    QTemporaryDir m_dir;
    QProcess m_process;
    ReservedPort m_port;
    QByteArray m_protocol = "http";
    QString m_log;
};

} // namespace testsupport
