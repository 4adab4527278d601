#include "r3api.h"

#include "finddev.h"
#include "r3apiinternal.h"
#include "tgcomm.h"
#include "usbbackend.h"

#include <cstring>
#include <memory>
#include <mutex>
#include <new>
#include <string>

namespace {

struct HandleEntry {
    bool used = false;
    TgComm *tgComm = nullptr;
    uint32_t interfaceType = 0;
};

HandleEntry handleBookKeeping[R3API_MAX_HANDLES];
bool libUsbInitDone = false;
// Guards taking and freeing entries, which device API objects on different
// threads may do at the same time. Calls on one handle are serialised by
// their device API object.
std::mutex handleTableMutex;

bool validHandle(uint32_t handle)
{
    return handle >= R3API_HANDLE_BASE && handle < R3API_HANDLE_BASE + R3API_MAX_HANDLES
            && handleBookKeeping[handle - R3API_HANDLE_BASE].used;
}

// Takes the entry out of the table; the caller finalises and destroys it.
TgComm *releaseEntry(uint32_t handle)
{
    std::lock_guard<std::mutex> lock(handleTableMutex);
    if (!validHandle(handle))
        return nullptr;
    HandleEntry &entry = handleBookKeeping[handle - R3API_HANDLE_BASE];
    TgComm *tgComm = entry.tgComm;
    entry = HandleEntry();
    return tgComm;
}

void closeHandle(uint32_t handle)
{
    if (TgComm *tgComm = releaseEntry(handle)) {
        internalSendFinaliseTg(tgComm);
        delete tgComm;
    }
}

bool ensureLibUsb()
{
    std::lock_guard<std::mutex> lock(handleTableMutex);
    if (!libUsbInitDone) {
        if (usbBackend().init() != 0)
            return false;
        libUsbInitDone = true;
    }
    return true;
}

// Closes what is still open when the process ends.
struct R3ApiLibInstance {
    ~R3ApiLibInstance()
    {
        for (uint32_t k = 0; k < R3API_MAX_HANDLES; ++k)
            closeHandle(R3API_HANDLE_BASE + k);
    }
};

} // namespace

R3ApiLibInstance r3ApiLib;

unsigned int internalMapHandleToTgComm(unsigned int handle, TgComm **tgComm)
{
    std::lock_guard<std::mutex> lock(handleTableMutex);
    if (!validHandle(handle))
        return 91;
    *tgComm = handleBookKeeping[handle - R3API_HANDLE_BASE].tgComm;
    return 0;
}

unsigned int internalUsedHandles()
{
    std::lock_guard<std::mutex> lock(handleTableMutex);
    unsigned int used = 0;
    for (const HandleEntry &entry : handleBookKeeping)
        used += entry.used ? 1 : 0;
    return used;
}

unsigned int internalAttachTgComm(TgComm *tgComm, uint32_t interfaceType, uint32_t *handle)
{
    std::lock_guard<std::mutex> lock(handleTableMutex);
    for (uint32_t k = 0; k < R3API_MAX_HANDLES; ++k) {
        if (!handleBookKeeping[k].used) {
            handleBookKeeping[k] = {true, tgComm, interfaceType};
            *handle = R3API_HANDLE_BASE + k;
            return 0;
        }
    }
    return 90;
}

void internalSendFinaliseTg(TgComm *tgComm)
{
    const Telegram telegram(0xA001);
    if (tgComm->send(telegram.data(), telegram.size()) == 0) {
        unsigned char answer[4];
        tgComm->recv(answer, sizeof answer, 500, 10, 10);
    }
}

unsigned int getStrNLen(const char *text, unsigned int max)
{
    for (unsigned int i = 0; i < max; ++i) {
        if (text[i] == '\0')
            return i;
    }
    return max;
}

unsigned int internalExchange(TgComm *tgComm, const Telegram &telegram, std::vector<unsigned char> &answer,
                              unsigned int answerBytes, unsigned int timeoutMs, unsigned int pollMs,
                              unsigned int delayMs)
{
    unsigned int rc = tgComm->send(telegram.data(), telegram.size());
    if (rc != 0)
        return rc;
    answer.assign(answerBytes, 0);
    return tgComm->recv(answer.data(), answerBytes, timeoutMs, pollMs, delayMs);
}

unsigned int InitDataExchange(TgComm *tgComm, unsigned int commandCode)
{
    std::vector<unsigned char> answer;
    return internalExchange(tgComm, Telegram(0x3000).u32(commandCode), answer, 4, 4000, 10, 10);
}

unsigned int DoPushDataExchange(TgComm *tgComm, const unsigned char *data, unsigned int length)
{
    if (length == 0)
        return 1;
    std::vector<unsigned char> answer;
    for (unsigned int offset = 0; offset < length; offset += 500) {
        const unsigned int portion = std::min(500u, length - offset);
        Telegram telegram(0x3001);
        telegram.u32(portion).bytes(data + offset, portion).padTo(508);
        const unsigned int rc = internalExchange(tgComm, telegram, answer, 4, 4000, 10, 10);
        if (rc != 0)
            return rc;
    }
    return 0;
}

unsigned int DoPullDataExchange(TgComm *tgComm, unsigned char *buffer, unsigned int &capacity)
{
    unsigned int received = 0;
    std::vector<unsigned char> answer;
    while (received < capacity) {
        const unsigned int wanted = std::min(500u, capacity - received);
        const unsigned int rc = internalExchange(tgComm, Telegram(0x3002).u32(wanted), answer, 508, 4000, 10, 10);
        if (rc != 0)
            return rc;
        const uint32_t delivered = getLE32(answer.data() + 4);
        if (delivered > wanted)
            return 1;
        if (delivered == 0) {
            capacity = received;
            return 0;
        }
        std::memcpy(buffer + received, answer.data() + 8, delivered);
        received += delivered;
    }
    return 0;
}

// ---------------------------------------------------------------------------

namespace {

struct Selection {
    uint32_t interfaceType = 0;
    std::string path;
    void *usbHandle = nullptr;
};

uint64_t serialOf(const Initialise_t &init)
{
    uint64_t serial = 0;
    std::memcpy(&serial, init.serialNumber, sizeof serial);
    return serial;
}

R3ApiRc selectDevice(const Initialise_t &init, FindDevMacOs &drives, FindDevLibUsb &usb, Selection &out)
{
    switch (init.mode) {
    case R3API_MODE_AUTO: {
        const unsigned int driveCount = drives.enumDevices();
        const unsigned int usbCount = usb.enumDevices();
        if (driveCount + usbCount == 0)
            return 49;
        if (driveCount + usbCount > 1)
            return 50;
        if (driveCount == 1) {
            out.interfaceType = R3API_IF_DRIVE;
            out.path = drives.name(0);
        } else {
            out.interfaceType = R3API_IF_DRIVER;
            out.path = "n/a";
            out.usbHandle = usb.takeUsbHandle(0);
        }
        return 0;
    }
    case R3API_MODE_PATH: {
        const unsigned int length = getStrNLen(init.path, sizeof init.path);
        if (length < 2 || length > 126)
            return 7;
        if (init.interfaceType != R3API_IF_DRIVE && init.interfaceType != R3API_IF_DRIVER)
            return 10;
        out.interfaceType = init.interfaceType;
        out.path.assign(init.path, length);
        return 0;
    }
    case R3API_MODE_SERIAL: {
        FindDev *finder = nullptr;
        if (init.interfaceType == R3API_IF_DRIVE)
            finder = &drives;
        else if (init.interfaceType == R3API_IF_DRIVER)
            finder = &usb;
        else
            return 10;
        const unsigned int count = finder->enumDevices();
        if (count == 0)
            return 49;
        for (unsigned int i = 0; i < count; ++i) {
            if (finder->serialNumber(i) == serialOf(init)) {
                out.interfaceType = init.interfaceType;
                out.path = finder->name(i);
                out.usbHandle = finder->takeUsbHandle(i);
                return 0;
            }
        }
        return 18;
    }
    case R3API_MODE_NETWORK:
        out.interfaceType = R3API_IF_NETWORK;
        out.path.assign(init.path, getStrNLen(init.path, sizeof init.path));
        return 0;
    default:
        return 9;
    }
}

TgComm *createTransport(uint32_t interfaceType)
{
    switch (interfaceType) {
    case R3API_IF_DRIVE:
        return new (std::nothrow) TgCommMacOs;
    case R3API_IF_DRIVER:
        return new (std::nothrow) TgCommLibUsb;
    default:
        return new (std::nothrow) TgCommNetwork;
    }
}

} // namespace

extern "C" R3ApiRc R3API_Initialise(Initialise_t *init, uint32_t *handle)
{
    if (!init || !handle)
        return 6;
    FindDevMacOs drives;
    FindDevLibUsb usb;
    R3ApiRc rc = 0;
    Selection selection;
    if (!ensureLibUsb())
        rc = 1;
    if (rc == 0)
        rc = selectDevice(*init, drives, usb, selection);
    if (rc == 0) {
        TgComm *tgComm = createTransport(selection.interfaceType);
        if (!tgComm) {
            if (selection.usbHandle)
                usbBackend().close(selection.usbHandle);
            return 1;
        }
        if (internalAttachTgComm(tgComm, selection.interfaceType, handle) != 0) {
            delete tgComm;
            if (selection.usbHandle)
                usbBackend().close(selection.usbHandle);
            return 90;
        }
        rc = tgComm->initTgComm(selection.path.c_str(), selection.usbHandle);
        // A refused claim leaves the handle with us; otherwise the transport owns it.
        if (rc == 30 && selection.usbHandle)
            usbBackend().close(selection.usbHandle);
        if (rc == 0) {
            const Telegram telegram(0xA000);
            rc = tgComm->send(telegram.data(), telegram.size());
            if (rc == 0) {
                unsigned char answer[4];
                rc = tgComm->recv(answer, sizeof answer, 4000, 10, 10);
                if (rc == 19)
                    rc = 0;
            }
        }
    }
    if (rc != 0) {
        // Whatever handle the variable names now is closed: the one this
        // call took, or the caller's when the call failed before that.
        closeHandle(*handle);
        *handle = 0;
    }
    return rc;
}

extern "C" R3ApiRc R3API_Finalise(uint32_t handle)
{
    TgComm *tgComm = releaseEntry(handle);
    if (!tgComm)
        return 91;
    internalSendFinaliseTg(tgComm);
    delete tgComm;
    return 0;
}

extern "C" R3ApiRc R3API_FindDevices(FindDevices_t *devices)
{
    if (!devices)
        return 6;
    if (!ensureLibUsb())
        return 1;
    std::memset(devices, 0, sizeof *devices);
    unsigned int n = 0;
    FindDevMacOs drives;
    const unsigned int driveCount = drives.enumDevices();
    for (unsigned int i = 0; i < driveCount && n < R3API_MAX_DEVICES; ++i, ++n) {
        devices->interfaceType[n] = R3API_IF_DRIVE;
        devices->state[n] = drives.state(i);
        const uint64_t serial = drives.serialNumber(i);
        std::memcpy(devices->serialNumber[n], &serial, 8);
    }
    FindDevLibUsb usb;
    const unsigned int usbCount = usb.enumDevices();
    for (unsigned int i = 0; i < usbCount && n < R3API_MAX_DEVICES; ++i, ++n) {
        devices->interfaceType[n] = R3API_IF_DRIVER;
        devices->state[n] = usb.state(i);
        const uint64_t serial = usb.serialNumber(i);
        std::memcpy(devices->serialNumber[n], &serial, 8);
    }
    devices->count = n;
    return 0;
}

extern "C" R3ApiRc R3API_FindMscMountPoint(uint32_t handle, FindMscMountPoint_t *mountPoint)
{
    uint32_t interfaceType = 0;
    TgComm *tgComm = nullptr;
    {
        std::lock_guard<std::mutex> lock(handleTableMutex);
        if (!validHandle(handle))
            return 91;
        interfaceType = handleBookKeeping[handle - R3API_HANDLE_BASE].interfaceType;
        tgComm = handleBookKeeping[handle - R3API_HANDLE_BASE].tgComm;
    }
    if (!mountPoint)
        return 6;
    std::memset(mountPoint, 0, sizeof *mountPoint);
    std::string text = "<none>";
    if (interfaceType == R3API_IF_DRIVE)
        FindDevMacOs().findMscMountPoint(tgComm, 0, text);
    else if (interfaceType == R3API_IF_DRIVER)
        FindDevLibUsb().findMscMountPoint(tgComm, 0, text);
    std::strncpy(mountPoint->mountPoint, text.c_str(), sizeof mountPoint->mountPoint - 1);
    return 0;
}

extern "C" R3ApiRc R3API_GetLastReturnCode(uint32_t handle)
{
    TgComm *tgComm = nullptr;
    if (internalMapHandleToTgComm(handle, &tgComm) != 0)
        return 91;
    std::vector<unsigned char> answer;
    const unsigned int rc = internalExchange(tgComm, Telegram(0x1000), answer, 8, 4000, 10, 10);
    if (rc != 0)
        return rc;
    return getLE32(answer.data() + 4);
}
