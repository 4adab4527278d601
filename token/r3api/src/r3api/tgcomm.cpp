#include "tgcomm.h"

#include "usbbackend.h"

#include <arpa/inet.h>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/time.h>
#include <unistd.h>

#include <atomic>

namespace {

constexpr unsigned int UsbTimeoutMs = 4000;
constexpr unsigned int FrameHeader = 4;

void sleepMs(unsigned int ms)
{
    if (ms > 0)
        usleep(static_cast<useconds_t>(ms) * 1000);
}

uint32_t readU32(const unsigned char *p)
{
    return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24;
}

void writeU32(unsigned char *p, uint32_t v)
{
    p[0] = v & 0xFF;
    p[1] = (v >> 8) & 0xFF;
    p[2] = (v >> 16) & 0xFF;
    p[3] = (v >> 24) & 0xFF;
}

void writeU16(unsigned char *p, uint16_t v)
{
    p[0] = v & 0xFF;
    p[1] = (v >> 8) & 0xFF;
}

std::atomic<uint16_t> networkPort{TgCommNetwork::DefaultPort};

} // namespace

// ---------------------------------------------------------------------------

TgComm::TgComm()
{
    std::memset(m_cmdFileName, 0, sizeof m_cmdFileName);
    std::memset(m_respFileName, 0, sizeof m_respFileName);
    std::memcpy(m_cmdFileName, "/cmd", 4);
    std::memcpy(m_respFileName, "/resp", 5);
}

TgComm::~TgComm() = default;

// ---------------------------------------------------------------------------

void TgFrameReceiver::reset()
{
    m_headerComplete = false;
    m_headerReceived = 0;
    m_payloadReceived = 0;
    m_payloadExpected = 0;
    m_answerLength = 0;
}

unsigned int TgFrameReceiver::feed(const unsigned char *data, unsigned int length)
{
    unsigned int pos = 0;
    if (!m_headerComplete) {
        const unsigned int take = std::min(FrameHeader - m_headerReceived, length);
        std::memcpy(m_header + m_headerReceived, data, take);
        m_headerReceived += take;
        pos = take;
        if (m_headerReceived < FrameHeader)
            return NeedMore;
        const uint16_t m = uint16_t(m_header[0] | m_header[1] << 8);
        const uint16_t complement = uint16_t(m_header[2] | m_header[3] << 8);
        if (m > TG_MAX_TELEGRAM || m != uint16_t(~complement))
            return BadHeader;
        m_headerComplete = true;
        m_payloadReceived = 0;
        m_payloadExpected = m;
    }
    const unsigned int take = std::min(m_payloadExpected - m_payloadReceived, length - pos);
    std::memcpy(m_payload + m_payloadReceived, data + pos, take);
    m_payloadReceived += take;
    // Bytes beyond the expected answer are dropped.
    return m_payloadReceived < m_payloadExpected ? NeedMore : Complete;
}

unsigned int TgFrameReceiver::finish(unsigned char *buffer, unsigned int length)
{
    m_answerLength = m_payloadExpected;
    if (m_answerLength >= 4 && readU32(m_payload) == TG_DEVICE_ERROR)
        return m_answerLength >= 8 ? readU32(m_payload + 4) : 4;
    if (length < m_answerLength)
        m_answerLength = length;
    if (buffer)
        std::memcpy(buffer, m_payload, m_answerLength);
    return 0;
}

// ---------------------------------------------------------------------------

TgCommLibUsb::TgCommLibUsb() = default;

TgCommLibUsb::~TgCommLibUsb()
{
    if (!m_handle)
        return;
    if (m_claimed)
        usbBackend().releaseInterface(m_handle, 0);
    usbBackend().close(m_handle);
}

void *TgCommLibUsb::takeHandle()
{
    void *handle = m_handle;
    if (handle && m_claimed)
        usbBackend().releaseInterface(handle, 0);
    m_handle = nullptr;
    m_claimed = false;
    return handle;
}

unsigned int TgCommLibUsb::initTgComm(const char *, void *deviceHandle)
{
    UsbBackend &usb = usbBackend();
    m_handle = deviceHandle;
    if (!m_handle)
        return 1;
    if (usb.claimInterface(m_handle, 0) != 0) {
        // Another user holds the token; the handle stays with the caller.
        m_handle = nullptr;
        return 30;
    }
    m_claimed = true;

    std::vector<UsbEndpoint> endpoints;
    if (usb.activeEndpoints(m_handle, endpoints) != 0)
        return 1;
    bool haveIn = false;
    bool haveOut = false;
    for (const UsbEndpoint &ep : endpoints) {
        if ((ep.attributes & 0x03) != 2)
            continue;
        if ((ep.address & 0x80) && !haveIn) {
            m_epIn = ep.address;
            haveIn = true;
        } else if (!(ep.address & 0x80) && !haveOut) {
            m_epOut = ep.address;
            m_outPacketSize = ep.maxPacketSize;
            haveOut = true;
        }
    }
    if (!haveIn || !haveOut)
        return 1;
    if (!resetDeviceProtocol())
        return 1;

    // Drain whatever an earlier user left in the IN pipe.
    unsigned char stale[TG_MAX_TELEGRAM];
    int got = 0;
    usb.bulkTransfer(m_handle, m_epIn, stale, sizeof stale, &got, 20);
    m_rxTimeout = UsbTimeoutMs;
    return 0;
}

bool TgCommLibUsb::resetDeviceProtocol()
{
    return usbBackend().controlTransfer(m_handle, 0x21, 0, 0, 0, nullptr, 0, UsbTimeoutMs) >= 0;
}

bool TgCommLibUsb::recvEpIn(unsigned char *buffer, unsigned int length, unsigned int &received)
{
    int got = 0;
    const int rc = usbBackend().bulkTransfer(m_handle, m_epIn, buffer, static_cast<int>(length), &got, m_rxTimeout);
    received = got > 0 ? static_cast<unsigned int>(got) : 0;
    return rc == 0;
}

unsigned int TgCommLibUsb::setUInt16(unsigned char *buffer, unsigned int offset, unsigned short value)
{
    writeU16(buffer + offset, value);
    return 2;
}

unsigned short TgCommLibUsb::getUInt16(unsigned char *buffer, unsigned int offset)
{
    return static_cast<unsigned short>(buffer[offset] | buffer[offset + 1] << 8);
}

unsigned int TgCommLibUsb::getUInt32(unsigned char *buffer, unsigned int offset)
{
    return readU32(buffer + offset);
}

unsigned int TgCommLibUsb::send(const unsigned char *telegram, unsigned int length)
{
    if (length > TG_MAX_TELEGRAM || !m_handle)
        return 1;
    resetReceiver();
    unsigned char frame[TG_MAX_TELEGRAM + FrameHeader];
    setUInt16(frame, 0, static_cast<unsigned short>(length));
    setUInt16(frame, 2, static_cast<unsigned short>(~length));
    std::memcpy(frame + FrameHeader, telegram, length);
    int sent = 0;
    if (usbBackend().bulkTransfer(m_handle, m_epOut, frame, static_cast<int>(length + FrameHeader), &sent, UsbTimeoutMs) != 0)
        return 3;
    // A transfer that ends on a packet boundary needs a zero-length packet.
    if (m_outPacketSize > 0 && (uint16_t(sent) & uint16_t(m_outPacketSize - 1)) == 0) {
        int zlp = 0;
        if (usbBackend().bulkTransfer(m_handle, m_epOut, frame, 0, &zlp, UsbTimeoutMs) != 0)
            return 3;
    }
    return 0;
}

unsigned int TgCommLibUsb::recv(unsigned char *buffer, unsigned int length, unsigned int timeoutMs,
                                unsigned int, unsigned int initialDelayMs)
{
    if (!m_handle)
        return 1;
    sleepMs(initialDelayMs);
    m_rxTimeout = timeoutMs;
    unsigned char chunk[TG_MAX_TELEGRAM + FrameHeader];
    for (;;) {
        unsigned int received = 0;
        if (!recvEpIn(chunk, sizeof chunk, received))
            return 4;
        const unsigned int state = handleRxData(chunk, received);
        if (state == TgFrameReceiver::BadHeader)
            return 4;
        if (state == TgFrameReceiver::Complete)
            return m_rx.finish(buffer, length);
    }
}

// ---------------------------------------------------------------------------

TgCommMacOs::TgCommMacOs()
{
    writeU32(m_cmdBlock + 508, m_marker);
}

TgCommMacOs::~TgCommMacOs()
{
    if (m_cmdFd != -1)
        ::close(m_cmdFd);
    if (m_respFd != -1)
        ::close(m_respFd);
}

namespace {

// Linux has no per-descriptor cache switch; dropping the cached pages makes
// the next read go to the medium, which is what the token needs.
bool dropCache(int fd)
{
    return posix_fadvise(fd, 0, 0, POSIX_FADV_DONTNEED) == 0;
}

int openUncached(const char *dir, const char *name, int flags)
{
    char path[256];
    std::snprintf(path, sizeof path, "%s%s", dir, name);
    const int fd = ::open(path, flags | O_SYNC | O_CLOEXEC);
    if (fd == -1)
        return -1;
    if (!dropCache(fd)) {
        ::close(fd);
        return -1;
    }
    return fd;
}

} // namespace

unsigned int TgCommMacOs::initTgComm(const char *path, void *)
{
    if (!path)
        return 18;
    DIR *dir = opendir(path);
    if (!dir)
        return 18;
    closedir(dir);
    m_cmdFd = openUncached(path, m_cmdFileName, O_WRONLY);
    if (m_cmdFd == -1)
        return 17;
    m_respFd = openUncached(path, m_respFileName, O_RDWR);
    if (m_respFd == -1)
        return 17;
    return 0;
}

bool TgCommMacOs::carriesTokenMarker(const char *path)
{
    char file[256];
    std::snprintf(file, sizeof file, "%s%s", path, "/cmd");
    const int fd = ::open(file, O_RDONLY | O_CLOEXEC);
    if (fd == -1)
        return false;
    struct stat st {};
    unsigned char block[BlockSize];
    const bool ok = fstat(fd, &st) == 0 && S_ISREG(st.st_mode) && st.st_size == BlockSize
            && pread(fd, block, BlockSize, 0) == static_cast<ssize_t>(BlockSize)
            && readU32(block + 508) == BlockMarker;
    ::close(fd);
    return ok;
}

unsigned int TgCommMacOs::send(const unsigned char *telegram, unsigned int length)
{
    // The block marker takes the last four bytes of the block.
    if (length > TG_MAX_DRIVE_TELEGRAM)
        return 1;
    if (m_cmdFd == -1 || m_respFd == -1)
        return 3;
    if (lseek(m_respFd, 0, SEEK_SET) != 0 || write(m_respFd, m_zeroBlock, BlockSize) != static_cast<ssize_t>(BlockSize))
        return 3;
    std::memset(m_cmdBlock, 0, 508);
    std::memcpy(m_cmdBlock, telegram, length);
    if (lseek(m_cmdFd, 0, SEEK_SET) != 0 || write(m_cmdFd, m_cmdBlock, BlockSize) != static_cast<ssize_t>(BlockSize))
        return 3;
    return 0;
}

unsigned int TgCommMacOs::recv(unsigned char *buffer, unsigned int length, unsigned int timeoutMs,
                               unsigned int pollMs, unsigned int initialDelayMs)
{
    sleepMs(initialDelayMs);
    if (timeoutMs == 0)
        return 5;
    if (m_respFd == -1)
        return 4;
    unsigned int elapsed = 0;
    for (;;) {
        dropCache(m_respFd);
        if (lseek(m_respFd, 0, SEEK_SET) != 0 || read(m_respFd, m_respBlock, BlockSize) != static_cast<ssize_t>(BlockSize))
            return 4;
        if (readU32(m_respBlock) != 0 && readU32(m_respBlock + 508) == m_marker)
            break;
        // A zero polling interval would spin without ever reaching the timeout.
        const unsigned int step = pollMs > 0 ? pollMs : 1;
        sleepMs(step);
        elapsed += step;
        if (elapsed >= timeoutMs)
            return 5;
    }
    if (readU32(m_respBlock) == TG_DEVICE_ERROR)
        return readU32(m_respBlock + 4);
    if (buffer)
        std::memcpy(buffer, m_respBlock, std::min(length, BlockSize));
    return 0;
}

// ---------------------------------------------------------------------------

TgCommNetwork::TgCommNetwork() = default;

TgCommNetwork::~TgCommNetwork()
{
    disconnectFromHost();
}

void TgCommNetwork::setPort(uint16_t port)
{
    networkPort = port;
}

uint16_t TgCommNetwork::port()
{
    return networkPort;
}

void TgCommNetwork::disconnectFromHost()
{
    if (m_socket == -1)
        return;
    shutdown(m_socket, SHUT_RDWR);
    ::close(m_socket);
    m_socket = -1;
}

bool TgCommNetwork::setTimeout(unsigned int timeoutMs)
{
    timeval tv{};
    tv.tv_sec = timeoutMs / 1000;
    tv.tv_usec = (timeoutMs % 1000) * 1000;
    const bool ok = setsockopt(m_socket, SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof tv) == 0
            && setsockopt(m_socket, SOL_SOCKET, SO_SNDTIMEO, &tv, sizeof tv) == 0;
    if (ok)
        m_timeout = timeoutMs;
    return ok;
}

unsigned int TgCommNetwork::initTgComm(const char *path, void *)
{
    disconnectFromHost();
    if (!path)
        return 1;
    m_socket = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (m_socket == -1)
        return 1;
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(port());
    address.sin_addr.s_addr = inet_addr(path);
    if (::connect(m_socket, reinterpret_cast<sockaddr *>(&address), sizeof address) != 0
        || !setTimeout(4000)) {
        ::close(m_socket);
        m_socket = -1;
        return 1;
    }
    return 0;
}

unsigned int TgCommNetwork::send(const unsigned char *telegram, unsigned int length)
{
    if (length > TG_MAX_TELEGRAM)
        return 1;
    resetReceiver();
    if (m_socket == -1)
        return 3;
    unsigned char frame[TG_MAX_TELEGRAM + 16] = {};
    const unsigned int framed = length + 12;
    writeU16(frame, static_cast<uint16_t>(framed));
    writeU16(frame + 2, static_cast<uint16_t>(~framed));
    writeU16(frame + 4, 4000);
    std::memcpy(frame + 16, telegram, length);
    // A vanished peer must give a code, not a SIGPIPE.
    const ssize_t sent = ::send(m_socket, frame, length + 16, MSG_NOSIGNAL);
    return sent == static_cast<ssize_t>(length + 16) ? 0 : 3;
}

unsigned int TgCommNetwork::recv(unsigned char *buffer, unsigned int length, unsigned int timeoutMs,
                                 unsigned int, unsigned int initialDelayMs)
{
    sleepMs(initialDelayMs);
    if (m_socket == -1)
        return 4;
    if (timeoutMs != m_timeout)
        setTimeout(timeoutMs);
    unsigned char chunk[TG_MAX_TELEGRAM + FrameHeader];
    for (;;) {
        const ssize_t got = ::recv(m_socket, chunk, sizeof chunk, 0);
        if (got <= 0)
            return 4;
        const unsigned int state = handleRxData(chunk, static_cast<unsigned int>(got));
        if (state == TgFrameReceiver::BadHeader)
            return 4;
        if (state == TgFrameReceiver::Complete)
            return m_rx.finish(buffer, length);
    }
}
