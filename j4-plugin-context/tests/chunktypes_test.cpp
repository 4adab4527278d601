#include "structure/chunk/addmessage.h"
#include "structure/chunk/contextcreated.h"
#include "structure/chunk/contextremoved.h"
#include "structure/chunk/newcontext.h"

#include <testsupport/logcapture.h>
#include <testsupport/qtprinters.h>

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

#include <gtest/gtest.h>

using namespace structure::chunk;
using structure::content::Message;

namespace {

QJsonValue json(const char *text)
{
    const QJsonDocument document = QJsonDocument::fromJson(text);
    if (document.isObject())
        return document.object();
    if (document.isArray())
        return document.array();
    return QJsonValue();
}

Message sampleMessage(const QString &id)
{
    Message message;
    message.setIdentifier(id);
    message.setTitle("Title " + id);
    message.setText("Text " + id);
    message.setTimestamp(QDateTime(QDate(2024, 3, 1), QTime(10, 0)));
    return message;
}

} // namespace

TEST(ChunkTypes, WrittenChunksReadBack)
{
    const QJsonObject created = ContextCreated::create("abc").toObject();
    EXPECT_EQ(created, json(R"({"exchange":"context-created","data":{"contextId":"abc"}})").toObject());
    ContextCreated createdReader;
    ASSERT_TRUE(createdReader.parse(created));
    QString id;
    EXPECT_TRUE(createdReader.find(id));
    EXPECT_EQ(id, "abc");

    const QJsonObject removed = ContextRemoved::create("xyz").toObject();
    EXPECT_EQ(removed, json(R"({"exchange":"context-removed","data":{"contextId":"xyz"}})").toObject());
    ContextRemoved removedReader;
    ASSERT_TRUE(removedReader.parse(removed));
    EXPECT_TRUE(removedReader.find(id));
    EXPECT_EQ(id, "xyz");
    // Each reader refuses the other's chunk.
    EXPECT_FALSE(ContextCreated().parse(removed));
    EXPECT_FALSE(ContextRemoved().parse(created));

    const QJsonObject context{{"patient", QJsonObject{{"id", "p1"}}}};
    const QJsonValue newContext = NewContext::create(context);
    EXPECT_EQ(newContext.toObject().value("source").toString(), "j4-plugin-mediwin-cb");
    NewContext newContextReader;
    ASSERT_TRUE(newContextReader.parse(newContext));
    QJsonObject found;
    EXPECT_TRUE(newContextReader.find(found));
    EXPECT_EQ(found, context);

    const QJsonValue addMessages = AddMessage::create(sampleMessage("m1"));
    EXPECT_EQ(addMessages.toObject().value("source").toString(), "j4-plugin-adswiss");
    AddMessage addReader;
    ASSERT_TRUE(addReader.parse(addMessages));
    QVector<Message> messages;
    addReader.fill(messages);
    addReader.fill(messages); // appends again
    ASSERT_EQ(messages.size(), 2);
    EXPECT_EQ(messages.at(0), sampleMessage("m1"));
}

TEST(ChunkTypes, ReadersRejectWhatTheyDoNotKnow)
{
    const struct
    {
        const char *chunk;
        bool created;
        bool newContext;
        bool addMessages;
    } cases[] = {
        {R"([1,2])", false, false, false},
        {R"({"exchange":"Context-Created","data":{}})", false, false, false},
        {R"({"exchange":"context-created","data":[]})", false, false, false},
        {R"({"exchange":"context-created","data":{}})", true, false, false},
        {R"({"data":{"event":"new-context","data":{}}})", false, true, false},
        {R"({"event":"new-context","data":{"a":1}})", false, false, false},
        {R"({"data":{"event":1,"data":{}}})", false, false, false},
        {R"({"data":{"event":"new-context","data":[]}})", false, false, false},
        {R"({"exchange":"vumo-context-add-messages","messages":[]})", false, false, true},
        {R"({"exchange":"VUMO-context-add-messages","messages":[]})", false, false, false},
        {R"({"messages":[]})", false, false, false},
    };
    for (const auto &c : cases) {
        const QJsonValue chunk = json(c.chunk);
        EXPECT_EQ(ContextCreated().parse(chunk), c.created) << c.chunk;
        EXPECT_EQ(NewContext().parse(chunk), c.newContext) << c.chunk;
        EXPECT_EQ(AddMessage().parse(chunk), c.addMessages) << c.chunk;
    }
    EXPECT_FALSE(ContextCreated().parse(QJsonValue("context-created")));
    EXPECT_FALSE(NewContext().parse(QJsonValue()));
}

TEST(ChunkTypes, FindReportsMissingOrWrongId)
{
    ContextCreated reader;
    QString id = "unchanged";
    ASSERT_TRUE(reader.parse(json(R"({"exchange":"context-created","data":{}})")));
    EXPECT_FALSE(reader.find(id));
    ASSERT_TRUE(reader.parse(json(R"({"exchange":"context-created","data":{"contextId":5}})")));
    EXPECT_FALSE(reader.find(id));
    EXPECT_EQ(id, "unchanged");
    ASSERT_TRUE(reader.parse(json(R"({"exchange":"context-created","data":{"contextId":""}})")));
    EXPECT_TRUE(reader.find(id));
    EXPECT_EQ(id, "");

    // A failed parse keeps the payload of the last good one.
    ASSERT_TRUE(reader.parse(ContextCreated::create("kept")));
    EXPECT_FALSE(reader.parse(json(R"({"exchange":"other","data":{"contextId":"new"}})")));
    EXPECT_TRUE(reader.find(id));
    EXPECT_EQ(id, "kept");
}

TEST(ChunkTypes, AddMessagesLogsABadArrayAndSkipsBadMessages)
{
    testsupport::LogCapture log;
    EXPECT_FALSE(AddMessage().parse(json(R"({"exchange":"vumo-context-add-messages"})")));
    EXPECT_TRUE(log.contains("Expected message array in chunk was not an array:",
                             "ch.orlaxe.vumo.j4.common.structure.chunk.addmessage"))
        << log.dump().toStdString();
    EXPECT_TRUE(log.contains("null")) << log.dump().toStdString();
    log.clear();
    EXPECT_FALSE(AddMessage().parse(json(R"({"exchange":"other","messages":{}})")));
    EXPECT_EQ(log.count("Expected message array"), 0);

    QJsonArray messages{1, QJsonValue(QJsonObject{{"title", "no id"}, {"text", "x"}})};
    QJsonObject chunk = AddMessage::create(sampleMessage("good")).toObject();
    messages.insert(1, chunk.value("messages").toArray().at(0));
    chunk.insert("messages", messages);
    AddMessage reader;
    ASSERT_TRUE(reader.parse(chunk));
    QVector<Message> read;
    reader.fill(read);
    ASSERT_EQ(read.size(), 1);
    EXPECT_EQ(read.at(0).identifier(), "good");
}
