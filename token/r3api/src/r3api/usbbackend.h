#pragma once

// The thin layer between the USB transport and discovery on one side and
// libusb on the other. The real backend calls libusb's default context;
// tests install their own to stand for a token on the bus.

#include <cstdint>
#include <functional>
#include <vector>

struct UsbEndpoint {
    uint8_t address;
    uint8_t attributes;
    uint16_t maxPacketSize;
};

struct UsbDeviceEntry {
    void *device;
    bool descriptorRead;
    uint16_t vendorId;
    uint16_t productId;
};

class UsbBackend
{
public:
    virtual ~UsbBackend();

    // All results follow libusb: 0 or a count on success, negative on error.
    virtual int init() = 0;
    // Calls the visitor for each device of a fresh device list, then frees
    // the list. Returns the number of devices or an error.
    virtual int forEachDevice(const std::function<void(const UsbDeviceEntry &)> &visit) = 0;
    virtual int open(void *device, void **handle) = 0;
    virtual void close(void *handle) = 0;
    virtual int claimInterface(void *handle, int interface) = 0;
    virtual int releaseInterface(void *handle, int interface) = 0;
    // Endpoints of the first alternate setting of the first interface of the
    // active configuration, in descriptor order.
    virtual int activeEndpoints(void *handle, std::vector<UsbEndpoint> &endpoints) = 0;
    virtual int controlTransfer(void *handle, uint8_t requestType, uint8_t request, uint16_t value,
                                uint16_t index, unsigned char *data, uint16_t length,
                                unsigned int timeout) = 0;
    virtual int bulkTransfer(void *handle, uint8_t endpoint, unsigned char *data, int length,
                             int *transferred, unsigned int timeout) = 0;
};

// The backend in use; libusb's unless a test installed another.
UsbBackend &usbBackend();
// Installs a backend (not owned); nullptr returns to libusb.
void setUsbBackend(UsbBackend *backend);
