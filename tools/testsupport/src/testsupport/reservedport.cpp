#include "reservedport.h"

#include <QByteArray>
#include <QFile>
#include <QList>
#include <QRandomGenerator>

#include <cstddef>
#include <cstdio>

#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

namespace testsupport {

namespace {

// Below this lie the ports of programs a machine may run and the fixed ports
// the tests use themselves.
constexpr int lowest = 10000;

// The kernel's own range for port 0 and outgoing connections.
void kernelRange(int *first, int *last)
{
    *first = 32768;
    *last = 60999;
    QFile file(QStringLiteral("/proc/sys/net/ipv4/ip_local_port_range"));
    if (!file.open(QIODevice::ReadOnly))
        return;
    const QList<QByteArray> bounds = file.readAll().simplified().split(' ');
    bool firstRead = false;
    bool lastRead = false;
    const int readFirst = bounds.value(0).toInt(&firstRead);
    const int readLast = bounds.value(1).toInt(&lastRead);
    if (firstRead && lastRead) {
        *first = readFirst;
        *last = readLast;
    }
}

// The mark is a socket in the abstract namespace: it belongs to the network
// namespace, as the port does, and goes with the process, however it ends.
int markTaken(quint16 port)
{
    const int mark = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (mark < 0)
        return -1;
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    const int length = std::snprintf(address.sun_path + 1, sizeof(address.sun_path) - 1, "vumo-test-port-%u", port);
    const auto size = socklen_t(offsetof(sockaddr_un, sun_path) + 1 + std::size_t(length));
    if (::bind(mark, reinterpret_cast<const sockaddr *>(&address), size) != 0) {
        ::close(mark);
        return -1;
    }
    return mark;
}

// Whether a program outside the tests holds the port: bound as a listening
// service binds it (address reuse), on every address.
bool bindable(quint16 port)
{
    const int probe = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (probe < 0)
        return false;
    const int on = 1;
    ::setsockopt(probe, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(port);
    address.sin_addr.s_addr = htonl(INADDR_ANY);
    const bool bound = ::bind(probe, reinterpret_cast<const sockaddr *>(&address), sizeof address) == 0;
    ::close(probe);
    return bound;
}

} // namespace

ReservedPort::ReservedPort()
{
    int first = 0;
    int last = 0;
    kernelRange(&first, &last);
    QList<quint16> ports;
    for (int port = lowest; port <= 65535; ++port) {
        if (port < first || port > last)
            ports << quint16(port);
    }
    if (ports.isEmpty())
        qFatal("No port to reserve: the kernel's own range %d-%d leaves none of %d-65535.", first, last, lowest);
    const int start = int(QRandomGenerator::global()->bounded(quint32(ports.size())));
    for (int i = 0; i < ports.size(); ++i) {
        const quint16 port = ports.at((start + i) % ports.size());
        const int mark = markTaken(port);
        if (mark < 0)
            continue;
        if (!bindable(port)) {
            ::close(mark);
            continue;
        }
        m_port = port;
        m_mark = mark;
        return;
    }
    qFatal("No port to reserve: all of %d-65535 outside the kernel's range %d-%d are taken.", lowest, first, last);
}

ReservedPort::~ReservedPort()
{
    if (m_mark >= 0)
        ::close(m_mark);
}

} // namespace testsupport
