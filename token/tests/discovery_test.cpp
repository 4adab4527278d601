// Discovery: USB tokens below libusb, FAT volumes from the mount table, and
// the combined device list.
#include "tokentestsupport.h"

#include <QFile>

using namespace tokentest;

TEST(UsbDiscovery, OnlyTheTokensVendorAndProductsAreOpened)
{
    struct Case {
        const char *name;
        uint16_t vendor;
        uint16_t product;
        bool descriptorRead;
        int opens;
    };
    const Case cases[] = {
        {"token", 0x2253, 0x0020, true, 1},
        {"older token", 0x2253, 0x0012, true, 1},
        {"other product", 0x2253, 0x0021, true, 0},
        {"other vendor", 0x1234, 0x0020, true, 0},
        {"unreadable descriptor", 0x2253, 0x0020, false, 0},
    };
    for (const Case &c : cases) {
        FakeUsbBus bus;
        FakeUsbDevice device;
        device.vendorId = c.vendor;
        device.productId = c.product;
        device.descriptorRead = c.descriptorRead;
        FakeUsbDevice &added = bus.add(device);
        FindDevLibUsb finder;
        finder.enumDevices();
        EXPECT_EQ(added.opens, c.opens) << c.name;
    }
}

TEST(UsbDiscovery, StatesOfTheFoundTokens)
{
    FakeUsbBus bus;
    simtoken::TokenConfig config;
    config.serial = {{1, 2, 3, 4, 5, 6, 7, 8}};
    simtoken::SimToken token(config);
    FakeUsbDevice &ready = bus.add();
    ready.token = &token;
    FakeUsbDevice inUse;
    inUse.claimRefused = true;
    bus.add(inUse);
    bus.add(); // answers the set-up but not the token information
    FakeUsbDevice broken;
    broken.controlFails = true;
    bus.add(broken);
    FakeUsbDevice unopenable;
    unopenable.openFails = true;
    bus.add(unopenable);

    FindDevLibUsb finder;
    ASSERT_EQ(finder.enumDevices(), 3u);
    uint64_t serial = 0;
    std::memcpy(&serial, config.serial.data(), 8);
    EXPECT_EQ(finder.state(0), R3API_DEVSTATE_READY);
    EXPECT_EQ(finder.serialNumber(0), serial);
    EXPECT_EQ(finder.state(1), R3API_DEVSTATE_IN_USE);
    EXPECT_EQ(finder.serialNumber(1), 0u);
    EXPECT_EQ(finder.state(2), R3API_DEVSTATE_INFO_UNREADABLE);
    EXPECT_EQ(finder.serialNumber(2), 0u);
    for (unsigned int i = 0; i < 3; ++i)
        EXPECT_EQ(finder.name(i), "n/a");
    // The broken token's handle was closed at once; the interfaces of the
    // recorded ones are released again.
    EXPECT_EQ(bus.openHandles(), 3);
    EXPECT_EQ(ready.releases, ready.claims);
    std::string mountPoint;
    EXPECT_EQ(finder.findMscMountPoint(nullptr, 0, mountPoint), 0u);
    EXPECT_EQ(mountPoint, "<none>");
}

TEST(UsbDiscovery, HandlesAreClosedByTheNextEnumerationAndAtTheEnd)
{
    FakeUsbBus bus;
    simtoken::SimToken token;
    bus.add().token = &token;
    {
        FindDevLibUsb finder;
        finder.enumDevices();
        EXPECT_EQ(bus.openHandles(), 1);
        finder.enumDevices();
        EXPECT_EQ(bus.openHandles(), 1);
    }
    EXPECT_EQ(bus.openHandles(), 0);
}

TEST(UsbDiscovery, SixteenAreRecordedAndTheSeventeenthIsNotProbed)
{
    FakeUsbBus bus;
    for (int i = 0; i < 17; ++i)
        bus.add();
    FindDevLibUsb finder;
    EXPECT_EQ(finder.enumDevices(), 16u);
    EXPECT_EQ(bus.devices[15]->opens, 1);
    EXPECT_EQ(bus.devices[16]->opens, 0);
}

TEST(UsbDiscovery, NoTokenOnTheRealBus)
{
    // This machine has no token; libusb itself is asked.
    FindDevLibUsb finder;
    ASSERT_EQ(usbBackend().init(), 0);
    EXPECT_EQ(finder.enumDevices(), 0u);
    EXPECT_EQ(finder.name(0), "-");
    EXPECT_EQ(finder.state(0), 0u);
}

class DriveDiscoveryTest : public ::testing::Test
{
protected:
    QString volume(bool prepared)
    {
        dirs.push_back(std::make_unique<QTemporaryDir>());
        const QString path = dirs.back()->path();
        if (prepared) {
            EXPECT_TRUE(simtoken::VolumeServer::prepareVolume(path.toStdString()));
        }
        return path;
    }
    MountTable mounts;
    std::vector<std::unique_ptr<QTemporaryDir>> dirs;
};

TEST_F(DriveDiscoveryTest, FindsTheTokenOnAFatVolumeOnly)
{
    simtoken::TokenConfig config;
    config.serial = {{9, 8, 7, 6, 5, 4, 3, 2}};
    simtoken::SimToken token(config);
    const QString fat = volume(true);
    simtoken::VolumeServer server(token, fat.toStdString());
    server.start();
    simtoken::SimToken other;
    const QString ext4 = volume(true);
    simtoken::VolumeServer otherServer(other, ext4.toStdString());
    otherServer.start();
    mounts.add(ext4.toStdString(), "ext4");
    mounts.add(fat.toStdString(), "vfat");

    FindDevMacOs finder;
    ASSERT_EQ(finder.enumDevices(), 1u);
    EXPECT_EQ(finder.state(0), R3API_DEVSTATE_READY);
    EXPECT_EQ(finder.name(0), fat.toStdString());
    uint64_t serial = 0;
    std::memcpy(&serial, config.serial.data(), 8);
    EXPECT_EQ(finder.serialNumber(0), serial);
    EXPECT_EQ(finder.usbHandle(0), nullptr);
    EXPECT_TRUE(other.received().empty());
    std::string mountPoint;
    finder.findMscMountPoint(nullptr, 0, mountPoint);
    EXPECT_EQ(mountPoint, "/Volumes/Vumo Data/");
}

TEST_F(DriveDiscoveryTest, FilesWithoutTheTokensMarkerAreLeftUntouched)
{
    const QString stick = volume(false);
    const QByteArray content("somebody's own file");
    for (const char *name : {"cmd", "resp"}) {
        QFile file(stick + QLatin1Char('/') + QLatin1String(name));
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(content);
    }
    mounts.add(stick.toStdString(), "vfat");
    mounts.add(volume(false).toStdString(), "msdos"); // no files at all

    FindDevMacOs finder;
    EXPECT_EQ(finder.enumDevices(), 0u);
    for (const char *name : {"cmd", "resp"}) {
        QFile file(stick + QLatin1Char('/') + QLatin1String(name));
        ASSERT_TRUE(file.open(QIODevice::ReadOnly));
        EXPECT_EQ(file.readAll(), content) << name;
    }
}

TEST_F(DriveDiscoveryTest, AMarkedVolumeWithoutATokenTimesOutAndIsListedUnreadable)
{
    mounts.add(volume(true).toStdString(), "vfat");
    FindDevMacOs finder;
    ASSERT_EQ(finder.enumDevices(), 1u);
    EXPECT_EQ(finder.state(0), R3API_DEVSTATE_INFO_UNREADABLE);
    EXPECT_EQ(finder.serialNumber(0), 0u);
}

TEST(FindDevices, ListsDrivesFirstThenUsbWithTheirSerials)
{
    FakeUsbBus bus;
    MountTable mounts;
    simtoken::TokenConfig usbConfig;
    usbConfig.serial = {{0xAA, 0, 0, 0, 0, 0, 0, 0x01}};
    simtoken::SimToken usbToken(usbConfig);
    bus.add().token = &usbToken;
    FakeUsbDevice busy;
    busy.claimRefused = true;
    bus.add(busy);

    simtoken::TokenConfig driveConfig;
    driveConfig.serial = {{0xBB, 0, 0, 0, 0, 0, 0, 0x02}};
    simtoken::SimToken driveToken(driveConfig);
    QTemporaryDir dir;
    ASSERT_TRUE(simtoken::VolumeServer::prepareVolume(dir.path().toStdString()));
    simtoken::VolumeServer server(driveToken, dir.path().toStdString());
    server.start();
    mounts.add(dir.path().toStdString());

    FindDevices_t devices;
    std::memset(&devices, 0x5A, sizeof devices);
    ASSERT_EQ(R3API_FindDevices(&devices), 0u);
    ASSERT_EQ(devices.count, 3u);
    EXPECT_EQ(devices.interfaceType[0], R3API_IF_DRIVE);
    EXPECT_EQ(devices.serialNumber[0][0], 0xBB);
    EXPECT_EQ(devices.interfaceType[1], R3API_IF_DRIVER);
    EXPECT_EQ(devices.state[1], R3API_DEVSTATE_READY);
    EXPECT_EQ(devices.serialNumber[1][0], 0xAA);
    EXPECT_EQ(devices.serialNumber[1][7], 0x01);
    EXPECT_EQ(devices.state[2], R3API_DEVSTATE_IN_USE);
    EXPECT_EQ(std::vector<unsigned char>(devices.serialNumber[2], devices.serialNumber[2] + 8),
              std::vector<unsigned char>(8, 0));
    // Beyond the count the record is zero.
    EXPECT_EQ(devices.state[3], 0u);
    // Discovery keeps no USB handle once the call is over.
    EXPECT_EQ(bus.openHandles(), 0);
}

TEST(FindDevices, NoTokenGivesAnAllZeroRecord)
{
    MountTable mounts; // nothing mounted; the real, empty USB bus
    FindDevices_t devices;
    std::memset(&devices, 0x5A, sizeof devices);
    ASSERT_EQ(R3API_FindDevices(&devices), 0u);
    FindDevices_t zero{};
    EXPECT_EQ(std::memcmp(&devices, &zero, sizeof devices), 0);
}
