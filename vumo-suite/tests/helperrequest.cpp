// vumo-helper-request SOCKET LINE: sends one request line to the helper and
// prints what comes back.
// vumo-helper-request --hold COUNT SOCKET: opens COUNT connections at once
// and sends nothing on any, watching each until the helper closes it (or two
// minutes pass); prints "answered A closed C of COUNT" with how many got a
// whole answer line and how many the helper closed, then the first answer,
// and holds every connection until its standard input ends.
// vumo-helper-request --each COUNT SOCKET LINE: opens COUNT connections one
// after the other and sends the line on each as it opens; then reads every
// connection to its end and prints what each got, one line per connection
// in the order they were opened (an empty line for one closed without a
// whole answer).
// vumo-helper-request --churn SECONDS SOCKET: connects and closes at once,
// sending and reading nothing, again and again for that long; prints
// "connections N in S s".
// Plain C++ so that it runs as any user.
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include <poll.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <time.h>
#include <unistd.h>

namespace {

int connectTo(const char *path)
{
    const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_un address = {};
    address.sun_family = AF_UNIX;
    std::strncpy(address.sun_path, path, sizeof(address.sun_path) - 1);
    if (fd < 0 || ::connect(fd, reinterpret_cast<sockaddr *>(&address), sizeof(address)) != 0) {
        std::perror("connect");
        if (fd >= 0)
            ::close(fd);
        return -1;
    }
    return fd;
}

int hold(int count, const char *path)
{
    // As many descriptors as the hard limit allows.
    rlimit limit = {};
    if (::getrlimit(RLIMIT_NOFILE, &limit) == 0 && limit.rlim_cur < limit.rlim_max) {
        limit.rlim_cur = limit.rlim_max;
        ::setrlimit(RLIMIT_NOFILE, &limit);
    }
    std::vector<pollfd> connections;
    for (int i = 0; i < count; ++i) {
        const int fd = connectTo(path);
        if (fd < 0)
            return 2;
        connections.push_back({fd, POLLIN, 0});
    }
    std::vector<std::string> received(connections.size());
    int answered = 0;
    int closed = 0;
    std::string first;
    timespec start = {};
    ::clock_gettime(CLOCK_MONOTONIC, &start);
    for (;;) {
        int open = 0;
        for (const pollfd &connection : connections)
            open += connection.fd >= 0;
        timespec now = {};
        ::clock_gettime(CLOCK_MONOTONIC, &now);
        if (open == 0 || now.tv_sec - start.tv_sec > 120)
            break;
        if (::poll(connections.data(), connections.size(), 1000) < 0)
            break;
        for (std::size_t i = 0; i < connections.size(); ++i) {
            pollfd &connection = connections[i];
            if (connection.fd < 0 || connection.revents == 0)
                continue;
            char buffer[4096];
            const ssize_t n = ::read(connection.fd, buffer, sizeof(buffer));
            if (n > 0) {
                received[i].append(buffer, std::size_t(n));
                continue;
            }
            // The end, or a reset after the answer.
            ++closed;
            if (!received[i].empty() && received[i].back() == '\n') {
                ++answered;
                if (first.empty())
                    first = received[i];
            }
            // Kept, as the peer would keep it: only no longer watched.
            connection.fd = -1;
        }
    }
    std::printf("answered %d closed %d of %d\n%s", answered, closed, count, first.c_str());
    std::fflush(stdout);
    // The connections are held until standard input ends.
    char ignored[256];
    while (::read(0, ignored, sizeof(ignored)) > 0) {
    }
    return 0;
}

int each(int count, const char *path, const std::string &line)
{
    rlimit limit = {};
    if (::getrlimit(RLIMIT_NOFILE, &limit) == 0 && limit.rlim_cur < limit.rlim_max) {
        limit.rlim_cur = limit.rlim_max;
        ::setrlimit(RLIMIT_NOFILE, &limit);
    }
    std::vector<int> connections;
    for (int i = 0; i < count; ++i) {
        const int fd = connectTo(path);
        if (fd < 0)
            return 2;
        // Refused at once, the connection may be closed before the line is sent.
        const ssize_t sent = ::send(fd, line.data(), line.size(), MSG_NOSIGNAL);
        if (sent != ssize_t(line.size()) && !(sent < 0 && (errno == EPIPE || errno == ECONNRESET))) {
            std::perror("send");
            return 2;
        }
        connections.push_back(fd);
    }
    for (const int fd : connections) {
        std::string received;
        char buffer[4096];
        ssize_t n = 0;
        while ((n = ::read(fd, buffer, sizeof(buffer))) > 0)
            received.append(buffer, std::size_t(n));
        ::close(fd);
        if (received.empty() || received.back() != '\n')
            received = "\n";
        std::fwrite(received.data(), 1, received.size(), stdout);
    }
    return 0;
}

int churn(int seconds, const char *path)
{
    timespec start = {};
    ::clock_gettime(CLOCK_MONOTONIC, &start);
    long connections = 0;
    for (;;) {
        timespec now = {};
        ::clock_gettime(CLOCK_MONOTONIC, &now);
        const double elapsed = double(now.tv_sec - start.tv_sec) + double(now.tv_nsec - start.tv_nsec) / 1e9;
        if (elapsed >= seconds) {
            std::printf("connections %ld in %.2f s\n", connections, elapsed);
            return 0;
        }
        const int fd = connectTo(path);
        if (fd < 0)
            return 2;
        ::close(fd);
        ++connections;
    }
}

} // namespace

int main(int argc, char **argv)
{
    if (argc == 4 && std::strcmp(argv[1], "--hold") == 0)
        return hold(std::atoi(argv[2]), argv[3]);
    if (argc == 5 && std::strcmp(argv[1], "--each") == 0)
        return each(std::atoi(argv[2]), argv[3], std::string(argv[4]) + "\n");
    if (argc == 4 && std::strcmp(argv[1], "--churn") == 0)
        return churn(std::atoi(argv[2]), argv[3]);
    if (argc != 3) {
        std::fprintf(stderr, "usage: %s SOCKET LINE | --hold COUNT SOCKET | --each COUNT SOCKET LINE | --churn SECONDS SOCKET\n", argv[0]);
        return 1;
    }
    const int fd = connectTo(argv[1]);
    if (fd < 0)
        return 2;
    // A helper that refuses at once may close before the line is sent: its
    // answer is read all the same.
    const std::string line = std::string(argv[2]) + "\n";
    const ssize_t sent = ::send(fd, line.data(), line.size(), MSG_NOSIGNAL);
    if (sent != ssize_t(line.size()) && !(sent < 0 && (errno == EPIPE || errno == ECONNRESET))) {
        std::perror("send");
        return 2;
    }
    char buffer[4096];
    ssize_t n = 0;
    while ((n = ::read(fd, buffer, sizeof(buffer))) > 0)
        std::fwrite(buffer, 1, std::size_t(n), stdout);
    ::close(fd);
    return 0;
}
