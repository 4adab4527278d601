#include "vumo_services.pb.h"

#include <gtest/gtest.h>

#include <google/protobuf/descriptor.h>

#include <string>

namespace {

std::string byteString(std::initializer_list<unsigned char> b)
{
    return std::string(b.begin(), b.end());
}

TEST(VumoServicesProto, EmptyAnswersSerialiseToNothing)
{
    EXPECT_TRUE(vumo::services::ObjectListResponse().SerializeAsString().empty());
    EXPECT_TRUE(vumo::services::TokenListResponse().SerializeAsString().empty());
    EXPECT_TRUE(vumo::services::ErrorResponse().SerializeAsString().empty());
}

TEST(VumoServicesProto, KeypairAnswerNumbersItsKeysThreeAndFour)
{
    vumo::Object key;
    key.set_handle(1);
    vumo::services::CreateKeypairResponse response;
    response.set_allocated_public_key(new vumo::Object(key));
    response.set_allocated_private_key(new vumo::Object(key));
    EXPECT_EQ(response.SerializeAsString(), byteString({0x1a, 0x02, 0x08, 0x01, 0x22, 0x02, 0x08, 0x01}));
}

TEST(VumoServicesProto, SignRequestTypeOutsideTheEnumStaysUnset)
{
    vumo::services::TokenSignRequest request;
    EXPECT_EQ(request.type(), vumo::Signature_Unknown);
    ASSERT_TRUE(request.ParseFromString(byteString({0x12, 0x01, 'd', 0x18, 0x03})));
    EXPECT_FALSE(request.has_type());
    EXPECT_EQ(request.data(), "d");
    EXPECT_EQ(request.SerializeAsString(), byteString({0x12, 0x01, 'd', 0x18, 0x03}));
}

TEST(VumoServicesProto, ImportsTheTokenSchemaByItsBareName)
{
    const auto *file = google::protobuf::DescriptorPool::generated_pool()->FindFileByName("vumo_services.proto");
    ASSERT_NE(file, nullptr);
    EXPECT_EQ(file->package(), "vumo.services");
    ASSERT_EQ(file->dependency_count(), 1);
    EXPECT_EQ(file->dependency(0)->name(), "qv-vumo.proto");
    EXPECT_EQ(vumo::services::TokenListResponse::descriptor()->FindFieldByName("list")->message_type()->full_name(),
              "vumo.DeviceInfo");
}

} // namespace
