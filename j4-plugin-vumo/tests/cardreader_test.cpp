// The card-reader bridge on a real provider whose cards are virtual card
// engines in this process.
#include "vumotestsupport.h"

#include "card/cardreader.h"
#include "crm.pb.h"

#include <testsupport/logcapture.h>

#include <QSignalSpy>
#include <QThread>

#include <gtest/gtest.h>

#include <functional>

using namespace vumotest;
using smartcardtest::fixtureImage;
using smartcardtest::imageFromJson;

namespace {

const QString Reader = QStringLiteral("Virtual PCD 00 00");

class CardReaderTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        provider = ProviderPtr::create();
        bridge = std::make_unique<CardReader>(provider);
        readers = std::make_unique<EngineReaders>(provider);
        QObject::connect(bridge.get(), &CardReader::crmEvent, bridge.get(),
                         [this](QSharedPointer<google::protobuf::Message> event) {
                             events.append(event);
                             threads.append(QThread::currentThread());
                         });
    }

    void TearDown() override
    {
        readers.reset();
        bridge.reset();
        provider.reset();
    }

    // Lets whatever is queued run, twice over for work that queues more.
    static void settle()
    {
        for (int i = 0; i < 3; ++i) {
            QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
            QCoreApplication::processEvents();
        }
    }

    const CrmEvent &event(int index) const
    {
        const auto *crmEvent = dynamic_cast<const CrmEvent *>(events.at(index).data());
        EXPECT_TRUE(crmEvent);
        return crmEvent ? *crmEvent : CrmEvent::default_instance();
    }

    static void expectOnlyCardReady(const CrmEvent &e, CardEventType type)
    {
        EXPECT_EQ(e.crm_event_type(), CrmEventType_CardReady);
        EXPECT_EQ(e.data().card_ready().card_event_type(), type);
        EXPECT_FALSE(e.has_available_events());
        EXPECT_FALSE(e.data().has_keypad_ready());
        EXPECT_FALSE(e.data().has_keypad_input());
    }

    ProviderPtr provider;
    std::unique_ptr<CardReader> bridge;
    std::unique_ptr<EngineReaders> readers;
    QList<QSharedPointer<google::protobuf::Message>> events;
    QList<QThread *> threads;
};

TEST_F(CardReaderTest, InsuranceCardIsAnnouncedOnceItsAdminDataIsRead)
{
    const SCardPtr card = readers->insert(Reader, fixtureImage("insurance-card-gen2.json"));
    ASSERT_TRUE(card);
    EXPECT_TRUE(events.isEmpty()) << "the insert event waits for the admin data";

    ASSERT_TRUE(waitFor([&] { return !events.isEmpty(); }));
    settle();
    ASSERT_EQ(events.size(), 1);
    expectOnlyCardReady(event(0), CardEventType_Insert);
    const Card &inserted = event(0).data().card_ready().card();
    EXPECT_EQ(inserted.id(), card->id());
    EXPECT_EQ(inserted.type(), CardType_PDC2);
    const std::string adminData = inserted.data().pdc_data().admindata();
    EXPECT_NE(adminData.find("<vk-adm:insuredPersonNumber>"), std::string::npos);

    readers->remove(Reader);
    ASSERT_EQ(events.size(), 2);
    expectOnlyCardReady(event(1), CardEventType_Remove);
    EXPECT_EQ(event(1).data().card_ready().card().id(), card->id());
    EXPECT_EQ(event(1).data().card_ready().card().data().pdc_data().admindata(), adminData);
    EXPECT_EQ(threads, (QList<QThread *>{qApp->thread(), qApp->thread()}));
}

// As in the plug-in: the provider and its cards live in a worker thread,
// the bridge in the main thread; the card is read in its own thread and the
// events still leave from the main thread, one each.
TEST_F(CardReaderTest, ProviderInAWorkerThread)
{
    QThread worker;
    QObject inWorker;
    inWorker.moveToThread(&worker);
    provider->moveToThread(&worker);
    worker.start();
    const auto onWorker = [&](const std::function<void()> &work) {
        QMetaObject::invokeMethod(&inWorker, work, Qt::BlockingQueuedConnection);
    };

    SCardPtr card;
    onWorker([&] { card = readers->insert(Reader, fixtureImage("insurance-card-gen1.json")); });
    ASSERT_TRUE(card);
    EXPECT_EQ(card->thread(), &worker);
    ASSERT_TRUE(waitFor([&] { return !events.isEmpty(); }));
    onWorker([&] { readers->remove(Reader); });
    ASSERT_TRUE(waitFor([&] { return events.size() == 2; }));
    settle();

    EXPECT_EQ(events.size(), 2);
    expectOnlyCardReady(event(0), CardEventType_Insert);
    expectOnlyCardReady(event(1), CardEventType_Remove);
    EXPECT_FALSE(event(0).data().card_ready().card().data().pdc_data().admindata().empty());
    EXPECT_EQ(threads, (QList<QThread *>{qApp->thread(), qApp->thread()}));

    onWorker([&] {
        readers.reset();
        card.reset();
        provider->moveToThread(qApp->thread());
    });
    worker.quit();
    worker.wait();
}

TEST_F(CardReaderTest, OtherCardsAreAnnouncedOnlyWhenRemoved)
{
    struct Case
    {
        const char *image;
        CardType type;
    };
    const Case cases[] = {
        {"health-professional-card.json", CardType_HPC},
        {"elena-card.json", CardType_HPC},
        {"basic-card.json", CardType_ANY},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.image);
        events.clear();
        ASSERT_TRUE(readers->insert(Reader, fixtureImage(c.image)));
        settle();
        EXPECT_TRUE(events.isEmpty());

        readers->remove(Reader);
        ASSERT_EQ(events.size(), 1);
        expectOnlyCardReady(event(0), CardEventType_Remove);
        const Card &removed = event(0).data().card_ready().card();
        EXPECT_EQ(removed.type(), c.type);
        // The health-professional card's EAN is read at insertion, while the
        // card is there; the ELENA card's is not read before it is asked for.
        if (c.image == std::string("health-professional-card.json")) {
            EXPECT_EQ(removed.data().hpc_data().ean(), "7601000123456");
        }
    }
}

TEST_F(CardReaderTest, UnreadableInsuranceCardIsStillAnnounced)
{
    testsupport::LogCapture log;
    // The insurance card's answer to reset, but none of its files.
    ASSERT_TRUE(readers->insert(Reader, imageFromJson(R"({"atr": "3B D8 96 FF 81 31 FE 45 80 64 04 1B B4 2A 81 05 5B",
                                                          "files": []})")));
    ASSERT_TRUE(waitFor([&] { return !events.isEmpty(); }));
    settle();
    ASSERT_EQ(events.size(), 1);
    expectOnlyCardReady(event(0), CardEventType_Insert);
    EXPECT_TRUE(event(0).data().card_ready().card().data().pdc_data().has_admindata());
    EXPECT_EQ(event(0).data().card_ready().card().data().pdc_data().admindata(), "");
    EXPECT_TRUE(log.contains(QtWarningMsg, QStringLiteral("could not be read")));
}

TEST_F(CardReaderTest, CardGoneBeforeItsReadGetsNoInsertEvent)
{
    ASSERT_TRUE(readers->insert(Reader, fixtureImage("insurance-card-gen1.json")));
    readers->remove(Reader);
    ASSERT_EQ(events.size(), 1);
    settle();
    ASSERT_EQ(events.size(), 1);
    expectOnlyCardReady(event(0), CardEventType_Remove);
}

TEST_F(CardReaderTest, RepeatedKeypadInputIsLoggedAndIgnored)
{
    testsupport::LogCapture log;
    const QString line = QStringLiteral("[CardReaderManager::KeypadInput][supress signal SigKeypadStatus][no change]");
    emit provider->keypadInput(SCardPtr(), 1, 7);
    EXPECT_EQ(log.count(line), 0);
    emit provider->keypadInput(SCardPtr(), 1, 7);
    EXPECT_EQ(log.count(line), 1);
    emit provider->keypadInput(SCardPtr(), 2, 7);
    EXPECT_EQ(log.count(line), 1);

    // A keypad-ready report starts over from count 0 and code 0.
    emit provider->keypadReady(SCardPtr());
    emit provider->keypadInput(SCardPtr(), 0, 0);
    EXPECT_EQ(log.count(line), 2);
    EXPECT_TRUE(log.contains(QtCriticalMsg, line));
    EXPECT_TRUE(events.isEmpty());
}

TEST_F(CardReaderTest, ReadersAndCardsComeFromTheProvider)
{
    EXPECT_TRUE(bridge->getReaderList().isEmpty());
    const SCardPtr card = readers->insert(Reader, fixtureImage("basic-card.json"));
    EXPECT_EQ(bridge->getProvider(), provider);
    ASSERT_EQ(bridge->getReaderList().size(), 1);
    EXPECT_EQ(bridge->getReaderList().first()->getName(), Reader);
    EXPECT_EQ(bridge->GetCard(Reader), card);
    EXPECT_FALSE(bridge->GetCard(QStringLiteral("No such reader")));
    readers->remove(Reader);
    EXPECT_FALSE(bridge->GetCard(Reader));
}

} // namespace
