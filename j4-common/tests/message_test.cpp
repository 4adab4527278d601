#include "structure/jsonobject/message.h"
#include "structure/request/messageconsumption.h"
#include "structure/request/messageupdate.h"

#include <testsupport/logcapture.h>

#include <QJsonArray>
#include <QJsonDocument>

#include <gtest/gtest.h>

using structure::content::Message;
using structure::content::Timespan;

namespace {

QJsonObject object(const char *json)
{
    return QJsonDocument::fromJson(json).object();
}

Message sample()
{
    Message message;
    message.setIdentifier("m1");
    message.setTitle("Title");
    message.setSubtitle("Sub");
    message.setText("Body");
    message.setTimestamp(QDateTime(QDate(2024, 1, 2), QTime(3, 4, 5)));
    return message;
}

TEST(MessageTest, WritesKeysByType)
{
    Message momentary = sample();
    const QJsonObject written = structure::jsonobject::Message::create(momentary);
    EXPECT_EQ(written, object(R"({"id":"m1","title":"Title","subtitle":"Sub","text":"Body",
                                  "timestamp":"2024-01-02T03:04:05"})"));

    Message custom = sample();
    custom.setCustomLifeTime(Timespan(90));
    EXPECT_EQ(structure::jsonobject::Message::create(custom).value("type"), "customlifetime");
    EXPECT_EQ(structure::jsonobject::Message::create(custom).value("lifetime"), "90");

    // The lifetime stays in the value but a persistent message does not carry it.
    Message persistent = custom;
    persistent.setPersistent();
    EXPECT_EQ(persistent.customLifeTime(), Timespan(90));
    const QJsonObject persistentJson = structure::jsonobject::Message::create(persistent);
    EXPECT_EQ(persistentJson.value("type"), "persistent");
    EXPECT_FALSE(persistentJson.contains("lifetime"));

    Message empty;
    EXPECT_EQ(structure::jsonobject::Message::create(empty).value("timestamp"), "");
}

TEST(MessageTest, RoundTripOfEveryType)
{
    Message momentary = sample();
    Message custom = sample();
    custom.setCustomLifeTime(Timespan(-5));
    Message persistent = sample();
    persistent.setPersistent();
    for (const Message &original : {momentary, custom, persistent}) {
        SCOPED_TRACE(original.type());
        Message read;
        ASSERT_TRUE(structure::jsonobject::Message::parseAndFind(structure::jsonobject::Message::create(original), read));
        EXPECT_EQ(read, original);
    }
}

TEST(MessageTest, ReadingTable)
{
    const struct
    {
        const char *json;
        bool accepted;
        Message::Type type;
        qint64 lifetime;
    } cases[] = {
        {R"({"id":"a","title":"t","text":"x","type":"customlifetime"})", true, Message::Momentary, 0},
        {R"({"id":"a","title":"t","text":"x","type":"customlifetime","lifetime":90})", true, Message::Momentary, 0},
        {R"({"id":"a","title":"t","text":"x","type":"customlifetime","lifetime":"90"})", true, Message::CustomLifeTime, 90},
        {R"({"id":"a","title":"t","text":"x","type":"customlifetime","lifetime":"01:00:00"})", true,
         Message::CustomLifeTime, 0},
        {R"({"id":"a","title":"t","text":"x","type":"Persistent"})", true, Message::Momentary, 0},
        {R"({"id":"a","title":"t","text":"x","type":"persistent"})", true, Message::Persistent, 0},
        {R"({"id":"a","title":"t","text":"x","type":5})", true, Message::Momentary, 0},
        {R"({"id":"a","title":"","text":"x"})", true, Message::Momentary, 0},
        {R"({"id":1,"title":"t","text":"x"})", false, Message::Momentary, 0},
        {R"({"id":"a","text":"x"})", false, Message::Momentary, 0},
        {R"({"id":"a","title":"t"})", false, Message::Momentary, 0},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.json);
        Message read;
        EXPECT_EQ(structure::jsonobject::Message::parseAndFind(object(c.json), read), c.accepted);
        EXPECT_EQ(read.type(), c.type);
        EXPECT_EQ(read.customLifeTime().seconds(), c.lifetime);
    }
}

TEST(MessageTest, PartialReadKeepsWhatCameBeforeTheFailure)
{
    Message read;
    read.setSubtitle("keep");
    EXPECT_FALSE(structure::jsonobject::Message::parseAndFind(object(R"({"id":"a","title":"t","subtitle":3})"), read));
    EXPECT_EQ(read.identifier(), "a");
    EXPECT_EQ(read.title(), "t");
    EXPECT_EQ(read.subtitle(), "keep");

    Message empty;
    ASSERT_TRUE(structure::jsonobject::Message::parseAndFind(object(R"({"id":"a","title":"","text":"x"})"), empty));
    EXPECT_FALSE(empty.isValid());
}

TEST(MessageTest, BadTimestampWarnsAndKeepsPrevious)
{
    testsupport::LogCapture log;
    Message read;
    const QDateTime before(QDate(2020, 1, 1), QTime(0, 0));
    read.setTimestamp(before);
    ASSERT_TRUE(structure::jsonobject::Message::parseAndFind(
        object(R"({"id":"a","title":"t","text":"x","timestamp":""})"), read));
    EXPECT_EQ(read.timestamp(), before);
    EXPECT_TRUE(log.contains(QtWarningMsg, "Unexpected invalid date format found in string: "));
}

TEST(MessageRequestTest, UpdateWithMixedElements)
{
    const QJsonDocument body = QJsonDocument::fromJson(R"([
        {"id":"a","title":"t","text":"x"},
        {"id":7,"title":"t","text":"x"},
        "not an object",
        {"id":"b","title":"t","text":"y","type":"persistent"},
        {"id":"c","title":"t","text":"z","type":"customlifetime","lifetime":"30"}
    ])");
    structure::request::MessageUpdate reader;
    ASSERT_TRUE(reader.parse(body));
    structure::content::MessageUpdate update;
    update.messages.append(sample());
    EXPECT_TRUE(reader.fill(update));
    ASSERT_EQ(update.messages.size(), 4);
    EXPECT_EQ(update.messages.at(0).identifier(), "m1");
    EXPECT_EQ(update.messages.at(1).identifier(), "a");
    EXPECT_EQ(update.messages.at(1).type(), Message::Momentary);
    EXPECT_EQ(update.messages.at(2).type(), Message::Persistent);
    EXPECT_EQ(update.messages.at(3).customLifeTime().seconds(), 30);

    // Written back, it reads the same.
    structure::request::MessageUpdate again;
    ASSERT_TRUE(again.parse(structure::request::MessageUpdate::create(update)));
    structure::content::MessageUpdate reread;
    again.fill(reread);
    EXPECT_EQ(reread.messages, update.messages);
}

TEST(MessageRequestTest, ConsumptionKeepsOnlyStrings)
{
    structure::content::MessageConsumption consumption{{"a", "b"}};
    EXPECT_EQ(structure::request::MessageConsumption::create(consumption).toJson(QJsonDocument::Compact), R"(["a","b"])");

    structure::request::MessageConsumption reader;
    ASSERT_TRUE(reader.parse(QJsonDocument::fromJson(R"(["x", 3, "y"])")));
    structure::content::MessageConsumption read;
    reader.fill(read);
    EXPECT_EQ(read.messageIds, QStringList({"x", "y"}));
}

TEST(MessageRequestTest, BodiesThatAreNoArray)
{
    structure::request::MessageUpdate update;
    EXPECT_FALSE(update.parse(QJsonDocument::fromJson(R"({"id":"a"})")));
    EXPECT_TRUE(update.parse(QJsonDocument::fromJson("[]")));
    structure::content::MessageUpdate filled;
    update.fill(filled);
    EXPECT_TRUE(filled.messages.isEmpty());

    structure::request::MessageConsumption consumption;
    EXPECT_FALSE(consumption.parse(QJsonDocument()));
    EXPECT_EQ(structure::request::MessageUpdate::create({}).toJson(QJsonDocument::Compact), "[]");
}

} // namespace
