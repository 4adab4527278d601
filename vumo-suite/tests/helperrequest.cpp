// vumo-helper-request SOCKET LINE: sends one request line to the helper and
// prints what comes back. Plain C++ so that it runs as any user.
#include <cstdio>
#include <cstring>
#include <string>

#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

int main(int argc, char **argv)
{
    if (argc != 3) {
        std::fprintf(stderr, "usage: %s SOCKET LINE\n", argv[0]);
        return 1;
    }
    const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_un address = {};
    address.sun_family = AF_UNIX;
    std::strncpy(address.sun_path, argv[1], sizeof(address.sun_path) - 1);
    if (fd < 0 || ::connect(fd, reinterpret_cast<sockaddr *>(&address), sizeof(address)) != 0) {
        std::perror("connect");
        return 2;
    }
    const std::string line = std::string(argv[2]) + "\n";
    if (::write(fd, line.data(), line.size()) != ssize_t(line.size())) {
        std::perror("write");
        return 2;
    }
    char buffer[4096];
    ssize_t n = 0;
    while ((n = ::read(fd, buffer, sizeof(buffer))) > 0)
        std::fwrite(buffer, 1, std::size_t(n), stdout);
    ::close(fd);
    return 0;
}
