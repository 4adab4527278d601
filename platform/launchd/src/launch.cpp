#include "launch.h"

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include <fcntl.h>
#include <unistd.h>

namespace {

constexpr int firstDescriptor = 3;
bool activated = false;

bool parseNumber(const char *text, long &value)
{
    if (!text || !*text)
        return false;
    char *end = nullptr;
    errno = 0;
    value = std::strtol(text, &end, 10);
    return errno == 0 && end && *end == '\0';
}

std::vector<std::string> splitNames(const char *text)
{
    std::vector<std::string> names;
    if (!text)
        return names;
    std::string current;
    for (const char *p = text; *p; ++p) {
        if (*p == ':') {
            names.push_back(current);
            current.clear();
        } else {
            current += *p;
        }
    }
    names.push_back(current);
    return names;
}

} // namespace

int launch_activate_socket(const char *name, int **fds, std::size_t *cnt)
{
    if (!name || !fds || !cnt)
        return EINVAL;
    *fds = nullptr;
    *cnt = 0;
    if (activated)
        return EALREADY;

    long pid = 0;
    long count = 0;
    if (!parseNumber(std::getenv("LISTEN_PID"), pid) || pid != long(getpid())
        || !parseNumber(std::getenv("LISTEN_FDS"), count) || count < 0)
        return ESRCH;

    const std::vector<std::string> names = splitNames(std::getenv("LISTEN_FDNAMES"));
    std::vector<int> matching;
    for (long i = 0; i < count; ++i) {
        const int fd = firstDescriptor + int(i);
        // Not for child processes.
        fcntl(fd, F_SETFD, FD_CLOEXEC);
        if (size_t(i) < names.size() && names[size_t(i)] == name)
            matching.push_back(fd);
    }

    // The sockets are ours now; children must not see them as theirs.
    unsetenv("LISTEN_PID");
    unsetenv("LISTEN_FDS");
    unsetenv("LISTEN_FDNAMES");
    activated = true;

    if (matching.empty())
        return ENOENT;
    *fds = static_cast<int *>(std::malloc(matching.size() * sizeof(int)));
    if (!*fds)
        return ENOMEM;
    std::memcpy(*fds, matching.data(), matching.size() * sizeof(int));
    *cnt = matching.size();
    return 0;
}
