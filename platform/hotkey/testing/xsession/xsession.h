#pragma once

#include <QByteArray>
#include <QRect>
#include <QString>
#include <QStringList>

#include <sys/types.h>

struct xcb_connection_t;

// An X session for tests: a private Xvfb, a tray host on it and xdotool to
// press keys and click. Every process started here ends with the test process
// that started it, even when that crashes.
namespace xsession {

// A process of our own, ended (SIGTERM, then waited for) with the object.
class ChildProcess
{
public:
    ChildProcess() = default;
    ~ChildProcess();
    ChildProcess(const ChildProcess &) = delete;
    ChildProcess &operator=(const ChildProcess &) = delete;

    // Starts the program, found on PATH. keepFd stays open in the child under
    // its own number (-1: none). Safe before any Qt object exists.
    bool start(const QByteArray &program, const QList<QByteArray> &arguments, int keepFd = -1);
    bool isRunning() const;
    void stop();

private:
    pid_t m_pid = -1;
};

// Xvfb on the first free display, which it chooses itself (-displayfd), so
// tests in parallel never meet. Safe before the Qt application exists.
class XServer
{
public:
    XServer();
    bool isRunning() const { return !m_display.isEmpty(); }
    // ":N"
    QByteArray display() const { return m_display; }
    QString error() const { return m_error; }

private:
    ChildProcess m_process;
    QByteArray m_display;
    QString m_error;
};

// trayer as the tray host (XEmbed system tray) on the display of DISPLAY.
// The constructor returns once the host owns the tray selection, so a tray
// icon shown afterwards is embedded.
class TrayHost
{
public:
    enum Edge { Top, Bottom };
    enum Align { Left, Right };
    // The panel lies along that edge of the monitor (a Xinerama head), at
    // its right or left end.
    explicit TrayHost(Edge edge = Top, Align align = Right, int monitor = 0);
    bool isRunning() const { return m_running; }
    QString error() const { return m_error; }
    // The host's panel window on the screen.
    QRect panelGeometry() const;

private:
    ChildProcess m_process;
    bool m_running = false;
    QString m_error;
};

// A window of another X client, mapped and given the keyboard focus: the
// application the user worked in before.
class ForeignWindow
{
public:
    ForeignWindow();
    ~ForeignWindow();
    ForeignWindow(const ForeignWindow &) = delete;
    ForeignWindow &operator=(const ForeignWindow &) = delete;

    // 0 when it could not be shown.
    quint32 id() const { return m_window; }

private:
    xcb_connection_t *m_connection = nullptr;
    quint32 m_window = 0;
};

// Runs xdotool (or another program) on DISPLAY and returns its output;
// ok tells whether it ran and ended with 0.
QString run(const QString &program, const QStringList &arguments, bool *ok = nullptr);
QString xdotool(const QStringList &arguments, bool *ok = nullptr);

} // namespace xsession
