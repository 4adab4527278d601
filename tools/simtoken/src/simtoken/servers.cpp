#include "servers.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <cstring>
#include <map>

namespace simtoken {

namespace {

constexpr uint32_t BlockMarker = 0xAA550001;
constexpr size_t BlockSize = 512;

uint16_t u16(const Bytes &b, size_t offset)
{
    return uint16_t(b[offset] | b[offset + 1] << 8);
}

void sendAll(int fd, const uint8_t *data, size_t length)
{
    while (length > 0) {
        const ssize_t sent = ::send(fd, data, length, MSG_NOSIGNAL);
        if (sent <= 0)
            return;
        data += sent;
        length -= size_t(sent);
    }
}

void pause(int ms)
{
    std::this_thread::sleep_for(std::chrono::milliseconds(ms));
}

} // namespace

TcpServer::TcpServer(SimToken &token, std::string address, uint16_t port)
    : m_token(token), m_address(std::move(address)), m_port(port)
{
}

TcpServer::~TcpServer()
{
    stop();
}

bool TcpServer::start()
{
    // A test token answers anybody who connects: keep it on the loopback net.
    in_addr requested{};
    if (inet_pton(AF_INET, m_address.c_str(), &requested) != 1 || (ntohl(requested.s_addr) >> 24) != 127)
        return false;
    m_listen = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (m_listen == -1)
        return false;
    const int on = 1;
    setsockopt(m_listen, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(m_port);
    if (inet_pton(AF_INET, m_address.c_str(), &address.sin_addr) != 1
        || bind(m_listen, reinterpret_cast<sockaddr *>(&address), sizeof address) != 0
        || listen(m_listen, 16) != 0 || pipe2(m_wake, O_CLOEXEC) != 0) {
        ::close(m_listen);
        m_listen = -1;
        return false;
    }
    socklen_t length = sizeof address;
    getsockname(m_listen, reinterpret_cast<sockaddr *>(&address), &length);
    m_port = ntohs(address.sin_port);
    m_thread = std::thread([this] { run(); });
    return true;
}

void TcpServer::stop()
{
    if (m_thread.joinable()) {
        const char byte = 0;
        (void)!write(m_wake[1], &byte, 1);
        m_thread.join();
    }
    for (int &fd : {std::ref(m_listen), std::ref(m_wake[0]), std::ref(m_wake[1])}) {
        if (fd != -1)
            ::close(fd);
        fd = -1;
    }
}

void TcpServer::run()
{
    std::map<int, Bytes> clients;
    auto closeClient = [&](int fd) {
        ::close(fd);
        clients.erase(fd);
        m_connections = int(clients.size());
    };
    for (;;) {
        if (m_drop.exchange(false)) {
            while (!clients.empty())
                closeClient(clients.begin()->first);
        }
        std::vector<pollfd> fds{{m_wake[0], POLLIN, 0}, {m_listen, POLLIN, 0}};
        for (const auto &client : clients)
            fds.push_back({client.first, POLLIN, 0});
        if (poll(fds.data(), fds.size(), 50) < 0)
            continue;
        if (fds[0].revents)
            break;
        if (fds[1].revents & POLLIN) {
            const int fd = accept4(m_listen, nullptr, nullptr, SOCK_CLOEXEC);
            if (fd != -1) {
                const int on = 1;
                setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &on, sizeof on);
                clients[fd];
                m_connections = int(clients.size());
                ++m_accepted;
            }
        }
        for (size_t i = 2; i < fds.size(); ++i) {
            if (!fds[i].revents)
                continue;
            const int fd = fds[i].fd;
            uint8_t chunk[4096];
            const ssize_t got = ::recv(fd, chunk, sizeof chunk, 0);
            if (got <= 0) {
                closeClient(fd);
                continue;
            }
            Bytes &buffer = clients[fd];
            buffer.insert(buffer.end(), chunk, chunk + got);
            bool open = true;
            while (open && buffer.size() >= 4) {
                const uint16_t framed = u16(buffer, 0);
                if (framed != uint16_t(~u16(buffer, 2)) || framed < 12 || framed > 3072 + 12) {
                    closeClient(fd);
                    open = false;
                    break;
                }
                if (buffer.size() < size_t(framed) + 4)
                    break;
                const Bytes telegram(buffer.begin() + 16, buffer.begin() + framed + 4);
                buffer.erase(buffer.begin(), buffer.begin() + framed + 4);
                const Bytes answer = m_token.handle(telegram);
                const uint16_t m = uint16_t(answer.size());
                Bytes frame{uint8_t(m), uint8_t(m >> 8), uint8_t(~m), uint8_t(uint16_t(~m) >> 8)};
                frame.insert(frame.end(), answer.begin(), answer.end());
                switch (m_fault.load()) {
                case AnswerFault::None:
                    sendAll(fd, frame.data(), frame.size());
                    break;
                case AnswerFault::Split:
                    sendAll(fd, frame.data(), 3);
                    pause(20);
                    sendAll(fd, frame.data() + 3, 3);
                    pause(20);
                    sendAll(fd, frame.data() + 6, frame.size() - 6);
                    break;
                case AnswerFault::BadLength:
                    frame[0] = 0x01;
                    frame[1] = 0x0C; // 3073
                    frame[2] = uint8_t(~frame[0]);
                    frame[3] = uint8_t(~frame[1]);
                    sendAll(fd, frame.data(), frame.size());
                    break;
                case AnswerFault::BadComplement:
                    frame[2] ^= 0x01;
                    sendAll(fd, frame.data(), frame.size());
                    break;
                case AnswerFault::CloseMidAnswer:
                    sendAll(fd, frame.data(), frame.size() / 2);
                    closeClient(fd);
                    open = false;
                    break;
                case AnswerFault::Silent:
                    break;
                }
            }
        }
    }
    while (!clients.empty())
        closeClient(clients.begin()->first);
}

// ---------------------------------------------------------------------------

VolumeServer::VolumeServer(SimToken &token, std::string directory)
    : m_token(token), m_directory(std::move(directory))
{
}

VolumeServer::~VolumeServer()
{
    stop();
}

bool VolumeServer::prepareVolume(const std::string &directory)
{
    uint8_t block[BlockSize] = {};
    auto writeBlock = [&](const std::string &name) {
        const int fd = ::open((directory + "/" + name).c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
        if (fd == -1)
            return false;
        const bool ok = ::write(fd, block, BlockSize) == ssize_t(BlockSize);
        ::close(fd);
        return ok;
    };
    if (!writeBlock("resp"))
        return false;
    std::memcpy(block + 508, &BlockMarker, 4); // the host is little-endian like the token
    return writeBlock("cmd");
}

bool VolumeServer::start()
{
    if (m_running)
        return true;
    m_running = true;
    m_thread = std::thread([this] { run(); });
    return true;
}

void VolumeServer::stop()
{
    m_running = false;
    if (m_thread.joinable())
        m_thread.join();
}

void VolumeServer::run()
{
    const int cmd = ::open((m_directory + "/cmd").c_str(), O_RDWR | O_CLOEXEC);
    const int resp = ::open((m_directory + "/resp").c_str(), O_RDWR | O_CLOEXEC);
    while (m_running && cmd != -1 && resp != -1) {
        uint8_t block[BlockSize];
        uint32_t first = 0;
        uint32_t marker = 0;
        if (pread(cmd, block, BlockSize, 0) == ssize_t(BlockSize)) {
            std::memcpy(&first, block, 4);
            std::memcpy(&marker, block + 508, 4);
        }
        if (first == 0 || marker != BlockMarker) {
            pause(2);
            continue;
        }
        // Consume the command; the marker stays so the volume stays recognisable.
        const uint32_t zero = 0;
        (void)!pwrite(cmd, &zero, 4, 0);
        Bytes answer = m_token.handle(Bytes(block, block + 508));
        answer.resize(508, 0);
        // The marker goes last: the host counts the block only once it is there.
        (void)!pwrite(resp, answer.data(), 508, 0);
        (void)!pwrite(resp, &BlockMarker, 4, 508);
    }
    if (cmd != -1)
        ::close(cmd);
    if (resp != -1)
        ::close(resp);
}

} // namespace simtoken
