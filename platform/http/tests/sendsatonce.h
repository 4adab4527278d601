#pragma once

#include <QObject>
#include <QTcpSocket>

#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>

// Whether every socket under the server sends without waiting to fill a
// segment (TCP_NODELAY), and there is at least one.
inline bool socketsSendAtOnce(const QObject &server)
{
    int sockets = 0;
    for (const QTcpSocket *socket : server.findChildren<QTcpSocket *>()) {
        const int fd = int(socket->socketDescriptor());
        if (fd < 0)
            continue;
        int on = 0;
        socklen_t length = sizeof on;
        if (::getsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &on, &length) != 0 || !on)
            return false;
        ++sockets;
    }
    return sockets > 0;
}
