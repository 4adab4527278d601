// The card-reader bridge on the real pcscd: virtual cards go in and out of
// the vpcd readers, the provider's manager polls them, and the bridge turns
// what it reports into card events.
#include "pcsctestsupport.h"
#include "vumotestsupport.h"

#include "card/cardreader.h"
#include "crm.pb.h"

#include <QJsonObject>
#include <QThread>

#include <gtest/gtest.h>

using namespace vumotest;
using smartcardtest::fixtureImage;

namespace {

class BridgeOnPcsc : public smartcardtest::ProviderPcscTest
{
protected:
    explicit BridgeOnPcsc(int slot)
        : ProviderPcscTest(slot)
    {
    }

    void SetUp() override
    {
        ProviderPcscTest::SetUp();
        bridge = std::make_unique<CardReader>(provider);
        QObject::connect(bridge.get(), &CardReader::crmEvent, bridge.get(),
                         [this](QSharedPointer<google::protobuf::Message> event) {
                             events.append(toJson(*event));
                             onMainThread = onMainThread && QThread::currentThread() == qApp->thread();
                         });
    }

    void TearDown() override
    {
        bridge.reset();
        ProviderPcscTest::TearDown();
    }

    int eventType(int index) const
    {
        return events.at(index)
            .object()
            .value(QStringLiteral("data")).toObject()
            .value(QStringLiteral("card_ready")).toObject()
            .value(QStringLiteral("card_event_type")).toInt();
    }

    std::unique_ptr<CardReader> bridge;
    QList<QJsonDocument> events;
    bool onMainThread = true;
};

class InsuranceCardOnPcsc : public BridgeOnPcsc
{
protected:
    InsuranceCardOnPcsc()
        : BridgeOnPcsc(0)
    {
    }
};

class ProfessionalCardOnPcsc : public BridgeOnPcsc
{
protected:
    ProfessionalCardOnPcsc()
        : BridgeOnPcsc(1)
    {
    }
};

TEST_F(InsuranceCardOnPcsc, OneInsertAndOneRemoveEvent)
{
    ASSERT_TRUE(insert(fixtureImage("insurance-card-gen2.json")));
    ASSERT_TRUE(waitFor([&] { return !events.isEmpty(); }));
    // More polling passes with the card in place announce nothing new.
    for (int i = 0; i < 3; ++i)
        pass();
    QCoreApplication::processEvents();
    ASSERT_EQ(events.size(), 1);
    EXPECT_EQ(eventType(0), CardEventType_Insert);
    const QJsonValue inserted = normalisedEvent(events.at(0));
    EXPECT_EQ(inserted, goldenJson(QStringLiteral("insert-event-gen2.json"), inserted))
        << events.at(0).toJson().toStdString();

    ASSERT_TRUE(remove());
    for (int i = 0; i < 3; ++i)
        pass();
    QCoreApplication::processEvents();
    ASSERT_EQ(events.size(), 2);
    EXPECT_EQ(eventType(1), CardEventType_Remove);
    const QJsonValue removed = normalisedEvent(events.at(1));
    EXPECT_EQ(removed, goldenJson(QStringLiteral("remove-event-gen2.json"), removed))
        << events.at(1).toJson().toStdString();
    EXPECT_TRUE(onMainThread);
}

TEST_F(ProfessionalCardOnPcsc, RemoveEventNamesTheCardType)
{
    ASSERT_TRUE(insert(fixtureImage("health-professional-card.json")));
    for (int i = 0; i < 3; ++i)
        pass();
    QCoreApplication::processEvents();
    EXPECT_TRUE(events.isEmpty());

    ASSERT_TRUE(remove());
    QCoreApplication::processEvents();
    ASSERT_EQ(events.size(), 1);
    const QJsonValue removed = normalisedEvent(events.at(0));
    EXPECT_EQ(removed, goldenJson(QStringLiteral("remove-event-hpc.json"), removed))
        << events.at(0).toJson().toStdString();
    EXPECT_TRUE(onMainThread);
}

} // namespace
