// Context changes on the real chunk bus, answered with the card's Patient.
#include "vumotestsupport.h"

#include "cardcontent.h"
#include "chunklistener.h"
#include "format/insurancecardtofhir.h"
#include "vumochunkservice.h"

#include <fhir/stu3/metatypes.h>

#include <QJsonArray>
#include <QJsonObject>

#include <gtest/gtest.h>

using namespace vumotest;

namespace {

// The plug-in object's card state, filled as the plug-in fills it.
class CardState : public CardContentSource
{
public:
    bool isCardInserted() const override { return inserted; }
    CardContent currentCardContent() const override { return content; }

    void insert(const QJsonDocument &event)
    {
        const InsuranceCardToFhir converter(QString(), event);
        content = {converter.getPatient(), converter.getOrganization(), converter.getCoverage()};
        inserted = true;
    }

    bool inserted = false;
    CardContent content;
};

class Recorder : public ChunkUpdateListener
{
public:
    void onChunkUpdated(const QJsonValue &chunk) override { chunks.append(chunk.toObject()); }

    QList<QJsonObject> answers() const
    {
        QList<QJsonObject> result;
        for (const QJsonObject &chunk : chunks) {
            if (chunk.value(QStringLiteral("exchange")) == QStringLiteral("vumo-context-add-matching-items"))
                result.append(chunk);
        }
        return result;
    }

    QList<QJsonObject> chunks;
};

QJsonObject contextChanged(const QJsonObject &changed, const QJsonObject &context,
                           const QString &source = QStringLiteral("j4-plugin-context"),
                           const QString &event = QStringLiteral("context-changed"))
{
    return QJsonObject{
        {QStringLiteral("source"), source},
        {QStringLiteral("version"), QStringLiteral("1.1.2")},
        {QStringLiteral("data"),
         QJsonObject{{QStringLiteral("event"), event},
                     {QStringLiteral("id"), QStringLiteral("ctx1")},
                     {QStringLiteral("data"), changed},
                     {QStringLiteral("context"), context}}},
    };
}

const QJsonObject ContextPatient{{QStringLiteral("resourceType"), QStringLiteral("Patient")},
                                 {QStringLiteral("id"), QStringLiteral("p-1")}};

class ChunkListenerTest : public ::testing::Test
{
protected:
    static void SetUpTestSuite() { domain::registerMetaTypes(); }

    void SetUp() override
    {
        listener = std::make_unique<ChunkListener>(&card, &bus);
        bus.registerChunkUpdateListener(listener.get());
        bus.registerChunkUpdateListener(&recorder);
    }

    // Publishes the chunk on the bus and sends a marker after it; the bus
    // keeps publishing order, so once the marker is through, so is any
    // answer the listener gave while the chunk was delivered.
    QList<QJsonObject> publish(const QJsonValue &chunk)
    {
        const int before = recorder.answers().size();
        deliver(chunk);
        flush();
        return recorder.answers().mid(before);
    }

    void deliver(const QJsonValue &chunk)
    {
        const int chunks = recorder.chunks.size();
        bus.notifyUpdated(chunk);
        EXPECT_TRUE(waitFor([&] { return recorder.chunks.size() > chunks; }));
    }

    void flush()
    {
        const QJsonObject marker{{QStringLiteral("marker"), ++markers}};
        bus.notifyUpdated(marker);
        EXPECT_TRUE(waitFor([&] { return recorder.chunks.contains(marker); }));
    }

    int markers = 0;

    CardState card;
    VumoChunkService bus;
    Recorder recorder;
    std::unique_ptr<ChunkListener> listener;
};

TEST_F(ChunkListenerTest, ContextChangeWithACardGetsThePatient)
{
    card.insert(QJsonDocument::fromJson(readData(QStringLiteral("insert-event-gen2.json"))));
    const QJsonObject context{{QStringLiteral("input"), QStringLiteral("Bühler")}, {QStringLiteral("patient"), ContextPatient}};

    // Only the input changed: the filter's patient stays empty.
    const QList<QJsonObject> answers = publish(contextChanged({{QStringLiteral("input"), QStringLiteral("Bühler")}}, context));
    ASSERT_EQ(answers.size(), 1);
    const QJsonObject &answer = answers.first();
    EXPECT_EQ(answer.keys(), (QStringList{QStringLiteral("body"), QStringLiteral("exchange"), QStringLiteral("source")}));
    EXPECT_EQ(answer.value(QStringLiteral("source")).toString(), QStringLiteral("j4-plugin-vumo"));
    const QJsonObject body = answer.value(QStringLiteral("body")).toObject();
    EXPECT_EQ(body.value(QStringLiteral("filter")).toObject(),
              (QJsonObject{{QStringLiteral("patient"), QJsonObject()}, {QStringLiteral("input"), QStringLiteral("Bühler")}}));
    const QJsonObject matching = body.value(QStringLiteral("matchingItems")).toObject();
    EXPECT_EQ(matching.value(QStringLiteral("resourceType")).toString(), QStringLiteral("Bundle"));
    EXPECT_EQ(matching.value(QStringLiteral("type")).toString(), QStringLiteral("searchset"));
    EXPECT_EQ(matching.value(QStringLiteral("total")).toInt(), 1);
    const QJsonArray entries = matching.value(QStringLiteral("entry")).toArray();
    ASSERT_EQ(entries.size(), 1);
    EXPECT_EQ(entries.at(0).toObject().keys(), QStringList{QStringLiteral("resource")});
    const QJsonObject patient = entries.at(0).toObject().value(QStringLiteral("resource")).toObject();
    EXPECT_EQ(patient.value(QStringLiteral("id")).toString(), card.content.patient.id());
    EXPECT_TRUE(patient.value(QStringLiteral("id")).toString().startsWith(QStringLiteral("vumocard_")));

    // The patient changed too: the filter carries the context's patient.
    // The same card gives the same Patient again.
    const QList<QJsonObject> second = publish(contextChanged({{QStringLiteral("patient"), ContextPatient}}, context));
    ASSERT_EQ(second.size(), 1);
    const QJsonObject secondBody = second.first().value(QStringLiteral("body")).toObject();
    EXPECT_EQ(secondBody.value(QStringLiteral("filter")).toObject().value(QStringLiteral("patient")).toObject(), ContextPatient);
    EXPECT_EQ(secondBody.value(QStringLiteral("matchingItems")), body.value(QStringLiteral("matchingItems")));
}

TEST_F(ChunkListenerTest, InputThatIsNoStringGivesAnEmptyInput)
{
    card.inserted = true;
    for (const QJsonValue &input : {QJsonValue(42), QJsonValue(QJsonValue::Null)}) {
        const QList<QJsonObject> answers =
            publish(contextChanged({{QStringLiteral("input"), input}}, {{QStringLiteral("input"), input},
                                                                        {QStringLiteral("patient"), 3}}));
        ASSERT_EQ(answers.size(), 1);
        EXPECT_EQ(answers.first().value(QStringLiteral("body")).toObject().value(QStringLiteral("filter")).toObject(),
                  (QJsonObject{{QStringLiteral("patient"), QJsonObject()}, {QStringLiteral("input"), QString()}}));
        // An empty Patient is sent as it is: without id.
        const QJsonObject patient = answers.first()
                                        .value(QStringLiteral("body")).toObject()
                                        .value(QStringLiteral("matchingItems")).toObject()
                                        .value(QStringLiteral("entry")).toArray().at(0).toObject()
                                        .value(QStringLiteral("resource")).toObject();
        EXPECT_EQ(patient.value(QStringLiteral("resourceType")).toString(), QStringLiteral("Patient"));
        EXPECT_FALSE(patient.contains(QStringLiteral("id")));
    }
}

TEST_F(ChunkListenerTest, OtherChunksGetNoAnswer)
{
    card.inserted = true;
    const QJsonObject changed{{QStringLiteral("input"), QStringLiteral("x")}};
    const QJsonObject context{{QStringLiteral("input"), QStringLiteral("x")}};
    QJsonObject noChangedPart = contextChanged(changed, context);
    QJsonObject data = noChangedPart.value(QStringLiteral("data")).toObject();
    data.remove(QStringLiteral("data"));
    noChangedPart.insert(QStringLiteral("data"), data);
    QJsonObject noContext = contextChanged(changed, context);
    data = noContext.value(QStringLiteral("data")).toObject();
    data.remove(QStringLiteral("context"));
    noContext.insert(QStringLiteral("data"), data);

    const struct
    {
        const char *name;
        QJsonValue chunk;
    } cases[] = {
        {"other source", contextChanged(changed, context, QStringLiteral("j4-plugin-vumo"))},
        {"other event", contextChanged(changed, context, QStringLiteral("j4-plugin-context"), QStringLiteral("context-created"))},
        {"no changed part", noChangedPart},
        {"no context", noContext},
        {"not an object", QJsonArray{1, 2}},
        {"card chunk", QJsonObject{{QStringLiteral("source"), QStringLiteral("Vumo")}, {QStringLiteral("event"), QStringLiteral("card-inserted")}}},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_TRUE(publish(c.chunk).isEmpty());
    }

    // Without a card nothing is answered, whatever the chunk.
    card.inserted = false;
    EXPECT_TRUE(publish(contextChanged(changed, context)).isEmpty());
}

TEST_F(ChunkListenerTest, OwnAnswerComingBackIsIgnored)
{
    card.inserted = true;
    publish(contextChanged({{QStringLiteral("input"), QStringLiteral("x")}}, {{QStringLiteral("input"), QStringLiteral("x")}}));
    // The answer went to the listener too before it reached the recorder;
    // anything the listener answered to it would be through by now.
    flush();
    EXPECT_EQ(recorder.answers().size(), 1);
}

} // namespace
