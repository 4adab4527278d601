#include "r3apidevice.h"

#include "vumoexception.h"

#include <algorithm>
#include <cstring>

Q_LOGGING_CATEGORY(r3ApiDeviceLogging, "ch.orlaxe.r3api.device")

namespace vumo {

namespace {

// Up to the first zero byte, never beyond the field.
std::string fieldText(const char *field, size_t width)
{
    return std::string(field, strnlen(field, width));
}

} // namespace

R3ApiDevice::R3ApiDevice(const QSharedPointer<AbstractR3Api> &r3api)
    : m_r3api(r3api)
{
}

R3ApiDevice::R3ApiDevice(const QSharedPointer<AbstractR3Api> &r3api, const QByteArray &serialNumber)
    : Device(serialNumber)
    , m_r3api(r3api)
{
}

// The handle stays open: the device API object closes it when it goes.
R3ApiDevice::~R3ApiDevice() = default;

void R3ApiDevice::checkReady() const
{
    if (serialNumber().isEmpty() || !m_r3api)
        throw VumoException(QStringLiteral("r3api not initialized"), 0);
}

QString R3ApiDevice::rcText(R3ApiRc rc) const
{
    return QString::fromUtf8(m_r3api->getReturnCodeText(rc));
}

QList<DevicePtr> R3ApiDevice::findDevices()
{
    QList<DevicePtr> result;
    if (!m_r3api)
        return result;
    FindDevices_t devices;
    std::memset(&devices, 0, sizeof devices);
    if (m_r3api->findDevices(&devices) != 0)
        return result;
    qCDebug(r3ApiDeviceLogging) << "Found" << devices.count << "devices.";
    const uint32_t count = std::min<uint32_t>(devices.count, 16);
    for (uint32_t i = 0; i < count; ++i) {
        switch (devices.state[i]) {
        case R3API_DEVSTATE_NONE:
            qCCritical(r3ApiDeviceLogging).noquote()
                << QStringLiteral("device %1: can't get serial number (unknown error)").arg(i);
            break;
        case R3API_DEVSTATE_IN_USE:
            qCDebug(r3ApiDeviceLogging).noquote()
                << QStringLiteral("device %1: can't get serial number (is already in use)").arg(i);
            break;
        case R3API_DEVSTATE_INFO_UNREADABLE:
            qCCritical(r3ApiDeviceLogging).noquote()
                << QStringLiteral("device %1: can't get serial number (serial number corrupt)").arg(i);
            break;
        case R3API_DEVSTATE_READY: {
            const QByteArray raw(reinterpret_cast<const char *>(devices.serialNumber[i]), 8);
            const QByteArray hex = raw.toHex();
            qCDebug(r3ApiDeviceLogging).noquote()
                << QStringLiteral("device %1: serial: %2 (%3)").arg(i).arg(QString::fromLatin1(hex)).arg(raw.size());
            result.append(createInstance(hex));
            break;
        }
        default:
            break;
        }
    }
    return result;
}

void R3ApiDevice::initalize()
{
    if (serialNumber().isEmpty())
        throw std::runtime_error("no serial number applied. Use findDevice to get instances from active Vumos.");
    checkReady();
    Initialise_t init;
    std::memset(&init, 0, sizeof init);
    init.mode = R3API_MODE_SERIAL;
    const QByteArray serial = QByteArray::fromHex(serialNumber());
    std::memcpy(init.serialNumber, serial.constData(), size_t(std::min(serial.size(), 8)));
    init.interfaceType = R3API_IF_DRIVE;
    R3ApiRc rc = m_r3api->initialise(&init);
    if (rc == 0) {
        qCDebug(r3ApiDeviceLogging) << "Vumo device initialized using the USB Drive interface.";
        return;
    }
    if (rc == R3API_RC_NO_R3HW_DEVICE) {
        init.interfaceType = R3API_IF_DRIVER;
        rc = m_r3api->initialise(&init);
        if (rc == 0) {
            qCDebug(r3ApiDeviceLogging) << "Vumo device initialized using the USB Driver interface.";
            return;
        }
    }
    throw VumoException(rcText(rc), int32_t(rc));
}

bool R3ApiDevice::login()
{
    checkReady();
    m_r3api->keypadIputAndWait(0, false, true);
    const R3ApiRc rc = m_r3api->login();
    if (rc == 0)
        return true;
    qCDebug(r3ApiDeviceLogging) << "login failed, r3api_rc=" << rc << " " << rcText(rc);
    return false;
}

void R3ApiDevice::logout()
{
    checkReady();
    const R3ApiRc rc = m_r3api->logout();
    if (rc != 0)
        qCDebug(r3ApiDeviceLogging) << "logout failed, r3api_rc=" << rc << " " << rcText(rc);
}

DeviceInfoPtr R3ApiDevice::readDeviceInfo()
{
    checkReady();
    DeviceInfoPtr info(new DeviceInfo);
    GetTokenInfo_t record;
    std::memset(&record, 0, sizeof record);
    const R3ApiRc rc = m_r3api->getTokenInfo(&record);
    if (rc != 0)
        throw VumoException(QStringLiteral("findObject failed: %1").arg(rcText(rc)), 0);
    info->set_label(fieldText(record.label, sizeof record.label));
    info->set_manufacturer_id(fieldText(record.manufacturerId, sizeof record.manufacturerId));
    info->set_model(fieldText(record.model, sizeof record.model));
    info->set_serial_number(
        QByteArray(reinterpret_cast<const char *>(record.serialNumber), 8).toHex().toStdString());
    info->set_max_pin_len(record.maxPinLen);
    info->set_min_pin_len(record.minPinLen);
    info->set_bluetooth_flags(record.bluetoothFlags);
    info->set_rfu1(record.rfu1);
    info->set_rfu2(record.rfu2);
    info->set_rfu3(record.rfu3);
    info->set_hardware_major_version(record.hardwareMajorVersion);
    info->set_hardware_minor_version(record.hardwareMinorVersion);
    info->set_firmware_major_version(record.firmwareMajorVersion);
    info->set_firmware_minor_version(record.firmwareMinorVersion);
    info->set_firmware_build_number(record.firmwareBuildNumber);
    info->set_optional_version_text(
        fieldText(record.optionalVersionText, sizeof record.optionalVersionText));
    info->set_max_pin_try(record.maxPinTry);
    info->set_max_puk_try(record.maxPukTry);
    info->set_pin_try_left(record.pinTryLeft);
    info->set_puk_try_left(record.pukTryLeft);
    info->set_token0_is_initialised(record.token0IsInitialised);
    info->set_token0_is_logged_in(record.token0IsLoggedIn);
    info->set_nof_token2_insertions(record.nofToken2Insertions);
    return info;
}

DevicePtr R3ApiDevice::createInstance(const QByteArray &serialNumber)
{
    return DevicePtr(new R3ApiDevice(m_r3api ? m_r3api->createInstance() : QSharedPointer<AbstractR3Api>(),
                                     serialNumber));
}

} // namespace vumo
