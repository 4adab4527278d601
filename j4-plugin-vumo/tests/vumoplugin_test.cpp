// The plug-in object without its readers: the plug-in interface as the
// service uses it, and card events turned into chunks on a recording bus.
#include "vumotestsupport.h"

#include "chunkservice.h"
#include "chunkupdatelistener.h"
#include "crm.pb.h"
#include "vumoplugin.h"

#include <pbjson/pbjson.h>
#include <testsupport/logcapture.h>

#include <QJsonArray>
#include <QJsonObject>

#include <gtest/gtest.h>

#include <string>

extern const QStaticPlugin qt_static_plugin_VumoPlugin();

using namespace vumotest;
using MessagePtr = QSharedPointer<google::protobuf::Message>;

namespace {

class RecordingChunkService : public ChunkService
{
public:
    void notifyUpdated(const QJsonValue &chunk) override { chunks.append(chunk.toObject()); }
    void registerChunkUpdateListener(ChunkUpdateListener *listener) override { listeners.append(listener); }

    QList<QJsonObject> chunks;
    QList<ChunkUpdateListener *> listeners;
};

// A card event from a checked-in file, its placeholders filled in.
MessagePtr eventFromData(const QString &name)
{
    QByteArray text = readData(name);
    text.replace("\"<card id>\"", "5").replace("<host>", "host");
    auto *event = new CrmEvent;
    std::string error;
    EXPECT_EQ(pbjson::json2pb(text.toStdString(), event, error), 0) << error;
    return MessagePtr(event);
}

MessagePtr withoutEventType(MessagePtr message)
{
    static_cast<CrmEvent *>(message.data())->mutable_data()->mutable_card_ready()->clear_card_event_type();
    return message;
}

MessagePtr withoutReader(MessagePtr message)
{
    static_cast<CrmEvent *>(message.data())->mutable_data()->mutable_card_ready()->mutable_card()->clear_reader();
    return message;
}

class VumoPluginTest : public ::testing::Test
{
protected:
    VumoPluginTest() { plugin.attachChunkService(bus); }

    QStringList kinds() const
    {
        QStringList kinds;
        for (const QJsonObject &chunk : bus.chunks)
            kinds << (chunk.contains("exchange") ? chunk.value("exchange").toString()
                                                 : chunk.value("event").toString());
        return kinds;
    }

    RecordingChunkService bus;
    VumoPlugin plugin;
};

} // namespace

TEST(VumoPluginInterface, AsTheServiceSeesIt)
{
    const QStaticPlugin entry = qt_static_plugin_VumoPlugin();
    QObject *instance = entry.instance();
    ASSERT_TRUE(instance);
    EXPECT_EQ(entry.instance(), instance);
    EXPECT_EQ(entry.metaData().value("IID").toString(), "ch.orlaxe.vumo-service.vumo");
    EXPECT_EQ(entry.metaData().value("className").toString(), "VumoPlugin");
    auto *plugin = qobject_cast<VumoServicePlugin *>(instance);
    ASSERT_TRUE(plugin);
    EXPECT_TRUE(plugin->getControllers().empty());
    for (const char *language : {"de", "fr", "it", "en", "xx"})
        EXPECT_EQ(plugin->pluginTranslator(language), nullptr);
}

TEST_F(VumoPluginTest, InsertionThenRemoval)
{
    ASSERT_EQ(bus.listeners.size(), 1);
    plugin.cardReaderManagerEvent(eventFromData("insert-event-gen2.json"));
    EXPECT_EQ(kinds(), (QStringList{"card-inserted", "vumo-context-rpc-update", "vumo-context-add-matching-items"}));
    EXPECT_TRUE(plugin.isCardInserted());
    const QString family = plugin.currentCardContent().patient.name().value(0).family();
    EXPECT_FALSE(family.isEmpty());

    const QJsonObject card = bus.chunks.at(0);
    EXPECT_EQ(card.value("source").toString(), "Vumo");
    EXPECT_TRUE(card.value("data").toString().startsWith("<?xml"));
    const QJsonArray content =
        bus.chunks.at(1).value("body").toObject().value("currentCardContent").toArray();
    ASSERT_EQ(content.size(), 3);
    EXPECT_EQ(content.at(0).toObject().value("resourceType").toString(), "Patient");
    EXPECT_EQ(bus.chunks.at(2).value("source").toString(), "j4-plugin-vumo");
    EXPECT_EQ(bus.chunks.at(2).value("body").toObject().value("matchingItems").toObject().value("entry").toArray().size(),
              3);

    bus.chunks.clear();
    // The removal of any card, here a professional card, clears the state.
    plugin.cardReaderManagerEvent(eventFromData("remove-event-hpc.json"));
    EXPECT_EQ(kinds(), (QStringList{"card-removed", "vumo-context-rpc-update"}));
    EXPECT_TRUE(bus.chunks.at(0).value("data").isNull());
    EXPECT_EQ(bus.chunks.at(1).value("body").toObject(),
              QJsonObject({{"_id", "*"}, {"currentCardContent", QJsonArray()}}));
    EXPECT_FALSE(plugin.isCardInserted());
    EXPECT_TRUE(plugin.currentCardContent().patient.name().isEmpty());
}

TEST_F(VumoPluginTest, EventsThatChangeNothing)
{
    testsupport::LogCapture log;
    // No event type: the card chunk only, as unknown.
    plugin.cardReaderManagerEvent(withoutEventType(eventFromData("insert-event-gen2.json")));
    EXPECT_EQ(kinds(), QStringList{"unknown"});
    EXPECT_TRUE(log.contains(QtWarningMsg, "Encountered an unknown card state.",
                             "ch.orlaxe.vumo-service.vumo.vumoplugin"));
    EXPECT_FALSE(plugin.isCardInserted());

    // No reader: an empty name.
    bus.chunks.clear();
    plugin.cardReaderManagerEvent(withoutReader(eventFromData("remove-event-gen2.json")));
    ASSERT_FALSE(bus.chunks.isEmpty());
    EXPECT_EQ(bus.chunks.at(0).value("reader"), QJsonValue(""));

    // Without a bus nothing goes out and nothing changes.
    bus.chunks.clear();
    plugin.detachChunkService(bus);
    plugin.cardReaderManagerEvent(eventFromData("insert-event-gen2.json"));
    EXPECT_TRUE(bus.chunks.isEmpty());
    EXPECT_FALSE(plugin.isCardInserted());
    EXPECT_TRUE(log.contains(QtWarningMsg, "No chunk service available."));
}
