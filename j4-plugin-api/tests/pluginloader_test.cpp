#include "pluginloader.h"
#include "vumoserviceplugin.h"

#include <QJsonObject>

#include <gtest/gtest.h>

#include <vector>

namespace {

class RecordingBus : public ChunkService
{
public:
    void notifyUpdated(const QJsonValue &chunk) override { published.push_back(chunk); }
    void registerChunkUpdateListener(ChunkUpdateListener *listener) override { listeners.push_back(listener); }

    std::vector<QJsonValue> published;
    std::vector<ChunkUpdateListener *> listeners;
};

} // namespace

TEST(PluginLoaderTest, LoadsAPluginBuiltAgainstTheInterface)
{
    PluginLoader<VumoServicePlugin> loader(QStringLiteral(SAMPLE_PLUGIN));
    VumoServicePlugin *plugin = loader.getPlugin();
    ASSERT_NE(plugin, nullptr) << loader.errorString().toStdString();

    plugin->initialize();
    EXPECT_EQ(plugin->pluginTranslator(QStringLiteral("de")), nullptr);
    const auto strategies = plugin->getControllers();
    ASSERT_EQ(strategies.size(), 1u);

    RecordingBus bus;
    plugin->attachChunkService(bus);
    EXPECT_EQ(bus.listeners.size(), 1u);
    ASSERT_EQ(bus.published.size(), 1u);
    EXPECT_EQ(bus.published.front(), QJsonValue(QJsonObject{{"source", "sample"}}));
    // The same root object every time.
    EXPECT_EQ(loader.getPlugin(), plugin);
}

TEST(PluginLoaderTest, RefusesPluginsOfAnotherInterface)
{
    PluginLoader<VumoServicePlugin> foreign(QStringLiteral(FOREIGN_PLUGIN));
    EXPECT_NE(foreign.instance(), nullptr);
    EXPECT_EQ(foreign.getPlugin(), nullptr);

    PluginLoader<VumoServicePlugin> missing(QStringLiteral("/nonexistent/libnothing.so"));
    EXPECT_EQ(missing.getPlugin(), nullptr);
    EXPECT_FALSE(missing.errorString().isEmpty());
}
