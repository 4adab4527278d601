#include "qv-vumo.pb.h"

#include <gtest/gtest.h>

#include <google/protobuf/descriptor.h>

#include <string>

namespace {

std::string bytes(std::initializer_list<unsigned char> b)
{
    return std::string(b.begin(), b.end());
}

TEST(QvVumoProto, EnumsAreValidExactlyForTheirDeclaredNumbers)
{
    EXPECT_FALSE(vumo::ReaderClass_IsValid(1));
    EXPECT_FALSE(vumo::ReaderClass_IsValid(4));
    EXPECT_TRUE(vumo::ReaderClass_IsValid(5));
    EXPECT_FALSE(vumo::ObjectType_IsValid(0));
    EXPECT_TRUE(vumo::ObjectType_IsValid(9));
    EXPECT_FALSE(vumo::ObjectType_IsValid(10));
    EXPECT_FALSE(vumo::EventType_IsValid(0));
    EXPECT_FALSE(vumo::KeyType_IsValid(2));
    EXPECT_TRUE(vumo::SignatureType_IsValid(2));
    EXPECT_FALSE(vumo::SignatureType_IsValid(3));
}

TEST(QvVumoProto, EnumFieldsDefaultToTheFirstDeclaredValue)
{
    vumo::Object object;
    EXPECT_EQ(object.attr_object_type(), vumo::ObjectType_Data);
    EXPECT_FALSE(object.has_attr_object_type());
    EXPECT_EQ(object.attr_key_type(), vumo::KeyType_Unkown);
    EXPECT_TRUE(object.SerializeAsString().empty());

    vumo::KeypadInputEventData keypad;
    keypad.set_evt(vumo::KeypadEvent_timeout);
    keypad.Clear();
    EXPECT_EQ(keypad.evt(), vumo::KeypadEvent_Cancel);
    EXPECT_EQ(vumo::ListenEventResponse().type(), vumo::EventType_KeypadReady);
    EXPECT_EQ(vumo::CardReadyEventData().evt(), vumo::CardEvent_Insert);
}

TEST(QvVumoProto, ObjectWireFormKeepsFieldNumbersAndPresence)
{
    vumo::Object object;
    object.set_handle(0);
    EXPECT_EQ(object.SerializeAsString(), bytes({0x08, 0x00}));

    object.set_attr_serial_number("S");
    object.set_attr_key_id(std::string("\0\1", 2));
    object.set_attr_object_type(vumo::ObjectType_PrivateKey);
    // handle 1, attr_object_type 3, attr_key_id 9, attr_serial_number 34 (tag 0x92 0x02).
    EXPECT_EQ(object.SerializeAsString(),
              bytes({0x08, 0x00, 0x18, 0x04, 0x4a, 0x02, 0x00, 0x01, 0x92, 0x02, 0x01, 'S'}));
}

TEST(QvVumoProto, UnknownEnumNumberIsKeptBehindTheKnownFields)
{
    vumo::Object object;
    // attr_object_type 0 (no value of ObjectType) before handle 5.
    ASSERT_TRUE(object.ParseFromString(bytes({0x18, 0x00, 0x08, 0x05})));
    EXPECT_FALSE(object.has_attr_object_type());
    EXPECT_EQ(object.handle(), 5u);
    EXPECT_EQ(object.SerializeAsString(), bytes({0x08, 0x05, 0x18, 0x00}));
}

TEST(QvVumoProto, DeviceInfoNumbersItsFields)
{
    vumo::DeviceInfo info;
    info.set_serial_number("0011");
    info.set_firmware_build_number(-1);
    info.set_nof_token2_insertions(3);
    EXPECT_EQ(info.SerializeAsString(),
              bytes({0x22, 0x04, '0', '0', '1', '1', 0x78, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff,
                     0x01, 0xb8, 0x01, 0x03}));
    EXPECT_FALSE(info.has_id());
}

TEST(QvVumoProto, RegisteredUnderItsBareFileNameInPackageVumo)
{
    const auto *pool = google::protobuf::DescriptorPool::generated_pool();
    const auto *file = pool->FindFileByName("qv-vumo.proto");
    ASSERT_NE(file, nullptr);
    EXPECT_EQ(file->package(), "vumo");
    EXPECT_EQ(file->message_type_count(), 17);
    EXPECT_EQ(file->enum_type_count(), 8);
    const auto *object = pool->FindMessageTypeByName("vumo.Object");
    ASSERT_NE(object, nullptr);
    EXPECT_EQ(object->field_count(), 34);
    EXPECT_EQ(pool->FindMessageTypeByName("vumo.Card")->FindFieldByName("reader")->number(), 2);
}

} // namespace
