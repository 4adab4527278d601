#include <orlaxe/system/device.h>

#include <QHostInfo>
#include <QSysInfo>

#include <gtest/gtest.h>

using orlaxe::system::Device;

namespace {

TEST(DeviceTest, NameOperatingSystemAndStableKey)
{
    const QString product = QSysInfo::prettyProductName();
    EXPECT_EQ(Device::getOperatingSystem(), product);
    EXPECT_EQ(Device::getName(), QHostInfo::localHostName() + " - " + product);

    const QString key = Device::getKey();
    EXPECT_EQ(Device::getKey(), key);
    EXPECT_EQ(key.toUtf8(), QSysInfo::machineUniqueId().left(71));
    EXPECT_LE(key.toUtf8().size(), 71);
    if (QSysInfo::machineUniqueId().isEmpty())
        GTEST_SKIP() << "this machine has no machine id";
    EXPECT_FALSE(key.isEmpty());
}

} // namespace
