#pragma once

// Shared helpers for the device API tests: a USB bus below libusb whose
// tokens are simulated, a transport that records what the library sends,
// and a fixture that runs a simulated token on 127.0.0.1.

#include "r3api/finddev.h"
#include "r3api/r3api.h"
#include "r3api/r3apiinternal.h"
#include "r3api/tgcomm.h"
#include "r3api/usbbackend.h"
#include "simtoken/servers.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QTemporaryDir>

#include <array>
#include <cstring>

#include <deque>
#include <memory>
#include <set>
#include <string>
#include <vector>

namespace tokentest {

constexpr int UsbTimeout = -7; // LIBUSB_ERROR_TIMEOUT

struct FakeUsbDevice {
    uint16_t vendorId = FindDevLibUsb::VendorId;
    uint16_t productId = FindDevLibUsb::ProductId;
    bool descriptorRead = true;
    bool openFails = false;
    bool claimRefused = false;
    bool controlFails = false;
    bool outFails = false; // bulk OUT transfers fail (the token was unplugged)
    std::vector<UsbEndpoint> endpoints{{0x81, 2, 64}, {0x02, 2, 64}};
    simtoken::SimToken *token = nullptr; // nobody answers without one
    unsigned int inChunk = 0;            // deliver answers in pieces of this size
    // What the host did
    std::vector<int> outTransfers;       // lengths of bulk OUT transfers
    std::vector<uint8_t> lastOut;        // bytes of the last non-empty one
    std::vector<unsigned int> inTimeouts;
    int opens = 0;
    int claims = 0;
    int releases = 0;
    std::deque<uint8_t> pendingIn;
    std::vector<uint8_t> pendingOut;
};

// A USB bus below libusb; each handle is a heap object that must be closed.
class FakeUsbBus : public UsbBackend
{
public:
    FakeUsbBus() { setUsbBackend(this); }
    ~FakeUsbBus() override { setUsbBackend(nullptr); }

    FakeUsbDevice &add(FakeUsbDevice device = FakeUsbDevice())
    {
        devices.push_back(std::make_unique<FakeUsbDevice>(device));
        return *devices.back();
    }
    int openHandles() const { return int(handles.size()); }
    int listings = 0;

    int init() override { return 0; }
    int forEachDevice(const std::function<void(const UsbDeviceEntry &)> &visit) override
    {
        ++listings;
        for (auto &device : devices)
            visit({device.get(), device->descriptorRead, device->vendorId, device->productId});
        return int(devices.size());
    }
    int open(void *device, void **handle) override
    {
        auto *d = static_cast<FakeUsbDevice *>(device);
        if (d->openFails)
            return -3;
        ++d->opens;
        auto *h = new Handle{d};
        handles.insert(h);
        *handle = h;
        return 0;
    }
    void close(void *handle) override
    {
        auto *h = static_cast<Handle *>(handle);
        EXPECT_EQ(handles.erase(h), 1u) << "closing a handle that is not open";
        delete h;
    }
    int claimInterface(void *handle, int) override
    {
        FakeUsbDevice *d = device(handle);
        if (d->claimRefused)
            return -6; // busy
        ++d->claims;
        return 0;
    }
    int releaseInterface(void *handle, int) override
    {
        ++device(handle)->releases;
        return 0;
    }
    int activeEndpoints(void *handle, std::vector<UsbEndpoint> &endpoints) override
    {
        endpoints = device(handle)->endpoints;
        return 0;
    }
    int controlTransfer(void *handle, uint8_t type, uint8_t, uint16_t, uint16_t, unsigned char *, uint16_t,
                        unsigned int) override
    {
        EXPECT_EQ(type, 0x21);
        return device(handle)->controlFails ? -1 : 0;
    }
    int bulkTransfer(void *handle, uint8_t endpoint, unsigned char *data, int length, int *transferred,
                     unsigned int timeout) override
    {
        FakeUsbDevice *d = device(handle);
        if (endpoint & 0x80) {
            d->inTimeouts.push_back(timeout);
            if (d->pendingIn.empty()) {
                *transferred = 0;
                return UsbTimeout;
            }
            unsigned int n = std::min<unsigned int>(unsigned(length), unsigned(d->pendingIn.size()));
            if (d->inChunk)
                n = std::min(n, d->inChunk);
            for (unsigned int i = 0; i < n; ++i) {
                data[i] = d->pendingIn.front();
                d->pendingIn.pop_front();
            }
            *transferred = int(n);
            return 0;
        }
        if (d->outFails)
            return -1; // LIBUSB_ERROR_IO
        d->outTransfers.push_back(length);
        if (length > 0)
            d->lastOut.assign(data, data + length);
        *transferred = length;
        d->pendingOut.insert(d->pendingOut.end(), data, data + length);
        serve(*d);
        return 0;
    }

    std::vector<std::unique_ptr<FakeUsbDevice>> devices;

private:
    struct Handle {
        FakeUsbDevice *device;
    };
    static FakeUsbDevice *device(void *handle) { return static_cast<Handle *>(handle)->device; }

    // The token side of the USB frames: request frame in, answer frame out.
    static void serve(FakeUsbDevice &d)
    {
        auto &out = d.pendingOut;
        while (out.size() >= 4) {
            const uint16_t n = uint16_t(out[0] | out[1] << 8);
            if (out.size() < size_t(n) + 4)
                return;
            const simtoken::Bytes telegram(out.begin() + 4, out.begin() + 4 + n);
            out.erase(out.begin(), out.begin() + 4 + n);
            if (!d.token)
                continue;
            const simtoken::Bytes answer = d.token->handle(telegram);
            const uint16_t m = uint16_t(answer.size());
            const uint8_t header[4] = {uint8_t(m), uint8_t(m >> 8), uint8_t(~m), uint8_t(uint16_t(~m) >> 8)};
            d.pendingIn.insert(d.pendingIn.end(), header, header + 4);
            d.pendingIn.insert(d.pendingIn.end(), answer.begin(), answer.end());
        }
    }

    std::set<Handle *> handles;
};

// A transport that records the library's telegrams and receive parameters
// and answers with a prepared telegram.
class RecordingTgComm : public TgComm
{
public:
    struct Recv {
        unsigned int length, timeout, poll, delay;
    };
    explicit RecordingTgComm(bool pushPull = false) : m_pushPull(pushPull) {}

    unsigned int initTgComm(const char *, void *) override { return 0; }
    unsigned int send(const unsigned char *telegram, unsigned int length) override
    {
        sent.emplace_back(telegram, telegram + length);
        return 0;
    }
    unsigned int recv(unsigned char *buffer, unsigned int length, unsigned int timeout, unsigned int poll,
                      unsigned int delay) override
    {
        recvs.push_back({length, timeout, poll, delay});
        std::vector<unsigned char> answer = answers.empty() ? defaultAnswer : answers.front();
        if (!answers.empty())
            answers.pop_front();
        std::memcpy(buffer, answer.data(), std::min<size_t>(length, answer.size()));
        return 0;
    }
    bool pushPullTransferNecessary() override { return m_pushPull; }

    uint32_t code(size_t i) const { return getLE32(sent.at(i).data()); }

    std::vector<std::vector<unsigned char>> sent;
    std::vector<Recv> recvs;
    std::deque<std::vector<unsigned char>> answers;
    std::vector<unsigned char> defaultAnswer = std::vector<unsigned char>(3076, 0);

private:
    bool m_pushPull;
};

inline std::vector<unsigned char> answerWords(std::initializer_list<uint32_t> words, size_t size = 0)
{
    std::vector<unsigned char> out;
    for (uint32_t w : words)
        for (int i = 0; i < 4; ++i)
            out.push_back(uint8_t(w >> (8 * i)));
    if (out.size() < size)
        out.resize(size, 0);
    return out;
}

inline Initialise_t networkInit(const char *address = "127.0.0.1")
{
    Initialise_t init{};
    std::strncpy(init.path, address, sizeof init.path - 1);
    init.mode = R3API_MODE_NETWORK;
    return init;
}

inline Initialise_t serialInit(const std::array<uint8_t, 8> &serial, uint32_t interfaceType)
{
    Initialise_t init{};
    std::memcpy(init.serialNumber, serial.data(), 8);
    init.mode = R3API_MODE_SERIAL;
    init.interfaceType = interfaceType;
    return init;
}

// No mounted volume unless a test lays one out.
class MountTable
{
public:
    MountTable() { FindDevMacOs::setMountTableSource([this] { return entries; }); }
    ~MountTable() { FindDevMacOs::setMountTableSource({}); }
    void add(const std::string &dir, const std::string &type = "vfat") { entries.push_back({dir, type}); }
    std::vector<MountEntry> entries;
};

// A simulated token on 127.0.0.1 at a free port, the library pointed at it,
// and a mount table and USB bus with nothing on them.
class SimTokenTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        token = std::make_unique<simtoken::SimToken>(config());
        server = std::make_unique<simtoken::TcpServer>(*token, "127.0.0.1", 0);
        ASSERT_TRUE(server->start());
        TgCommNetwork::setPort(server->port());
    }
    void TearDown() override
    {
        server.reset();
        token.reset();
        EXPECT_EQ(internalUsedHandles(), 0u) << "a test left a handle open";
    }
    virtual simtoken::TokenConfig config() { return simtoken::TokenConfig(); }

    uint32_t open()
    {
        Initialise_t init = networkInit();
        uint32_t handle = 0;
        EXPECT_EQ(R3API_Initialise(&init, &handle), 0u);
        return handle;
    }

    FakeUsbBus usb;
    MountTable mounts;
    std::unique_ptr<simtoken::SimToken> token;
    std::unique_ptr<simtoken::TcpServer> server;
};

inline int openFileDescriptors()
{
    return int(QDir(QStringLiteral("/proc/self/fd")).entryList(QDir::NoDotAndDotDot | QDir::AllEntries).size());
}

} // namespace tokentest
