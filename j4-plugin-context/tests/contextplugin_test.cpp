#include "cardservice.h"
#include "contextplugin.h"
#include "contextservice.h"
#include "vumochunkservice.h"

#include <testsupport/qtprinters.h>
#include <testsupport/tempenvironment.h>

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QJsonObject>
#include <QPluginLoader>

#include <QSignalSpy>

#include <gtest/gtest.h>

namespace {

class Recorder : public ChunkUpdateListener
{
public:
    void onChunkUpdated(const QJsonValue &chunk) override { chunks.append(chunk.toObject()); }
    QList<QJsonObject> chunks;
};

void drain()
{
    for (int i = 0; i < 5; ++i)
        QCoreApplication::processEvents();
}

} // namespace

// The built file, as the service's loader sees it.
TEST(ContextPluginFile, DeclaresItselfAndAnswersItsInterface)
{
    QPluginLoader loader(CONTEXT_PLUGIN_FILE);
    const QJsonObject metaData = loader.metaData();
    EXPECT_EQ(metaData.value("IID").toString(), "ch.orlaxe.vumo-service.context");
    EXPECT_EQ(metaData.value("className").toString(), "ContextPlugin");
    EXPECT_TRUE(metaData.value("MetaData").toObject().isEmpty());

    QObject *root = loader.instance();
    ASSERT_NE(root, nullptr) << loader.errorString().toStdString();
    EXPECT_EQ(loader.instance(), root);
    auto *plugin = static_cast<VumoServicePlugin *>(root->qt_metacast("ch.orlaxe.vumo-service.plugin"));
    ASSERT_NE(plugin, nullptr);
    EXPECT_EQ(root->qt_metacast("VumoServicePlugin"), static_cast<void *>(plugin));
    EXPECT_EQ(root->qt_metacast("ContextPlugin"), static_cast<void *>(root));
    EXPECT_EQ(root->qt_metacast("ch.orlaxe.vumo-service.context"), nullptr);
    EXPECT_EQ(qobject_cast<VumoServicePlugin *>(root), plugin);

    EXPECT_TRUE(plugin->getControllers().empty());
    EXPECT_EQ(plugin->pluginTranslator("de"), nullptr);
    plugin->initialize();
    EXPECT_EQ(plugin->getControllers().size(), 1u);
    EXPECT_EQ(plugin->getControllers(), plugin->getControllers());

    // Deleted through its interface, the next instance is a fresh one.
    delete plugin;
    QObject *next = loader.instance();
    ASSERT_NE(next, nullptr);
    EXPECT_TRUE(qobject_cast<VumoServicePlugin *>(next)->getControllers().empty());
}

class ContextPluginTest : public testsupport::TempDirTest
{
protected:
    void TearDown() override
    {
        // The bus cannot forget a listener, so it goes before the plug-in.
        bus.reset();
        plugin.reset();
        TempDirTest::TearDown();
    }

    void start(const QByteArray &settings = QByteArray())
    {
        if (!settings.isEmpty())
            env->setEnv("OX_SETTINGS_INI_FILE", env->writeFile("service.ini", settings).toLocal8Bit());
        bus = std::make_unique<VumoChunkService>();
        bus->registerChunkUpdateListener(&recorder);
        plugin = std::make_unique<ContextPlugin>();
        plugin->initialize();
        plugin->attachChunkService(*bus);
    }

    std::unique_ptr<ContextPlugin> plugin;
    std::unique_ptr<VumoChunkService> bus;
    Recorder recorder;
};

TEST_F(ContextPluginTest, ChunksReachTheCardServiceAndChangesReachTheBus)
{
    start();
    bus->notifyUpdated(QJsonObject{
        {"source", "Vumo"},
        {"data", "<vk-adm:cardholderIdentifier>42</vk-adm:cardholderIdentifier>"
                 "<vk-adm:insuredPersonNumber>7560000000001</vk-adm:insuredPersonNumber>"}});
    drain();
    EXPECT_EQ(plugin->cardService()->getInitialCard("42"), "7560000000001");

    recorder.chunks.clear();
    plugin->contextService()->setContext("a", QJsonObject{{"patient", "P"}});
    drain();
    ASSERT_EQ(recorder.chunks.size(), 1);
    EXPECT_EQ(recorder.chunks.at(0)["data"].toObject()["event"].toString(), "context-changed");

    // Detached, changes are still stored but no longer published.
    plugin->detachChunkService(*bus);
    recorder.chunks.clear();
    plugin->contextService()->setContext("a", QJsonObject{{"patient", "Q"}});
    drain();
    EXPECT_TRUE(recorder.chunks.isEmpty());
    EXPECT_EQ(plugin->contextService()->getContext("a").toObject()["patient"].toString(), "Q");
}

TEST_F(ContextPluginTest, DefaultValuesLoadAnEmptyContextAfterFiveSeconds)
{
    start("[ch.orlaxe.vumo-service.context]\ndefaultValues=true\n");
    ContextService *store = plugin->contextService();
    EXPECT_TRUE(store->getContextKeys().isEmpty());
    QElapsedTimer timer;
    timer.start();
    while (store->getContextKeys().isEmpty() && timer.elapsed() < 15000)
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 100);
    EXPECT_EQ(store->getContextKeys(), QList<QString>{QString()});
    EXPECT_EQ(store->getContext(QString()), QJsonValue(QJsonObject()));
    drain();
    EXPECT_TRUE(recorder.chunks.isEmpty());
}

TEST_F(ContextPluginTest, NoDefaultContextWithoutTheSetting)
{
    // Absent or false: past the moment the default context would have come,
    // nothing was stored.
    for (const QByteArray &settings : {QByteArray(),
                                      QByteArray("[ch.orlaxe.vumo-service.context]\ndefaultValues=false\n")}) {
        SCOPED_TRACE(settings.isEmpty() ? "no settings" : settings.constData());
        bus.reset();
        plugin.reset();
        start(settings);
        QSignalSpy changes(plugin->contextService(), &ContextService::contextChanged);
        EXPECT_FALSE(changes.wait(7000));
        EXPECT_TRUE(plugin->contextService()->getContextKeys().isEmpty());
    }
}
