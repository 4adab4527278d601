#include "device.h"

#include <QHostInfo>
#include <QSysInfo>

Q_LOGGING_CATEGORY(orlaxeSystemDeviceLogging, "ch.orlaxe.system.device")

namespace orlaxe {
namespace system {

namespace {

// Callers store and send the key in fields sized for it.
const int maximumKeyBytes = 71;

} // namespace

QString Device::getName()
{
    return QHostInfo::localHostName() + QStringLiteral(" - ") + QSysInfo::prettyProductName();
}

QString Device::getOperatingSystem()
{
    return QSysInfo::prettyProductName();
}

QString Device::getKey()
{
    QByteArray key = QSysInfo::machineUniqueId();
    if (key.isEmpty())
        qCWarning(orlaxeSystemDeviceLogging) << "The machine has no identity; the device key is empty.";
    key.truncate(maximumKeyBytes);
    return QString::fromUtf8(key);
}

} // namespace system
} // namespace orlaxe
