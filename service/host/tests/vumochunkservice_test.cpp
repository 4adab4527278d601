#include "vumochunkservice.h"

#include <testsupport/logcapture.h>

#include <QCoreApplication>
#include <QJsonObject>
#include <QStringList>

#include <gtest/gtest.h>

#include <functional>
#include <memory>

namespace {

// Records "<listener>:<chunk name>" for every delivery it sees.
class Listener : public ChunkUpdateListener
{
public:
    Listener(QString name, QStringList &log)
        : m_name(std::move(name))
        , m_log(log)
    {
    }
    void onChunkUpdated(const QJsonValue &chunk) override
    {
        m_log << m_name + ':' + chunk.toObject().value("name").toString();
        if (react)
            react(chunk);
    }

    std::function<void(const QJsonValue &)> react;

private:
    QString m_name;
    QStringList &m_log;
};

QJsonValue chunk(const QString &name)
{
    return QJsonObject{{"name", name}};
}

void drainEvents()
{
    for (int i = 0; i < 10; ++i)
        QCoreApplication::processEvents();
}

class VumoChunkServiceTest : public ::testing::Test
{
protected:
    QStringList log;
    VumoChunkService bus;
    Listener context{"context", log};
    Listener device{"device", log};
    Listener other{"other", log};

    void registerAll()
    {
        bus.registerChunkUpdateListener(&context);
        bus.registerChunkUpdateListener(&device);
        bus.registerChunkUpdateListener(&other);
    }
};

} // namespace

TEST_F(VumoChunkServiceTest, DeliversLaterInPublishingAndRegistrationOrder)
{
    registerAll();
    bus.notifyUpdated(chunk("A"));
    bus.notifyUpdated(chunk("B"));
    EXPECT_TRUE(log.isEmpty()) << "the publisher must not run listener code";
    drainEvents();
    EXPECT_EQ(log, QStringList({"context:A", "device:A", "other:A", "context:B", "device:B", "other:B"}));
}

TEST_F(VumoChunkServiceTest, ReplyPublishedByAListenerFollowsTheWholeDelivery)
{
    registerAll();
    device.react = [this](const QJsonValue &c) {
        if (c.toObject().value("name") == "request")
            bus.notifyUpdated(chunk("reply"));
    };
    bus.notifyUpdated(chunk("request"));
    drainEvents();
    EXPECT_EQ(log, QStringList({"context:request", "device:request", "other:request", "context:reply",
                                "device:reply", "other:reply"}));
}

TEST_F(VumoChunkServiceTest, NeverNestsEvenWhenAListenerTurnsTheEventLoop)
{
    registerAll();
    context.react = [](const QJsonValue &c) {
        if (c.toObject().value("name") == "A")
            drainEvents();
    };
    bus.notifyUpdated(chunk("A"));
    bus.notifyUpdated(chunk("B"));
    bus.notifyUpdated(chunk("C"));
    drainEvents();
    EXPECT_EQ(log, QStringList({"context:A", "device:A", "other:A", "context:B", "device:B", "other:B", "context:C",
                                "device:C", "other:C"}));
}

TEST_F(VumoChunkServiceTest, RegistersEachListenerOnceAndLateOnesFromTheNextChunk)
{
    testsupport::LogCapture capture;
    bus.registerChunkUpdateListener(&context);
    bus.registerChunkUpdateListener(&context);
    EXPECT_EQ(capture.count("Tried to register but listener is already in list.", "ch.orlaxe.vumo-service.chunkservice"), 1);
    context.react = [this](const QJsonValue &) { bus.registerChunkUpdateListener(&device); };
    bus.notifyUpdated(chunk("A"));
    bus.notifyUpdated(chunk("B"));
    drainEvents();
    EXPECT_EQ(log, QStringList({"context:A", "context:B", "device:B"}));
}

TEST(VumoChunkServiceLifetimeTest, DropsChunksWithoutListenersOrAfterTheBusIsGone)
{
    QStringList log;
    Listener listener("late", log);
    testsupport::LogCapture capture;
    {
        VumoChunkService bus;
        bus.notifyUpdated(chunk("nobody"));
        drainEvents();
        bus.registerChunkUpdateListener(&listener);
        bus.notifyUpdated(chunk("pending"));
    }
    drainEvents();
    EXPECT_TRUE(log.isEmpty());
    EXPECT_EQ(capture.count(QString(), "ch.orlaxe.vumo-service.chunkservice"), 1) << capture.dump().toStdString();
}
