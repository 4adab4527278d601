#include "xmlrpc.pb.h"

#include <gtest/gtest.h>

#include <google/protobuf/descriptor.h>

namespace {

TEST(XmlrpcProto, FieldNamesKeepTheirCaseAndNumbers)
{
    const auto *call = xmlrpc::methodCall::descriptor();
    EXPECT_EQ(call->full_name(), "xmlrpc.methodCall");
    ASSERT_NE(call->FindFieldByName("methodName"), nullptr);
    EXPECT_EQ(call->FindFieldByName("methodName")->number(), xmlrpc::methodCall::kMethodNameFieldNumber);
    EXPECT_EQ(xmlrpc::methodCall::kParamsFieldNumber, 2);
    EXPECT_EQ(xmlrpc::methodResponse::kParamsFieldNumber, 1);
    EXPECT_EQ(xmlrpc::xmlrpc_value::kIntFieldNumber, 2);
    EXPECT_EQ(xmlrpc::xmlrpc_value::descriptor()->FindFieldByName("array")->number(), 6);
    EXPECT_EQ(call->file()->name(), "xmlrpc.proto");
    EXPECT_EQ(call->file()->message_type_count(), 9);
}

TEST(XmlrpcProto, RequiredFieldsOnlyMatterForIsInitialized)
{
    xmlrpc::methodCall call;
    EXPECT_FALSE(call.IsInitialized());
    EXPECT_TRUE(call.methodname().empty());
    call.set_methodname("w8crm.getCards");
    call.mutable_params();
    EXPECT_TRUE(call.IsInitialized());

    // A struct member needs both name and value.
    xmlrpc::xmlrpc_value value;
    auto *member = value.mutable_struct_()->add_member();
    member->set_name("n");
    EXPECT_FALSE(value.IsInitialized());
    member->mutable_value()->set_i4(1);
    EXPECT_TRUE(value.IsInitialized());
}

TEST(XmlrpcProto, ArrayItemsAreRepeatedDataValues)
{
    xmlrpc::methodResponse response;
    auto *array = response.mutable_params()->add_param()->mutable_value()->mutable_array();
    array->add_data()->set_string("a");
    array->add_data()->set_i4(2);
    xmlrpc::methodResponse parsed;
    ASSERT_TRUE(parsed.ParseFromString(response.SerializeAsString()));
    ASSERT_EQ(parsed.params().param(0).value().array().data_size(), 2);
    EXPECT_EQ(parsed.params().param(0).value().array().data(1).i4(), 2);
}

} // namespace
