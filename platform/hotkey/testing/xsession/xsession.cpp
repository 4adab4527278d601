/*
 * Starts the processes and X clients that tests need and blocks until the server, the tray host or
 * the window is usable. Children are forked and ended through one owner class: the display server
 * reports its number through a pipe, the tray host is awaited over X. The other helpers find the
 * server through DISPLAY, so that variable must name it before they are used. Failures are kept as
 * an error text, a zero window id or a false ok.
 */
#include "xsession.h"

#include <QProcess>
#include <QProcessEnvironment>

#include <xcb/xcb.h>

#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <vector>

#include <fcntl.h>
#include <poll.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

namespace xsession {

namespace {

// Bounds each single wait, not a whole operation: run() may spend it once on starting and once
// more on finishing.
const int startTimeoutMs = 20000;

struct FreeDeleter
{
    void operator()(void *p) const { std::free(p); }
};
template <typename T>
using Reply = std::unique_ptr<T, FreeDeleter>;

struct Connection
{
    Connection() : c(xcb_connect(nullptr, nullptr)) {}
    ~Connection() { xcb_disconnect(c); }
    bool ok() const { return !xcb_connection_has_error(c); }
    xcb_window_t root() const { return xcb_setup_roots_iterator(xcb_get_setup(c)).data->root; }
    xcb_atom_t atom(const char *name) const
    {
        Reply<xcb_intern_atom_reply_t> reply(
            xcb_intern_atom_reply(c, xcb_intern_atom(c, 0, std::strlen(name), name), nullptr));
        return reply ? reply->atom : xcb_atom_t(XCB_ATOM_NONE);
    }
    xcb_connection_t *c;
};

// Waits until the connection's descriptor has something to read.
bool waitReadable(int fd, int timeoutMs)
{
    pollfd p{fd, POLLIN, 0};
    int r;
    do {
        r = ::poll(&p, 1, timeoutMs);
    } while (r < 0 && errno == EINTR);
    // Hang-up and error count as readable too, so a closed pipe lets the caller's read() return
    // end of file instead of waiting out the timeout.
    return r > 0;
}

} // namespace

ChildProcess::~ChildProcess()
{
    stop();
}

bool ChildProcess::start(const QByteArray &program, const QList<QByteArray> &arguments, int keepFd)
{
    // Everything the child needs is built before fork: after it only
    // async-signal-safe calls are made.
    std::vector<QByteArray> storage{program};
    for (const QByteArray &a : arguments)
        storage.push_back(a);
    std::vector<char *> argv;
    for (QByteArray &a : storage)
        argv.push_back(a.data());
    argv.push_back(nullptr);
    const pid_t parent = ::getpid();

    m_pid = ::fork();
    if (m_pid < 0)
        return false;
    if (m_pid == 0) {
        ::prctl(PR_SET_PDEATHSIG, SIGKILL);
        // If the parent died before prctl took effect, its death would bring no signal any more; a
        // changed parent id shows that case, and the child ends itself.
        if (::getppid() != parent)
            ::_exit(127);
        if (keepFd >= 0)
            ::fcntl(keepFd, F_SETFD, 0);
        ::execvp(argv[0], argv.data());
        ::_exit(127);
    }
    // True means only that the fork succeeded: a program that cannot be run shows later as an exit
    // with 127.
    return true;
}

bool ChildProcess::isRunning() const
{
    // 0 means the child is still running; asking after its end also reaps it, and later calls get
    // -1, so the answer stays false.
    return m_pid > 0 && ::waitpid(m_pid, nullptr, WNOHANG) == 0;
}

void ChildProcess::stop()
{
    // Makes a second stop do nothing and keeps -1 from kill(), which would signal every process it
    // may reach.
    if (m_pid <= 0)
        return;
    ::kill(m_pid, SIGTERM);
    while (::waitpid(m_pid, nullptr, 0) < 0 && errno == EINTR) {
    }
    m_pid = -1;
}

XServer::XServer()
{
    int fds[2];
    if (::pipe2(fds, O_CLOEXEC) != 0) {
        m_error = QStringLiteral("no pipe");
        return;
    }
    const bool started = m_process.start("Xvfb", {"-displayfd", QByteArray::number(fds[1]), "-screen", "0",
                                                  "1280x1024x24", "-nolisten", "tcp", "-noreset"},
                                         fds[1]);
    ::close(fds[1]);
    QByteArray number;
    char c;
    // This process has closed its write end by now, so if Xvfb dies the loop ends with end of
    // file. Normally it ends at the newline: "99\n" gives 99 and the display ":99".
    while (started && waitReadable(fds[0], startTimeoutMs) && ::read(fds[0], &c, 1) == 1 && c != '\n')
        number += c;
    ::close(fds[0]);
    if (number.isEmpty()) {
        m_error = QStringLiteral("Xvfb did not start");
        m_process.stop();
        return;
    }
    m_display = ':' + number;
}

TrayHost::TrayHost(Edge edge, Align align, int monitor)
{
    Connection x;
    if (!x.ok()) {
        m_error = QStringLiteral("no X server on DISPLAY");
        return;
    }
    const xcb_atom_t selection = x.atom("_NET_SYSTEM_TRAY_S0");
    const xcb_atom_t manager = x.atom("MANAGER");
    // The host announces itself to the root window once it owns the selection.
    const uint32_t mask = XCB_EVENT_MASK_STRUCTURE_NOTIFY;
    // Selected before the host starts, so that its announcement cannot slip past between a check
    // of the owner and the wait.
    xcb_change_window_attributes(x.c, x.root(), XCB_CW_EVENT_MASK, &mask);
    xcb_flush(x.c);

    // No accessibility bus for the host.
    ::setenv("NO_AT_BRIDGE", "1", 1);
    if (!m_process.start("trayer", {"--edge", edge == Top ? "top" : "bottom", "--align", align == Right ? "right" : "left",
                                    "--monitor", QByteArray::number(monitor), "--widthtype", "pixel", "--width", "200",
                                    "--height", "24", "--transparent", "false", "--expand", "false"})) {
        m_error = QStringLiteral("trayer did not start");
        return;
    }
    // Each round asks for the owner, then empties the event queue: xcb may have read an
    // announcement along with the reply, and poll() on the descriptor would not report it. An
    // announcement leads straight to a new query; otherwise the loop gives up if the host has
    // ended or 20 seconds bring nothing.
    for (;;) {
        Reply<xcb_get_selection_owner_reply_t> owner(
            xcb_get_selection_owner_reply(x.c, xcb_get_selection_owner(x.c, selection), nullptr));
        if (owner && owner->owner != XCB_WINDOW_NONE)
            break;
        bool announced = false;
        while (xcb_generic_event_t *event = xcb_poll_for_event(x.c)) {
            Reply<xcb_generic_event_t> owned(event);
            // The top bit marks an event sent by a client through SendEvent, as the announcement
            // is, so it is masked off before comparing.
            if ((event->response_type & ~0x80) == XCB_CLIENT_MESSAGE
                && reinterpret_cast<xcb_client_message_event_t *>(event)->type == manager)
                announced = true;
        }
        if (announced)
            continue;
        if (!m_process.isRunning() || !waitReadable(xcb_get_file_descriptor(x.c), startTimeoutMs)) {
            m_error = QStringLiteral("trayer did not take the tray");
            m_process.stop();
            return;
        }
    }
    m_running = true;
}

QRect TrayHost::panelGeometry() const
{
    Connection x;
    Reply<xcb_query_tree_reply_t> tree(xcb_query_tree_reply(x.c, xcb_query_tree(x.c, x.root()), nullptr));
    if (!tree)
        return QRect();
    const xcb_window_t *children = xcb_query_tree_children(tree.get());
    for (int i = 0; i < xcb_query_tree_children_length(tree.get()); ++i) {
        Reply<xcb_get_property_reply_t> cls(xcb_get_property_reply(
            x.c, xcb_get_property(x.c, 0, children[i], XCB_ATOM_WM_CLASS, XCB_ATOM_STRING, 0, 64), nullptr));
        if (!cls)
            continue;
        const QByteArray value(static_cast<const char *>(xcb_get_property_value(cls.get())),
                               xcb_get_property_value_length(cls.get()));
        // WM_CLASS holds two NUL-terminated strings, here 5 + 1 + 6 + 1 = 13 bytes; without the
        // explicit length the literal would end after "panel".
        if (value != QByteArray("panel\0trayer\0", 13))
            continue;
        Reply<xcb_get_geometry_reply_t> geometry(
            xcb_get_geometry_reply(x.c, xcb_get_geometry(x.c, children[i]), nullptr));
        Reply<xcb_translate_coordinates_reply_t> origin(xcb_translate_coordinates_reply(
            x.c, xcb_translate_coordinates(x.c, children[i], x.root(), 0, 0), nullptr));
        if (geometry && origin)
            return QRect(origin->dst_x, origin->dst_y, geometry->width, geometry->height);
    }
    return QRect();
}

ForeignWindow::ForeignWindow()
    : m_connection(xcb_connect(nullptr, nullptr))
{
    if (xcb_connection_has_error(m_connection))
        return;
    const xcb_screen_t *screen = xcb_setup_roots_iterator(xcb_get_setup(m_connection)).data;
    const xcb_window_t window = xcb_generate_id(m_connection);
    // The values must follow the order of the mask bits, lowest first: back pixel, then event
    // mask.
    const uint32_t values[] = {screen->white_pixel, XCB_EVENT_MASK_STRUCTURE_NOTIFY};
    xcb_create_window(m_connection, XCB_COPY_FROM_PARENT, window, screen->root, 600, 600, 200, 150, 0,
                      XCB_WINDOW_CLASS_INPUT_OUTPUT, screen->root_visual, XCB_CW_BACK_PIXEL | XCB_CW_EVENT_MASK,
                      values);
    xcb_map_window(m_connection, window);
    xcb_flush(m_connection);
    // Focus needs a viewable window.
    while (xcb_generic_event_t *event = xcb_wait_for_event(m_connection)) {
        const bool mapped = (event->response_type & ~0x80) == XCB_MAP_NOTIFY;
        std::free(event);
        if (mapped)
            break;
    }
    xcb_set_input_focus(m_connection, XCB_INPUT_FOCUS_POINTER_ROOT, window, XCB_CURRENT_TIME);
    // Setting the focus gives no reply, so the focus is read back, which also ensures that the
    // server has processed the request. The id stays 0 unless the window really has the focus.
    Reply<xcb_get_input_focus_reply_t> focus(
        xcb_get_input_focus_reply(m_connection, xcb_get_input_focus(m_connection), nullptr));
    if (focus && focus->focus == window)
        m_window = window;
}

ForeignWindow::~ForeignWindow()
{
    // Closing the connection also makes the server destroy the window.
    xcb_disconnect(m_connection);
}

QString run(const QString &program, const QStringList &arguments, bool *ok)
{
    QProcess process;
    process.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    process.start(program, arguments);
    const bool finished = process.waitForStarted(startTimeoutMs) && process.waitForFinished(startTimeoutMs);
    if (ok)
        *ok = finished && process.exitStatus() == QProcess::NormalExit && process.exitCode() == 0;
    return QString::fromLocal8Bit(process.readAllStandardOutput()).trimmed();
}

QString xdotool(const QStringList &arguments, bool *ok)
{
    return run(QStringLiteral("xdotool"), arguments, ok);
}

} // namespace xsession
