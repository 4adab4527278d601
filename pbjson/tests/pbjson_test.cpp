#include <pbjson/pbjson.h>

#include "crm.pb.h"
#include "pbjson_test.pb.h"
#include "vumo_services.pb.h"

#include <gtest/gtest.h>

#include <google/protobuf/util/message_differencer.h>

#include <cmath>
#include <cstdint>
#include <limits>
#include <stdexcept>
#include <string>

using google::protobuf::Message;
using google::protobuf::util::MessageDifferencer;
using pbjsontest::Lists;
using pbjsontest::Scalars;

namespace {

std::string toJson(const Message &msg)
{
    std::string json;
    pbjson::pb2json(&msg, json);
    return json;
}

struct ReadResult
{
    int rc;
    std::string err;
};

ReadResult fromJson(const std::string &json, Message &msg)
{
    ReadResult r{0, std::string()};
    r.rc = pbjson::json2pb(json, &msg, r.err);
    return r;
}

CrmEvent cardInsertedEvent()
{
    auto *reader = new Reader;
    reader->set_name("Cherry & <1>");
    reader->set_host("localhost");
    reader->set_cls(ReaderClass_Class1);
    auto *pdc = new PatientCardData;
    pdc->set_admindata("<x>\xc3\xbc</x>");
    auto *data = new CardData;
    data->set_allocated_pdc_data(pdc);
    auto *card = new Card;
    card->set_id(7);
    card->set_type(CardType_PDC2);
    card->set_allocated_reader(reader);
    card->set_allocated_data(data);
    auto *ready = new CardReadyEvent;
    ready->set_allocated_card(card);
    ready->set_card_event_type(CardEventType_Insert);
    auto *eventData = new CrmEventData;
    eventData->set_allocated_card_ready(ready);
    CrmEvent event;
    event.set_crm_event_type(CrmEventType_CardReady);
    event.set_allocated_data(eventData);
    return event;
}

TEST(PbJson, CardInsertedEventConvertsToJsonAndBackToAnEqualMessage)
{
    const CrmEvent event = cardInsertedEvent();
    const std::string json = toJson(event);
    EXPECT_EQ(json,
              "{\"crm_event_type\":1,\"data\":{\"card_ready\":{\"card\":{\"id\":7,\"type\":2,"
              "\"reader\":{\"name\":\"Cherry & <1>\",\"host\":\"localhost\",\"cls\":2},"
              "\"data\":{\"pdc_data\":{\"adminData\":\"<x>\xc3\xbc</x>\"}}},\"card_event_type\":1}}}");

    CrmEvent back;
    const ReadResult r = fromJson(json, back);
    EXPECT_EQ(r.rc, 0) << r.err;
    EXPECT_TRUE(MessageDifferencer::Equals(event, back));
}

TEST(PbJson, WritesPresentFieldsInDeclarationOrderAndRepeatedFieldsAlways)
{
    Reader reader;
    reader.set_host("h");
    reader.set_name("n");
    Reader withClass = reader;
    withClass.set_cls(ReaderClass_Class1);

    vumo::services::CreateKeypairResponse keypair;
    keypair.mutable_public_key()->set_handle(2);
    keypair.mutable_private_key()->set_handle(1);
    vumo::services::TokenSignRequest sign;
    sign.set_data(std::string("\x01\x02", 2));
    pbjsontest::WithRequired required;
    required.set_n(1);

    const struct
    {
        const Message &msg;
        const char *json;
    } cases[] = {
        {reader, R"({"name":"n","host":"h"})"},
        {withClass, R"({"name":"n","host":"h","cls":2})"},
        {Reader(), "{}"},
        {CardList(), R"({"cards":[]})"},
        {vumo::services::ObjectListResponse(), R"({"list":[]})"},
        {vumo::services::ErrorResponse(), "{}"},
        {keypair, R"({"private_key":{"handle":1},"public_key":{"handle":2}})"},
        {sign, R"({"data":"AQI="})"},
        // Required fields are written even when unset, with their defaults.
        {required, R"({"name":"","n":1,"inner":{}})"},
    };
    for (const auto &c : cases)
        EXPECT_EQ(toJson(c.msg), c.json) << c.msg.GetTypeName();
}

TEST(PbJson, AppendsToTheGivenString)
{
    std::string json = "prefix:";
    pbjson::pb2json(&CardList::default_instance(), json);
    EXPECT_EQ(json, R"(prefix:{"cards":[]})");
}

TEST(PbJson, SixtyFourBitExtremesRoundTrip)
{
    Scalars s;
    s.set_i64(std::numeric_limits<int64_t>::min());
    s.set_s64(std::numeric_limits<int64_t>::max());
    s.set_sf64(std::numeric_limits<int64_t>::min());
    s.set_u64(std::numeric_limits<uint64_t>::max());
    s.set_f64(std::numeric_limits<uint64_t>::max());
    s.set_i32(std::numeric_limits<int32_t>::min());
    s.set_u32(std::numeric_limits<uint32_t>::max());
    const std::string json = toJson(s);
    EXPECT_EQ(json, "{\"i32\":-2147483648,\"i64\":-9223372036854775808,\"s64\":9223372036854775807,"
                    "\"sf64\":-9223372036854775808,\"u32\":4294967295,\"u64\":18446744073709551615,"
                    "\"f64\":18446744073709551615}");
    Scalars back;
    EXPECT_EQ(fromJson(json, back).rc, 0);
    EXPECT_TRUE(MessageDifferencer::Equals(s, back));

    Card card;
    card.set_id(std::numeric_limits<uint64_t>::max());
    Card cardBack;
    EXPECT_EQ(fromJson(toJson(card), cardBack).rc, 0);
    EXPECT_EQ(cardBack.id(), std::numeric_limits<uint64_t>::max());
}

TEST(PbJson, EnumsAreReadByNumberOrByFullValueName)
{
    const struct
    {
        const char *json;
        int rc;
        const char *err;
    } cases[] = {
        {R"({"type":"CardType_HPC"})", 0, ""},
        {R"({"type":3})", 0, ""},
        {R"({"type":"HPC"})", -4, "Enum value not found"},
        {R"({"type":6})", -4, "Enum value not found"},
        {R"({"type":3.5})", -4, "Enum value not found"},
        {R"({"type":true})", -4, "Not an integer or string"},
        {R"({"type":{}})", -4, "Not an integer or string"},
    };
    for (const auto &c : cases) {
        Card card;
        const ReadResult r = fromJson(c.json, card);
        EXPECT_EQ(r.rc, c.rc) << c.json;
        EXPECT_EQ(r.err, c.err) << c.json;
        if (c.rc == 0)
            EXPECT_EQ(card.type(), CardType_HPC) << c.json;
        else
            EXPECT_FALSE(card.has_type()) << c.json;
    }

    vumo::services::TokenSignRequest sign;
    EXPECT_EQ(fromJson(R"({"type":"Signature_PKCS1"})", sign).rc, 0);
    EXPECT_EQ(sign.type(), vumo::Signature_PKCS1);
}

TEST(PbJson, NumbersAreTakenModuloTheFieldWidth)
{
    Scalars s;
    EXPECT_EQ(fromJson(R"({"i32":-1,"u32":-1,"s32":4294967297,"u64":-1,"d":1,"f":0.5})", s).rc, 0);
    EXPECT_EQ(s.i32(), -1);
    EXPECT_EQ(s.u32(), 4294967295u);
    EXPECT_EQ(s.s32(), 1);
    EXPECT_EQ(s.u64(), std::numeric_limits<uint64_t>::max());
    EXPECT_EQ(s.d(), 1.0);
    EXPECT_EQ(s.f(), 0.5f);
}

TEST(PbJson, RefusesValuesOfTheWrongJsonType)
{
    const struct
    {
        const char *json;
        const char *err;
    } cases[] = {
        {R"({"i32":"5"})", "Not a number"},
        {R"({"d":"1.5"})", "Not a number"},
        {R"({"i32":1.5})", "Not a number"},
        {R"({"i64":18446744073709551616})", "Not a number"},
        {R"({"b":1})", "Not a bool"},
        {R"({"b":"true"})", "Not a bool"},
        {R"({"s":5})", "Not a string"},
        {R"({"raw":[]})", "Not a string"},
        {R"({"child":{"i32":false}})", "Not a number"},
    };
    for (const auto &c : cases) {
        Scalars s;
        std::string err = "earlier text";
        EXPECT_EQ(pbjson::json2pb(c.json, &s, err), -4) << c.json;
        EXPECT_EQ(err, c.err) << c.json;
    }

    const struct
    {
        const char *json;
        const char *err;
    } listCases[] = {
        {R"({"numbers":5})", "Not array"},
        {R"({"items":{}})", "Not array"},
        {R"({"numbers":[1,"2"]})", "Not a number"},
        {R"({"colors":["RED","BLUE"]})", "Enum value not found"},
    };
    for (const auto &c : listCases) {
        Lists l;
        const ReadResult r = fromJson(c.json, l);
        EXPECT_EQ(r.rc, -4) << c.json;
        EXPECT_EQ(r.err, c.err) << c.json;
    }
}

TEST(PbJson, RefusesTextThatIsNoJsonObject)
{
    for (const char *text : {"", "{} x", "{\"a\":", "nul"}) {
        Card card;
        std::string err = "earlier:";
        EXPECT_EQ(pbjson::json2pb(text, &card, err), -1) << text;
        // The reader's message is appended.
        EXPECT_GT(err.size(), std::string("earlier:").size()) << text;
        EXPECT_EQ(err.rfind("earlier:", 0), 0u) << text;
    }
    for (const char *text : {"[]", "5", "\"x\"", "null"}) {
        Card card;
        const ReadResult r = fromJson(text, card);
        EXPECT_EQ(r.rc, -1) << text;
        EXPECT_EQ(r.err, "") << text;
    }

    // A sub-message given no object: made present, then refused.
    CrmEvent event;
    const ReadResult r = fromJson(R"({"data":"x"})", event);
    EXPECT_EQ(r.rc, -1);
    EXPECT_TRUE(event.has_data());

    std::string err;
    EXPECT_EQ(pbjson::jsonobject2pb(nullptr, &event, err), -1);
}

TEST(PbJson, MergesIntoTheMessageAndKeepsMembersBeforeAFailure)
{
    Card card;
    card.set_id(9);
    EXPECT_EQ(fromJson("{}", card).rc, 0);
    EXPECT_EQ(card.id(), 9u);

    EXPECT_EQ(fromJson(R"({"unknown":[1,2],"type":1})", card).rc, 0);
    EXPECT_EQ(card.type(), CardType_PDC1);

    Card partial;
    const ReadResult r = fromJson(R"({"id":5,"type":"nope","reader":{"name":"r"}})", partial);
    EXPECT_EQ(r.rc, -4);
    EXPECT_EQ(partial.id(), 5u);
    EXPECT_FALSE(partial.has_reader());
}

TEST(PbJson, NullClearsAndDuplicateMembersApplyInTurn)
{
    CardList list;
    list.add_cards()->set_id(1);
    Card card;
    card.set_id(1);
    EXPECT_EQ(fromJson(R"({"cards":null})", list).rc, 0);
    EXPECT_EQ(list.cards_size(), 0);
    EXPECT_EQ(fromJson(R"({"id":null})", card).rc, 0);
    EXPECT_FALSE(card.has_id());

    EXPECT_EQ(fromJson(R"({"id":1,"id":2})", card).rc, 0);
    EXPECT_EQ(card.id(), 2u);
    EXPECT_EQ(fromJson(R"({"cards":[{"id":1}],"cards":[{"id":2},{"id":3}]})", list).rc, 0);
    EXPECT_EQ(list.cards_size(), 3);
}

TEST(PbJson, BytesTravelAsBase64)
{
    const struct
    {
        std::string bytes;
        const char *text;
    } cases[] = {
        {"", ""},
        {std::string(1, '\0'), "AA=="},
        {"ab", "YWI="},
        {"abc", "YWJj"},
        {"\xff\xfe\xfd\xfc", "//79/A=="},
    };
    for (const auto &c : cases) {
        vumo::services::TokenSignResponse response;
        response.set_data(c.bytes);
        EXPECT_EQ(toJson(response), std::string("{\"data\":\"") + c.text + "\"}");
        vumo::services::TokenSignResponse back;
        EXPECT_EQ(fromJson(toJson(response), back).rc, 0);
        EXPECT_EQ(back.data(), c.bytes);
    }

    Lists lists;
    std::string all;
    for (int i = 0; i < 256; ++i)
        all += static_cast<char>(i);
    lists.add_blobs(all);
    lists.add_blobs("x");
    Lists back;
    EXPECT_EQ(fromJson(toJson(lists), back).rc, 0);
    EXPECT_TRUE(MessageDifferencer::Equals(lists, back));
}

TEST(PbJson, InvalidBase64Throws)
{
    const struct
    {
        const char *json;
        const char *what;
    } cases[] = {
        {R"({"data":"AQ="})", "Invalid base64 data size"},
        {R"({"data":"A Q="})", "Invalid hex data: A Q="},
        {R"({"data":"AAAA!AAA"})", "Invalid hex data: !AAA"},
        {R"({"data":"AAAA\nAAA"})", "Invalid hex data: \nAAA"},
    };
    for (const auto &c : cases) {
        vumo::services::TokenSignRequest request;
        std::string err;
        try {
            pbjson::json2pb(c.json, &request, err);
            ADD_FAILURE() << "no exception for " << c.json;
        } catch (const std::runtime_error &e) {
            EXPECT_EQ(std::string(e.what()), c.what);
        }
    }
}

TEST(PbJson, WritesStringsCompactlyEscapedAndFractionsWithSixDigits)
{
    Scalars s;
    s.set_s(std::string("q\"b\\t\x01\n/\xc3\xbc\0z", 12));
    s.set_d(0.1234567);
    s.set_f(0.1f);
    EXPECT_EQ(toJson(s), "{\"d\":0.123457,\"f\":0.1,\"s\":\"q\\\"b\\\\t\\u0001\\n/\xc3\xbc\\u0000z\"}");

    Scalars back;
    EXPECT_EQ(fromJson(toJson(s), back).rc, 0);
    EXPECT_EQ(back.s(), s.s());

    Scalars big;
    big.set_d(1e20);
    EXPECT_EQ(toJson(big), R"({"d":1e+20})");
}

TEST(PbJson, NonFiniteNumbersAreWrittenAsNull)
{
    Scalars s;
    s.set_d(std::numeric_limits<double>::quiet_NaN());
    s.set_f(-std::numeric_limits<float>::infinity());
    const std::string json = toJson(s);
    EXPECT_EQ(json, R"({"d":null,"f":null})");
    Scalars back;
    EXPECT_EQ(fromJson(json, back).rc, 0);
    EXPECT_FALSE(back.has_d());
}

TEST(PbJson, DeepNestingIsRefusedWithoutExhaustingTheStack)
{
    auto nested = [](int depth) {
        std::string json;
        for (int i = 0; i < depth; ++i)
            json += "{\"child\":";
        json += "{}";
        json += std::string(static_cast<size_t>(depth), '}');
        return json;
    };
    Scalars ok;
    EXPECT_EQ(fromJson(nested(100), ok).rc, 0);

    Scalars deep;
    const ReadResult r = fromJson(nested(5000), deep);
    EXPECT_EQ(r.rc, -1);
    EXPECT_EQ(r.err, "Nesting too deep");

    Scalars arrays;
    EXPECT_EQ(fromJson(std::string(200000, '['), arrays).rc, -1);
}

TEST(PbJson, JsonObjectsAndTheirTextMatchTheDirectConversion)
{
    const CrmEvent event = cardInsertedEvent();

    std::unique_ptr<rapidjson::Document> doc = pbjson::pb2jsonobject(&event);
    ASSERT_TRUE(doc);
    ASSERT_TRUE(doc->IsObject());
    std::string text;
    pbjson::json2string(doc.get(), text, doc->GetAllocator());
    EXPECT_EQ(text, toJson(event));

    pbjson::JsonAllocator allocator;
    std::unique_ptr<rapidjson::Value> value = pbjson::pb2jsonobject(&event, allocator);
    ASSERT_TRUE(value);
    CrmEvent back;
    std::string err;
    EXPECT_EQ(pbjson::jsonobject2pb(value.get(), &back, err), 0);
    EXPECT_TRUE(MessageDifferencer::Equals(event, back));
}

} // namespace
