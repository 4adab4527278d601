#pragma once

#include <QLoggingCategory>
#include <QString>

Q_DECLARE_LOGGING_CATEGORY(orlaxeSystemDeviceLogging)

namespace orlaxe {
namespace system {

// Who this machine is. Nothing is cached: every call asks the platform.
class Device
{
public:
    // "<host name> - <operating system>"
    static QString getName();
    static QString getOperatingSystem();
    // The machine's own identity (/etc/machine-id on Linux): the same across
    // restarts, at most 71 bytes of UTF-8.
    static QString getKey();
};

} // namespace system
} // namespace orlaxe
