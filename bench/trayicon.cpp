// A program's start until its tray icon sits in the tray, on the X server
// that DISPLAY names with a tray host (trayer) running:
//
//   vumo-bench-trayicon bare
//       the floor: a QApplication with a bare QSystemTrayIcon, nothing else;
//       runs until terminated.
//   vumo-bench-trayicon time --label NAME -- PROGRAM [ARGUMENTS...]
//       starts the program and prints "NAME_ms" from just before the fork
//       until a window of its own (_NET_WM_PID) is viewable inside another
//       window: the tray host has embedded the icon. Then terminates the
//       program and waits for it.
//
// The X server is asked directly (one connection, the tree read with
// pipelined requests every millisecond), so the figure carries no start of
// a helper program.
#include <QApplication>
#include <QPixmap>
#include <QSystemTrayIcon>

#include <xcb/xcb.h>

#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include <sys/wait.h>
#include <unistd.h>

namespace {

int runBare(int argc, char **argv)
{
    QApplication::setQuitOnLastWindowClosed(false);
    QApplication app(argc, argv);
    QPixmap pixmap(22, 22);
    pixmap.fill(Qt::darkBlue);
    QSystemTrayIcon icon{QIcon(pixmap)};
    icon.show();
    return QApplication::exec();
}

struct XServer
{
    xcb_connection_t *connection = nullptr;
    xcb_window_t root = 0;
    xcb_atom_t pidAtom = 0;

    bool open()
    {
        int screenNumber = 0;
        connection = xcb_connect(nullptr, &screenNumber);
        if (xcb_connection_has_error(connection))
            return false;
        xcb_screen_iterator_t screens = xcb_setup_roots_iterator(xcb_get_setup(connection));
        for (int i = 0; i < screenNumber; ++i)
            xcb_screen_next(&screens);
        root = screens.data->root;
        const char name[] = "_NET_WM_PID";
        std::unique_ptr<xcb_intern_atom_reply_t, decltype(&free)> atom(
            xcb_intern_atom_reply(connection, xcb_intern_atom(connection, 1, strlen(name), name), nullptr), &free);
        if (!atom)
            return false;
        pidAtom = atom->atom;
        return pidAtom != XCB_ATOM_NONE;
    }

    ~XServer()
    {
        if (connection)
            xcb_disconnect(connection);
    }

    // Whether a viewable window of the process sits below a window other
    // than the root. Each level of the tree goes out as one batch of requests.
    bool embedded(pid_t pid)
    {
        std::vector<xcb_window_t> level{root};
        while (!level.empty()) {
            std::vector<xcb_query_tree_cookie_t> trees;
            for (xcb_window_t window : level)
                trees.push_back(xcb_query_tree(connection, window));
            struct Child
            {
                xcb_window_t window;
                xcb_window_t parent;
            };
            std::vector<Child> children;
            for (size_t i = 0; i < trees.size(); ++i) {
                xcb_query_tree_reply_t *tree = xcb_query_tree_reply(connection, trees[i], nullptr);
                if (!tree)
                    continue;
                const xcb_window_t *list = xcb_query_tree_children(tree);
                for (int c = 0; c < xcb_query_tree_children_length(tree); ++c)
                    children.push_back({list[c], level[i]});
                free(tree);
            }
            std::vector<xcb_get_property_cookie_t> pids;
            std::vector<xcb_get_window_attributes_cookie_t> attributes;
            for (const Child &child : children) {
                pids.push_back(xcb_get_property(connection, 0, child.window, pidAtom, XCB_ATOM_CARDINAL, 0, 1));
                attributes.push_back(xcb_get_window_attributes(connection, child.window));
            }
            bool found = false;
            for (size_t i = 0; i < children.size(); ++i) {
                xcb_get_property_reply_t *property = xcb_get_property_reply(connection, pids[i], nullptr);
                xcb_get_window_attributes_reply_t *attribute =
                    xcb_get_window_attributes_reply(connection, attributes[i], nullptr);
                if (property && attribute && xcb_get_property_value_length(property) == 4
                    && *static_cast<const uint32_t *>(xcb_get_property_value(property)) == uint32_t(pid)
                    && attribute->map_state == XCB_MAP_STATE_VIEWABLE && children[i].parent != root)
                    found = true;
                free(property);
                free(attribute);
            }
            if (found)
                return true;
            level.clear();
            for (const Child &child : children)
                level.push_back(child.window);
        }
        return false;
    }
};

int runTime(const std::string &label, char **command)
{
    XServer x;
    if (!x.open()) {
        std::fprintf(stderr, "vumo-bench-trayicon: no X server\n");
        return 1;
    }
    using Clock = std::chrono::steady_clock;
    const Clock::time_point started = Clock::now();
    const pid_t pid = fork();
    if (pid < 0)
        return 1;
    if (pid == 0) {
        execvp(command[0], command);
        _exit(127);
    }
    bool shown = false;
    while (Clock::now() - started < std::chrono::seconds(60)) {
        if (x.embedded(pid)) {
            shown = true;
            break;
        }
        int status = 0;
        if (waitpid(pid, &status, WNOHANG) == pid) {
            std::fprintf(stderr, "vumo-bench-trayicon: %s ended before its icon was embedded\n", command[0]);
            return 1;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    const double ms = std::chrono::duration<double, std::milli>(Clock::now() - started).count();
    kill(pid, SIGTERM);
    waitpid(pid, nullptr, 0);
    if (!shown) {
        std::fprintf(stderr, "vumo-bench-trayicon: %s embedded no icon within 60 s\n", command[0]);
        return 1;
    }
    std::printf("%s_ms %.3f\n", label.c_str(), ms);
    std::fflush(stdout);
    return 0;
}

} // namespace

int main(int argc, char **argv)
{
    const std::string mode = argc > 1 ? argv[1] : "";
    if (mode == "bare")
        return runBare(argc, argv);
    if (mode == "time" && argc > 5 && std::strcmp(argv[2], "--label") == 0 && std::strcmp(argv[4], "--") == 0)
        return runTime(argv[3], argv + 5);
    std::fprintf(stderr, "usage: vumo-bench-trayicon bare | time --label NAME -- PROGRAM [ARGUMENTS...]\n");
    return 2;
}
