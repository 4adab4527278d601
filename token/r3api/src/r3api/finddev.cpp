#include "finddev.h"

#include "tgcomm.h"
#include "usbbackend.h"

#include <QStorageInfo>

#include <cstring>
#include <memory>
#include <mutex>

namespace {

uint64_t serialFromInfo(const GetTokenInfo_t &info)
{
    uint64_t serial = 0;
    std::memcpy(&serial, info.serialNumber, sizeof serial);
    return serial;
}

std::mutex mountSourceMutex;
FindDevMacOs::MountTableSource mountSource;

} // namespace

unsigned int internalGetTokenInfo(TgComm *tgComm, GetTokenInfo_t *info)
{
    if (!info)
        return 6;
    const unsigned char telegram[4] = {0x32, 0x11, 0, 0};
    unsigned int rc = tgComm->send(telegram, sizeof telegram);
    if (rc != 0)
        return rc;
    unsigned char answer[280] = {};
    rc = tgComm->recv(answer, sizeof answer, 4000, 10, 10);
    if (rc != 0)
        return rc;
    std::memcpy(info, answer + 4, sizeof(GetTokenInfo_t));
    return 0;
}

// ---------------------------------------------------------------------------

FindDev::FindDev()
{
    for (unsigned int i = 0; i < R3API_MAX_DEVICES; ++i) {
        m_state[i] = 0;
        m_serial[i] = 0;
        m_name[i] = "-";
        m_usbHandle[i] = nullptr;
    }
}

FindDev::~FindDev() = default;

void *FindDev::takeUsbHandle(unsigned int i)
{
    void *handle = m_usbHandle[i];
    m_usbHandle[i] = nullptr;
    return handle;
}

void FindDev::record(const std::string &name, void *usbHandle, uint32_t state, uint64_t serial)
{
    m_name[m_count] = name;
    m_usbHandle[m_count] = usbHandle;
    m_state[m_count] = state;
    m_serial[m_count] = serial;
    ++m_count;
}

// ---------------------------------------------------------------------------

FindDevLibUsb::~FindDevLibUsb()
{
    closeHandles();
}

void FindDevLibUsb::closeHandles()
{
    for (unsigned int i = 0; i < R3API_MAX_DEVICES; ++i) {
        if (m_usbHandle[i]) {
            usbBackend().close(m_usbHandle[i]);
            m_usbHandle[i] = nullptr;
        }
    }
}

unsigned int FindDevLibUsb::enumDevices()
{
    m_count = 0;
    closeHandles();
    UsbBackend &usb = usbBackend();
    usb.forEachDevice([&](const UsbDeviceEntry &entry) {
        if (m_count >= R3API_MAX_DEVICES)
            return;
        if (!entry.descriptorRead || entry.vendorId != VendorId
            || (entry.productId != ProductId && entry.productId != ProductIdOld))
            return;
        void *handle = nullptr;
        if (usb.open(entry.device, &handle) != 0 || !handle)
            return;
        auto transport = std::make_unique<TgCommLibUsb>();
        const unsigned int rc = transport->initTgComm(nullptr, handle);
        if (rc == 30) {
            record("n/a", handle, R3API_DEVSTATE_IN_USE, 0);
        } else if (rc == 0) {
            GetTokenInfo_t info{};
            if (internalGetTokenInfo(transport.get(), &info) == 0)
                record("n/a", handle, R3API_DEVSTATE_READY, serialFromInfo(info));
            else
                record("n/a", handle, R3API_DEVSTATE_INFO_UNREADABLE, 0);
            // The table keeps the handle; the transport only releases the interface.
            transport->takeHandle();
        } else {
            transport->takeHandle();
            usb.close(handle);
        }
    });
    return m_count;
}

unsigned int FindDevLibUsb::findMscMountPoint(TgComm *, unsigned int, std::string &mountPoint)
{
    mountPoint = "<none>";
    return 0;
}

// ---------------------------------------------------------------------------

const char *const FindDevMacOs::MountPoint = "/Volumes/Vumo Data/";

bool FindDevMacOs::isFatFileSystem(const std::string &type)
{
    return type == "msdos" || type == "vfat";
}

void FindDevMacOs::setMountTableSource(MountTableSource source)
{
    std::lock_guard<std::mutex> lock(mountSourceMutex);
    mountSource = std::move(source);
}

std::vector<MountEntry> FindDevMacOs::mountTable()
{
    {
        std::lock_guard<std::mutex> lock(mountSourceMutex);
        if (mountSource)
            return mountSource();
    }
    std::vector<MountEntry> entries;
    for (const QStorageInfo &volume : QStorageInfo::mountedVolumes())
        entries.push_back({volume.rootPath().toStdString(), volume.fileSystemType().toStdString()});
    return entries;
}

unsigned int FindDevMacOs::enumDevices()
{
    m_count = 0;
    for (const MountEntry &entry : mountTable()) {
        if (m_count >= R3API_MAX_DEVICES)
            break;
        if (!isFatFileSystem(entry.fileSystemType))
            continue;
        // Any FAT stick may hold files named cmd and resp; only a volume
        // whose command file carries the token's marker is written to.
        if (!TgCommMacOs::carriesTokenMarker(entry.mountDirectory.c_str()))
            continue;
        TgCommMacOs transport;
        const unsigned int rc = transport.initTgComm(entry.mountDirectory.c_str(), nullptr);
        if (rc == 30) {
            record(entry.mountDirectory, nullptr, R3API_DEVSTATE_IN_USE, 0);
        } else if (rc == 0) {
            GetTokenInfo_t info{};
            if (internalGetTokenInfo(&transport, &info) == 0)
                record(entry.mountDirectory, nullptr, R3API_DEVSTATE_READY, serialFromInfo(info));
            else
                record(entry.mountDirectory, nullptr, R3API_DEVSTATE_INFO_UNREADABLE, 0);
        }
    }
    return m_count;
}

unsigned int FindDevMacOs::findMscMountPoint(TgComm *, unsigned int, std::string &mountPoint)
{
    mountPoint = MountPoint;
    return 0;
}
