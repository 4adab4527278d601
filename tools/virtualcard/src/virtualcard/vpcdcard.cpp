#include "vpcdcard.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>

namespace virtualcard {

VpcdCard::VpcdCard(const CardImage &image, quint16 port, const QString &host)
    : m_image(image)
    , m_port(port)
    , m_host(host)
    , m_engine(image)
{
}

VpcdCard::~VpcdCard()
{
    remove();
}

bool VpcdCard::insert(int timeoutMs)
{
    if (m_connected)
        return true;
    remove(); // a connection that vpcd ended leaves its thread to collect

    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0)
        return false;
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(m_port);
    if (::inet_pton(AF_INET, m_host.toLatin1().constData(), &address.sin_addr) != 1
        || ::connect(fd, reinterpret_cast<sockaddr *>(&address), sizeof(address)) != 0) {
        ::close(fd);
        return false;
    }
    const int one = 1;
    ::setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof(one));

    {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_atrRequested = false;
        m_engine.reset();
    }
    m_stop = false;
    m_connected = true;
    m_thread = std::thread(&VpcdCard::run, this, fd);

    std::unique_lock<std::mutex> lock(m_mutex);
    return m_seen.wait_for(lock, std::chrono::milliseconds(timeoutMs), [this] { return m_atrRequested; });
}

void VpcdCard::remove()
{
    if (!m_thread.joinable())
        return;
    m_stop = true;
    m_thread.join();
}

QList<VpcdCard::Exchange> VpcdCard::exchanges() const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_exchanges;
}

void VpcdCard::clearExchanges()
{
    std::lock_guard<std::mutex> lock(m_mutex);
    m_exchanges.clear();
}

int VpcdCard::retriesLeft(int reference) const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_engine.retriesLeft(reference);
}

QList<QByteArray> VpcdCard::verifiedCertificates() const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_engine.verifiedCertificates();
}

// Reads size bytes, waking up regularly to notice remove().
bool VpcdCard::readExactly(int socket, char *buffer, size_t size)
{
    size_t done = 0;
    while (done < size) {
        if (m_stop)
            return false;
        pollfd entry{socket, POLLIN, 0};
        const int ready = ::poll(&entry, 1, 50);
        if (ready < 0 && errno != EINTR)
            return false;
        if (ready <= 0)
            continue;
        const ssize_t got = ::recv(socket, buffer + done, size - done, 0);
        if (got == 0)
            return false; // vpcd went away (pcscd stopped)
        if (got < 0) {
            if (errno == EINTR)
                continue;
            return false;
        }
        done += size_t(got);
    }
    return true;
}

bool VpcdCard::writeMessage(int socket, const QByteArray &payload)
{
    QByteArray frame;
    frame.append(char((payload.size() >> 8) & 0xFF));
    frame.append(char(payload.size() & 0xFF));
    frame.append(payload);
    size_t done = 0;
    while (done < size_t(frame.size())) {
        const ssize_t sent = ::send(socket, frame.constData() + done, size_t(frame.size()) - done, MSG_NOSIGNAL);
        if (sent < 0) {
            if (errno == EINTR)
                continue;
            return false;
        }
        done += size_t(sent);
    }
    return true;
}

void VpcdCard::run(int socket)
{
    int commands = 0;
    for (;;) {
        unsigned char header[2];
        if (!readExactly(socket, reinterpret_cast<char *>(header), sizeof(header)))
            break;
        const size_t length = size_t(header[0]) << 8 | header[1];
        if (length == 0)
            continue;
        QByteArray message(int(length), '\0');
        if (!readExactly(socket, message.data(), length))
            break;

        QByteArray answer;
        bool reply = true;
        {
            std::lock_guard<std::mutex> lock(m_mutex);
            if (length == 1) {
                switch (quint8(message[0])) {
                case 0: // power off
                case 1: // power on
                case 2: // reset
                    m_engine.reset();
                    reply = false;
                    break;
                case 4:
                    answer = m_engine.atr();
                    m_atrRequested = true;
                    break;
                default:
                    reply = false;
                    break;
                }
            } else {
                answer = m_engine.process(message);
                m_exchanges.append(Exchange{message, answer});
            }
        }
        if (length == 1 && quint8(message[0]) == 4)
            m_seen.notify_all();
        if (reply && !writeMessage(socket, answer))
            break;
        if (length > 1 && commands++ == m_pullAt)
            break;
    }
    ::close(socket);
    m_connected = false;
}

} // namespace virtualcard
