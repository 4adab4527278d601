#pragma once

// Discovery of tokens on USB (driver interface) and on mounted FAT volumes
// (drive interface). Each found token is probed for its token information.

#include "r3api.h"

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

class TgComm;

class FindDev
{
public:
    FindDev();
    virtual ~FindDev();
    FindDev(const FindDev &) = delete;
    FindDev &operator=(const FindDev &) = delete;

    virtual unsigned int enumDevices() = 0;
    virtual unsigned int findMscMountPoint(TgComm *tgComm, unsigned int number, std::string &mountPoint) = 0;

    unsigned int count() const { return m_count; }
    uint32_t state(unsigned int i) const { return m_state[i]; }
    uint64_t serialNumber(unsigned int i) const { return m_serial[i]; }
    const std::string &name(unsigned int i) const { return m_name[i]; }
    void *usbHandle(unsigned int i) const { return m_usbHandle[i]; }
    // Hands the USB handle of entry i over to the caller (the new transport).
    void *takeUsbHandle(unsigned int i);

protected:
    void record(const std::string &name, void *usbHandle, uint32_t state, uint64_t serial);

    unsigned int m_count = 0;
    uint32_t m_state[R3API_MAX_DEVICES];
    uint64_t m_serial[R3API_MAX_DEVICES];
    std::string m_name[R3API_MAX_DEVICES];
    void *m_usbHandle[R3API_MAX_DEVICES];
};

class FindDevLibUsb : public FindDev
{
public:
    static constexpr uint16_t VendorId = 0x2253;
    static constexpr uint16_t ProductId = 0x0020;
    static constexpr uint16_t ProductIdOld = 0x0012;

    // Closes the USB handles that no transport took over.
    ~FindDevLibUsb() override;

    unsigned int enumDevices() override;
    unsigned int findMscMountPoint(TgComm *tgComm, unsigned int number, std::string &mountPoint) override;

private:
    void closeHandles();
};

struct MountEntry {
    std::string mountDirectory;
    std::string fileSystemType;
};

class FindDevMacOs : public FindDev
{
public:
    static const char *const MountPoint;

    unsigned int enumDevices() override;
    unsigned int findMscMountPoint(TgComm *tgComm, unsigned int number, std::string &mountPoint) override;

    // True for the names under which the mount table lists FAT volumes.
    static bool isFatFileSystem(const std::string &type);

    // The mount table; tests put a temporary directory in place of a
    // mounted volume. An empty source returns to the system's table.
    using MountTableSource = std::function<std::vector<MountEntry>()>;
    static void setMountTableSource(MountTableSource source);
    static std::vector<MountEntry> mountTable();
};

// The token-information exchange on an open transport.
unsigned int internalGetTokenInfo(TgComm *tgComm, GetTokenInfo_t *info);
