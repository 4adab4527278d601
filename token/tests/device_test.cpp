// The device over the device API, its object helpers and the serializer.
#include "tokenlayertestsupport.h"

#include "vumo/objectserializer.h"
#include "vumo/vumoexception.h"

#include <testsupport/logcapture.h>

using namespace tokentest;
using vumo::R3ApiDevice;

namespace {

QByteArray bytes(std::initializer_list<int> values)
{
    QByteArray out;
    for (int v : values)
        out.append(char(v));
    return out;
}

} // namespace

TEST_F(TokenLayerTest, FindDevicesListsUsableTokensWithHexSerials)
{
    plug(configWithSerial(0x01));
    FakeUsbDevice busy;
    busy.claimRefused = true;
    usb.add(busy);
    plug(configWithSerial(0xA2));
    testsupport::LogCapture log;

    const QList<vumo::DevicePtr> devices = prototypeDevice()->findDevices();

    ASSERT_EQ(devices.size(), 2);
    EXPECT_EQ(devices[0]->serialNumber(), QByteArray("0123456789abcd01"));
    EXPECT_EQ(devices[1]->serialNumber(), QByteArray("0123456789abcda2"));
    EXPECT_TRUE(log.contains(QStringLiteral("device 1: can't get serial number (is already in use)"),
                             QStringLiteral("ch.orlaxe.r3api.device")))
        << qPrintable(log.dump());
}

TEST_F(TokenLayerTest, NoTokenGivesAnEmptyList)
{
    testsupport::LogCapture log;
    EXPECT_TRUE(prototypeDevice()->findDevices().isEmpty());
    EXPECT_TRUE(log.contains(QStringLiteral("Found 0 devices.")));
    // Without a device API object there is nothing to ask.
    EXPECT_TRUE(R3ApiDevice().findDevices().isEmpty());
}

TEST_F(TokenLayerTest, PrototypeRefusesTokenOperations)
{
    const auto device = prototypeDevice();
    try {
        device->initalize();
        FAIL() << "initalize without serial number";
    } catch (const vumo::VumoException &) {
        FAIL() << "a plain runtime error is expected";
    } catch (const std::runtime_error &e) {
        EXPECT_STREQ(e.what(), "no serial number applied. Use findDevice to get instances from active Vumos.");
    }
    for (const auto &call : std::vector<std::function<void()>>{[&] { device->login(); },
                                                                 [&] { device->readDeviceInfo(); },
                                                                 [&] { device->objectList(); },
                                                                 [&] { device->sign(vumo::Signature_PKCS1, {}, "x"); }}) {
        try {
            call();
            ADD_FAILURE() << "no exception";
        } catch (const vumo::VumoException &e) {
            EXPECT_STREQ(e.what(), "r3api not initialized");
            EXPECT_EQ(e.code(), 0);
        }
    }
}

TEST_F(TokenLayerTest, OpensOverTheDriverInterfaceAndDescribesTheToken)
{
    plug();
    testsupport::LogCapture log;
    const vumo::DevicePtr device = prototypeDevice()->findDevices().value(0);
    ASSERT_TRUE(device);
    device->initalize();
    EXPECT_TRUE(log.contains(QStringLiteral("Vumo device initialized using the USB Driver interface.")));

    const vumo::DeviceInfoPtr info = device->readDeviceInfo();
    EXPECT_EQ(info->label(), "Vumo Test Token");
    EXPECT_EQ(info->manufacturer_id(), "Orlaxe");
    EXPECT_EQ(info->model(), "R3HW");
    EXPECT_EQ(info->serial_number(), "0123456789abcdef");
    EXPECT_EQ(info->firmware_build_number(), 4711);
    EXPECT_EQ(info->hardware_major_version(), 1u);
    EXPECT_EQ(info->firmware_minor_version(), 4u);
    EXPECT_EQ(info->optional_version_text(), "simulated token");
    EXPECT_EQ(info->pin_try_left(), 3u);
    // Zero values are present too; the id is not the device's to set.
    EXPECT_TRUE(info->has_token0_is_logged_in());
    EXPECT_TRUE(info->has_rfu3());
    EXPECT_FALSE(info->has_id());
}

TEST_F(TokenLayerTest, LabelOfFullWidthStaysInItsField)
{
    simtoken::TokenConfig config;
    config.label = std::string(32, 'L');
    plug(config);
    const vumo::DevicePtr device = prototypeDevice()->findDevices().value(0);
    ASSERT_TRUE(device);
    device->initalize();
    EXPECT_EQ(device->readDeviceInfo()->label(), std::string(32, 'L'));
}

TEST_F(TokenLayerTest, UnopenedDeviceAndUnknownSerial)
{
    plug();
    const auto device = prototypeDevice()->createInstance("0123456789abcdef");
    // Never opened: the device API answers 91 (invalid handle).
    EXPECT_FALSE(device->login());
    try {
        device->readDeviceInfo();
        FAIL();
    } catch (const vumo::VumoException &e) {
        EXPECT_EQ(std::string(e.what()).rfind("findObject failed: ", 0), 0u) << e.what();
        EXPECT_EQ(e.code(), 0);
    }
    // A token that is not connected: neither interface finds it.
    const auto absent = prototypeDevice()->createInstance("ffffffffffffffff");
    try {
        absent->initalize();
        FAIL();
    } catch (const vumo::VumoException &e) {
        // Not on the volume (49), then not on USB either.
        EXPECT_EQ(e.code(), 18);
    }
}

TEST_F(TokenLayerTest, LoginTakesThePinFromTheKeypad)
{
    simtoken::SimToken &token = plug();
    token.setKeypadScripts({"9999", "1234"});
    const vumo::DevicePtr device = prototypeDevice()->findDevices().value(0);
    ASSERT_TRUE(device);
    device->initalize();
    EXPECT_FALSE(device->login());
    EXPECT_EQ(device->readDeviceInfo()->pin_try_left(), 2u);
    EXPECT_TRUE(device->login());
    EXPECT_EQ(device->readDeviceInfo()->token0_is_logged_in(), 1u);
    device->logout();
    EXPECT_FALSE(token.loggedIn());
}

TEST_F(TokenLayerTest, ObjectsOnTheDevice)
{
    simtoken::SimToken &token = plug();
    const vumo::DevicePtr device = prototypeDevice()->findDevices().value(0);
    ASSERT_TRUE(device);
    device->initalize();
    EXPECT_TRUE(device->objectList().isEmpty());

    const QByteArray big(3000, 'v');
    device->createObject(1, "one");
    device->saveObject(0xFFFFFFFFFFFFFFFFull, big); // not there yet: created
    EXPECT_EQ(token.objects().begin()->first,
              simtoken::Bytes({0, 0, 0, 0, 0, 0, 0, 1, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0}));
    EXPECT_EQ(device->objectList(), (QList<quint64>{1, 0xFFFFFFFFFFFFFFFFull}));
    EXPECT_EQ(device->readObject(0xFFFFFFFFFFFFFFFFull), big);

    device->saveObject(1, "uno");
    EXPECT_EQ(device->readObject(1), QByteArray("uno"));
    device->deleteObject(1);
    EXPECT_EQ(device->objectList(), QList<quint64>{0xFFFFFFFFFFFFFFFFull});

    try {
        device->deleteObject(1);
        FAIL();
    } catch (const vumo::VumoException &e) {
        EXPECT_EQ(std::string(e.what()).rfind("deleteObject failed: ", 0), 0u) << e.what();
    }
    try {
        device->createObject(0xFFFFFFFFFFFFFFFFull, "again");
        FAIL();
    } catch (const vumo::VumoException &e) {
        EXPECT_EQ(std::string(e.what()).rfind("saveObject failed: ", 0), 0u) << e.what();
    }
}

TEST(ObjectHandle, BytesAndBack)
{
    using vumo::R3ApiObjectHandleSerializer;
    EXPECT_EQ(R3ApiObjectHandleSerializer::handleToByte(1), bytes({0, 0, 0, 0, 0, 0, 0, 1}));
    EXPECT_EQ(R3ApiObjectHandleSerializer::handleToByte(0x0102030405060708ull), bytes({1, 2, 3, 4, 5, 6, 7, 8}));
    EXPECT_EQ(R3ApiObjectHandleSerializer::handleFromByte(QByteArray(8, '\xFF') + QByteArray(12, '\x07')),
              0xFFFFFFFFFFFFFFFFull);
    EXPECT_EQ(R3ApiObjectHandleSerializer::handleFromByte(bytes({1, 2, 3, 4, 5})), 0u);
}

TEST(PublicKeyExtractor, Blobs)
{
    const QByteArray modulus(256, '\xA5');
    const QByteArray good = bytes({0x81, 0x82, 0x01, 0x00}) + modulus + bytes({0x82, 0x03, 0x01, 0x00, 0x01});
    const vumo::R3ApiPublicKeyExtractor key(good);
    ASSERT_FALSE(key.error()) << qPrintable(key.errorMessage());
    EXPECT_EQ(key.modulus(), modulus);
    EXPECT_EQ(key.exponent(), bytes({1, 0, 1}));
    EXPECT_EQ(key.keySize(), 2048);

    struct Case {
        QByteArray blob;
        QString message;
    };
    const QByteArray negative = bytes({0x81, 0x82, 0x00, 0x02, 0x11, 0x22, 0x82, 0x80}) + QByteArray(4, 'x');
    const std::vector<Case> cases{
        {good + 'x', QStringLiteral("length does not match: expcted 265 (modulus=256, ex=3, meta=6) but key size is 266")},
        {bytes({0x81, 0x82, 0x01, 0x00}), QStringLiteral("modulus tag 8182 not found")},
        {bytes({0x81, 0x83, 0x00, 0x01, 0x00}), QStringLiteral("modulus tag 8182 not found")},
        {bytes({0x81, 0x82, 0x00, 0x10, 0x00, 0x00}), QStringLiteral("modulus length (16) exceeds public key size (6)")},
        {bytes({0x81, 0x82, 0x00, 0x01, 0x00, 0x83, 0x01, 0x03}), QStringLiteral("exponent tag 82 not found")},
        {negative, QStringLiteral("length does not match: expcted -120 (modulus=2, ex=-128, meta=6) but key size is 12")},
    };
    for (const Case &c : cases) {
        const vumo::R3ApiPublicKeyExtractor bad(c.blob);
        EXPECT_TRUE(bad.error());
        EXPECT_EQ(bad.errorMessage(), c.message);
        EXPECT_TRUE(bad.modulus().isEmpty());
        EXPECT_TRUE(bad.exponent().isEmpty());
        EXPECT_EQ(bad.keySize(), 0);
    }
}

TEST(PbObjectSerializer, RoundTripEmptyAndTruncated)
{
    vumo::PbObjectSerializer serializer;
    vumo::ObjectPtr object(new vumo::Object);
    EXPECT_TRUE(serializer.serializeObject(object).isEmpty());
    EXPECT_EQ(serializer.parseObject(QByteArray())->ByteSizeLong(), 0u);

    object->set_handle(7);
    object->set_attr_label("label");
    object->set_attr_objectvalue(std::string("\x00\x01\x02", 3));
    const QByteArray stored = serializer.serializeObject(object);
    const vumo::ObjectPtr back = serializer.parseObject(stored);
    EXPECT_EQ(back->SerializeAsString(), object->SerializeAsString());
    EXPECT_EQ(back->handle(), 7u);

    // Cut inside the last field: the fields before the cut survive.
    const vumo::ObjectPtr cut = serializer.parseObject(stored.left(stored.size() - 2));
    EXPECT_EQ(cut->handle(), 7u);
    EXPECT_EQ(cut->attr_label(), "label");
}
