#include "usbbackend.h"

#include <libusb.h>

UsbBackend::~UsbBackend() = default;

namespace {

class LibUsbBackend final : public UsbBackend
{
public:
    int init() override { return libusb_init(nullptr); }

    int forEachDevice(const std::function<void(const UsbDeviceEntry &)> &visit) override
    {
        libusb_device **list = nullptr;
        const ssize_t count = libusb_get_device_list(nullptr, &list);
        if (count < 0)
            return static_cast<int>(count);
        for (ssize_t i = 0; i < count; ++i) {
            libusb_device_descriptor descriptor{};
            UsbDeviceEntry entry{list[i], false, 0, 0};
            if (libusb_get_device_descriptor(list[i], &descriptor) == 0) {
                entry.descriptorRead = true;
                entry.vendorId = descriptor.idVendor;
                entry.productId = descriptor.idProduct;
            }
            visit(entry);
        }
        // Open handles keep their own reference to the device.
        libusb_free_device_list(list, 1);
        return static_cast<int>(count);
    }

    int open(void *device, void **handle) override
    {
        libusb_device_handle *h = nullptr;
        const int rc = libusb_open(static_cast<libusb_device *>(device), &h);
        *handle = h;
        return rc;
    }

    void close(void *handle) override { libusb_close(static_cast<libusb_device_handle *>(handle)); }

    int claimInterface(void *handle, int interface) override
    {
        return libusb_claim_interface(static_cast<libusb_device_handle *>(handle), interface);
    }

    int releaseInterface(void *handle, int interface) override
    {
        return libusb_release_interface(static_cast<libusb_device_handle *>(handle), interface);
    }

    int activeEndpoints(void *handle, std::vector<UsbEndpoint> &endpoints) override
    {
        libusb_device *device = libusb_get_device(static_cast<libusb_device_handle *>(handle));
        libusb_config_descriptor *config = nullptr;
        const int rc = libusb_get_active_config_descriptor(device, &config);
        if (rc != 0)
            return rc;
        endpoints.clear();
        if (config->bNumInterfaces > 0 && config->interface[0].num_altsetting > 0) {
            const libusb_interface_descriptor &alt = config->interface[0].altsetting[0];
            for (int i = 0; i < alt.bNumEndpoints; ++i) {
                const libusb_endpoint_descriptor &ep = alt.endpoint[i];
                endpoints.push_back({ep.bEndpointAddress, ep.bmAttributes, ep.wMaxPacketSize});
            }
        }
        libusb_free_config_descriptor(config);
        return 0;
    }

    int controlTransfer(void *handle, uint8_t requestType, uint8_t request, uint16_t value,
                        uint16_t index, unsigned char *data, uint16_t length,
                        unsigned int timeout) override
    {
        return libusb_control_transfer(static_cast<libusb_device_handle *>(handle), requestType,
                                       request, value, index, data, length, timeout);
    }

    int bulkTransfer(void *handle, uint8_t endpoint, unsigned char *data, int length,
                     int *transferred, unsigned int timeout) override
    {
        return libusb_bulk_transfer(static_cast<libusb_device_handle *>(handle), endpoint, data,
                                    length, transferred, timeout);
    }
};

LibUsbBackend &libUsb()
{
    static LibUsbBackend backend;
    return backend;
}

UsbBackend *installed = nullptr;

} // namespace

UsbBackend &usbBackend()
{
    return installed ? *installed : libUsb();
}

void setUsbBackend(UsbBackend *backend)
{
    installed = backend;
}
