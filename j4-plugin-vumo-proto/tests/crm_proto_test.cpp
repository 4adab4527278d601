#include "crm.pb.h"
#include "qv-vumo.pb.h"

#include <gtest/gtest.h>

#include <google/protobuf/descriptor.h>

#include <string>

namespace {

std::string bytes(std::initializer_list<unsigned char> b)
{
    return std::string(b.begin(), b.end());
}

TEST(CrmProto, EnumsAreValidExactlyForTheirDeclaredNumbers)
{
    EXPECT_FALSE(ReaderClass_IsValid(1));
    EXPECT_TRUE(ReaderClass_IsValid(4));
    EXPECT_TRUE(CardType_IsValid(5));
    EXPECT_FALSE(CardType_IsValid(6));
    EXPECT_TRUE(CrmEventType_IsValid(3));
    EXPECT_FALSE(CardEventType_IsValid(3));
    EXPECT_TRUE(KeypadInputState_IsValid(3));
    EXPECT_EQ(CardType_Name(CardType_PDC2), "CardType_PDC2");
    EXPECT_EQ(ReaderClass_Name(ReaderClass_Class3), "ReaderClass_Class3");
}

// A card-inserted event as the card-reader bridge builds it, with its wire
// form written out by hand: field numbers, types and nesting of the schema.
TEST(CrmProto, CardInsertedEventHasTheSchemasWireForm)
{
    auto *reader = new Reader;
    reader->set_name("R");
    reader->set_host("h");
    reader->set_cls(ReaderClass_Class3);
    auto *pdc = new PatientCardData;
    pdc->set_admindata("<x/>");
    auto *data = new CardData;
    data->set_allocated_pdc_data(pdc);
    auto *card = new Card;
    card->set_id(300);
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

    const std::string readerBytes = bytes({0x0a, 0x01, 'R', 0x12, 0x01, 'h', 0x18, 0x04});
    const std::string dataBytes = bytes({0x0a, 0x06, 0x0a, 0x04, '<', 'x', '/', '>'});
    std::string cardBytes = bytes({0x08, 0xac, 0x02, 0x10, 0x02, 0x1a, 0x08}) + readerBytes
                            + bytes({0x22, 0x08}) + dataBytes;
    const std::string readyBytes = bytes({0x0a, static_cast<unsigned char>(cardBytes.size())}) + cardBytes
                                   + bytes({0x10, 0x01});
    const std::string eventDataBytes = bytes({0x0a, static_cast<unsigned char>(readyBytes.size())}) + readyBytes;
    const std::string expected = bytes({0x08, 0x01, 0x12, static_cast<unsigned char>(eventDataBytes.size())})
                                 + eventDataBytes;

    EXPECT_EQ(event.SerializeAsString(), expected);
    EXPECT_TRUE(event.IsInitialized());
    EXPECT_FALSE(event.has_available_events());

    CrmEvent parsed;
    ASSERT_TRUE(parsed.ParseFromString(expected));
    EXPECT_EQ(parsed.data().card_ready().card().data().pdc_data().admindata(), "<x/>");
    EXPECT_EQ(parsed.data().card_ready().card().reader().cls(), ReaderClass_Class3);
}

TEST(CrmProto, PresenceNotValueDecidesWhatIsWritten)
{
    EXPECT_TRUE(CardList().SerializeAsString().empty());
    Card card;
    card.set_id(0);
    EXPECT_EQ(card.SerializeAsString(), bytes({0x08, 0x00}));
}

TEST(CrmProto, ReaderClassOneIsKeptAsUnknownField)
{
    Reader reader;
    ASSERT_TRUE(reader.ParseFromString(bytes({0x18, 0x01, 0x0a, 0x01, 'R'})));
    EXPECT_FALSE(reader.has_cls());
    EXPECT_EQ(reader.name(), "R");
    EXPECT_EQ(reader.SerializeAsString(), bytes({0x0a, 0x01, 'R', 0x18, 0x01}));
}

TEST(CrmProto, TopLevelTypesAreDistinctFromThePackagedOnes)
{
    const auto *pool = google::protobuf::DescriptorPool::generated_pool();
    // Link the packaged schema in so that both are in the pool.
    EXPECT_EQ(vumo::Reader::descriptor()->full_name(), "vumo.Reader");
    const auto *reader = pool->FindMessageTypeByName("Reader");
    const auto *packaged = pool->FindMessageTypeByName("vumo.Reader");
    ASSERT_NE(reader, nullptr);
    ASSERT_NE(packaged, nullptr);
    EXPECT_NE(reader, packaged);
    EXPECT_EQ(reader->file()->name(), "crm.proto");
    EXPECT_EQ(reader->file()->package(), "");
    EXPECT_EQ(Card::descriptor()->full_name(), "Card");
    EXPECT_EQ(CrmEvent::descriptor()->full_name(), "CrmEvent");
    EXPECT_EQ(reader->file()->message_type_count(), 12);
}

} // namespace
