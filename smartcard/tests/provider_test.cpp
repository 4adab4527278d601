// The card provider: registering readers and cards, announcing them and
// re-arming the managers' passes; and the provider under cards coming and
// going from several threads at once.
#include "smartcardtestsupport.h"

#include <orlaxe/smartcard/provider.h>
#include <orlaxe/smartcard/scard.h>
#include <orlaxe/smartcard/scardreader.h>
#include <testsupport/logcapture.h>

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QLoggingCategory>
#include <QPointer>
#include <QRandomGenerator>
#include <QScopeGuard>
#include <QSignalSpy>
#include <QTest>
#include <QThread>

#include <gtest/gtest.h>

#include <atomic>
#include <mutex>
#include <thread>

using namespace orlaxe::smartcard;
using namespace smartcardtest;

namespace {

const QByteArray Gen1AtrBytes = QByteArray::fromHex("3B9F1381B180371F038031F8694D54434F5370020102810786");
const QByteArray HpcAtrBytes = QByteArray::fromHex("3BF2180002C10A31FE58C80874");

QStringList names(const QList<SCardReaderPtr> &readers)
{
    QStringList result;
    for (const SCardReaderPtr &reader : readers)
        result << reader->getName();
    return result;
}

QStringList readerNames(const QList<SCardPtr> &cards)
{
    QStringList result;
    for (const SCardPtr &card : cards)
        result << card->getReader()->getName();
    return result;
}

// A thread with an event loop, started once its objects are set up.
// Joining goes through an atomic so that ThreadSanitizer, which does not
// see through Qt's own locks, sees the thread's end.
class Worker : public QThread
{
public:
    Worker()
    {
        connect(this, &QThread::finished, this, [this] { m_ended.store(true, std::memory_order_release); },
                Qt::DirectConnection);
    }
    ~Worker() override { join(); }
    void join()
    {
        quit();
        wait();
        while (isRunning() || !m_ended.load(std::memory_order_acquire))
            QThread::yieldCurrentThread();
    }

private:
    std::atomic<bool> m_ended{false};
};

bool waitUntil(const std::function<bool()> &done, int timeoutMs)
{
    QElapsedTimer timer;
    timer.start();
    while (!done() && timer.elapsed() < timeoutMs)
        QTest::qWait(10);
    return done();
}

class ProviderTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        provider = ProviderPtr::create();
        manager = QSharedPointer<EngineManager>::create(fixtureImage("basic-card.json"), provider);
        other = QSharedPointer<EngineManager>::create(fixtureImage("basic-card.json"), provider);
    }
    void TearDown() override
    {
        provider->stop();
        QCoreApplication::processEvents();
    }

    ProviderPtr provider;
    QSharedPointer<EngineManager> manager;
    QSharedPointer<EngineManager> other;
};

TEST_F(ProviderTest, ReadersAndCardsInNameOrder)
{
    QSignalSpy readers(provider.data(), &Provider::readerReady);
    QSignalSpy cards(provider.data(), &Provider::cardReady);
    EXPECT_FALSE(provider->haveReaders());
    for (const char *name : {"Reader C", "Reader A", "Reader B"})
        provider->newReader(manager, QLatin1String(name));
    EXPECT_TRUE(provider->haveReaders());
    EXPECT_EQ(names(provider->getReaderList()), (QStringList{"Reader A", "Reader B", "Reader C"}));
    ASSERT_EQ(readers.count(), 3);
    EXPECT_EQ(readers[0][0].value<SCardReaderPtr>()->getName(), QStringLiteral("Reader C"));
    EXPECT_TRUE(readers[0][1].toBool());

    // A known name keeps its first object and announces nothing; an empty one is ignored.
    const SCardReaderPtr first = provider->getReaderList().first();
    provider->newReader(manager, QStringLiteral("Reader A"));
    provider->newReader(manager, QString());
    EXPECT_EQ(readers.count(), 3);
    EXPECT_EQ(provider->getReaderList().first(), first);
    EXPECT_EQ(first->getClass(), SCardReader::PcscReader);

    provider->newCard(other, QStringLiteral("Reader C"), HpcAtrBytes);
    provider->newCard(manager, QStringLiteral("Reader A"), Gen1AtrBytes);
    provider->newCard(manager, QStringLiteral("Reader B"), HpcAtrBytes);
    EXPECT_EQ(readerNames(provider->getCardList()), (QStringList{"Reader A", "Reader B", "Reader C"}));
    EXPECT_EQ(readerNames(provider->getCardList(manager)), (QStringList{"Reader A", "Reader B"}));
    EXPECT_EQ(provider->getCardInReader(QStringLiteral("Reader A"))->type(), QStringLiteral("PDC1"));
    EXPECT_EQ(provider->getCardInReader(first)->type(), QStringLiteral("PDC1"));
    EXPECT_FALSE(provider->getCardInReader(SCardReaderPtr()));
    EXPECT_FALSE(provider->getCardInReader(QStringLiteral("Reader D")));
    EXPECT_EQ(cards.count(), 3);
}

TEST_F(ProviderTest, CardsOnlyForKnownReaders)
{
    QSignalSpy cards(provider.data(), &Provider::cardReady);
    provider->newCard(manager, QStringLiteral("Unknown"), Gen1AtrBytes);
    provider->newReader(manager, QStringLiteral("R"));
    provider->newCard(AbstractManagerPtr(), QStringLiteral("R"), Gen1AtrBytes);
    provider->newCard(manager, QString(), Gen1AtrBytes);
    EXPECT_EQ(cards.count(), 0);
    EXPECT_TRUE(provider->getCardList().isEmpty());

    // A card the factory refuses (gone while set up) is not announced.
    manager->present = false;
    provider->newCard(manager, QStringLiteral("R"), QByteArray());
    EXPECT_EQ(cards.count(), 0);
    manager->present = true;

    // A second card in the same reader replaces the first without a removal.
    provider->newCard(manager, QStringLiteral("R"), Gen1AtrBytes);
    const SCardPtr firstCard = provider->getCardInReader(QStringLiteral("R"));
    provider->newCard(manager, QStringLiteral("R"), HpcAtrBytes);
    ASSERT_EQ(cards.count(), 2);
    const SCardPtr second = cards[1][0].value<SCardPtr>();
    EXPECT_NE(second, firstCard);
    EXPECT_TRUE(cards[1][1].toBool());
    EXPECT_EQ(provider->getCardList(), QList<SCardPtr>{second});

    // Removing from a reader without a card says nothing.
    provider->newReader(manager, QStringLiteral("S"));
    cards.clear();
    provider->removeCard(manager, QStringLiteral("S"));
    EXPECT_EQ(cards.count(), 0);
}

TEST_F(ProviderTest, ReaderRemovedWithACardInIt)
{
    QSignalSpy readers(provider.data(), &Provider::readerReady);
    QSignalSpy cards(provider.data(), &Provider::cardReady);
    provider->newReader(manager, QStringLiteral("R"));
    provider->newCard(manager, QStringLiteral("R"), Gen1AtrBytes);
    const SCardPtr card = provider->getCardInReader(QStringLiteral("R"));
    readers.clear();
    cards.clear();

    provider->removeReader(manager, QStringLiteral("R"));
    ASSERT_EQ(readers.count(), 1);
    EXPECT_FALSE(readers[0][1].toBool());
    EXPECT_FALSE(provider->haveReaders());
    // The card stays until its manager reports it gone.
    EXPECT_EQ(provider->getCardInReader(QStringLiteral("R")), card);
    EXPECT_EQ(cards.count(), 0);
    provider->removeReader(manager, QStringLiteral("R"));
    EXPECT_EQ(readers.count(), 1);

    provider->removeCard(manager, QStringLiteral("R"));
    ASSERT_EQ(cards.count(), 1);
    EXPECT_EQ(cards[0][0].value<SCardPtr>(), card);
    EXPECT_FALSE(cards[0][1].toBool());
    EXPECT_TRUE(provider->getCardList().isEmpty());
}

TEST_F(ProviderTest, RemovingAManagerRemovesItsCardsOnly)
{
    provider->addManager(manager);
    provider->addManager(other);
    for (const char *name : {"A", "B", "C"})
        provider->newReader(manager, QLatin1String(name));
    provider->newCard(manager, QStringLiteral("A"), Gen1AtrBytes);
    provider->newCard(other, QStringLiteral("B"), Gen1AtrBytes);
    provider->newCard(manager, QStringLiteral("C"), HpcAtrBytes);
    QSignalSpy cards(provider.data(), &Provider::cardReady);

    provider->removeManager(manager);
    ASSERT_EQ(cards.count(), 2);
    EXPECT_EQ(cards[0][0].value<SCardPtr>()->getReader()->getName(), QStringLiteral("A"));
    EXPECT_FALSE(cards[0][1].toBool());
    EXPECT_EQ(cards[1][0].value<SCardPtr>()->getReader()->getName(), QStringLiteral("C"));
    EXPECT_EQ(readerNames(provider->getCardList()), QStringList{"B"});
    EXPECT_FALSE(provider->getCardInReader(QStringLiteral("A")));
    EXPECT_EQ(names(provider->getReaderList()), (QStringList{"A", "B", "C"}));
    EXPECT_EQ(provider->getManagers(), QList<AbstractManagerPtr>{other});

    // Unknown and null managers change nothing.
    provider->removeManager(manager);
    provider->removeManager(AbstractManagerPtr());
    EXPECT_EQ(cards.count(), 2);

    cards.clear();
    provider->resetManagers();
    EXPECT_TRUE(provider->getCardList().isEmpty());
    EXPECT_EQ(cards.count(), 0);
}

TEST_F(ProviderTest, AddedManagerPollsAtOnceAndIsReArmed)
{
    provider->addManager(manager);
    EXPECT_EQ(int(manager->startups), 1);
    EXPECT_EQ(int(manager->passes), 0) << "the first pass runs from the event loop";
    QCoreApplication::processEvents();
    EXPECT_EQ(int(manager->passes), 1);
    EXPECT_TRUE(waitUntil([&] { return manager->passes >= 3; }, 5000));

    // Stopped: a scheduled pass still runs, then none.
    provider->stop();
    QTest::qWait(300);
    const int passes = manager->passes;
    QTest::qWait(300);
    EXPECT_EQ(int(manager->passes), passes);

    // Start again: one pass of each manager, not re-armed.
    provider->start();
    EXPECT_EQ(int(manager->startups), 2);
    EXPECT_TRUE(waitUntil([&] { return manager->passes > passes; }, 5000));
    QTest::qWait(200);
    EXPECT_EQ(int(manager->passes), passes + 1);
}

TEST_F(ProviderTest, AManagerAddedTwiceIsReArmedTwice)
{
    provider->addManager(manager);
    provider->addManager(manager);
    EXPECT_EQ(provider->getManagers().size(), 2);
    QCoreApplication::processEvents();
    EXPECT_EQ(int(manager->passes), 2);
    // Each pass ends in two connections: four passes come next, then none.
    provider->stop();
    EXPECT_TRUE(waitUntil([&] { return manager->passes >= 6; }, 5000));
    QTest::qWait(200);
    EXPECT_EQ(int(manager->passes), 6);
}

TEST_F(ProviderTest, NoReaderFoundForgetsEveryReaderAndWaitsLonger)
{
    provider->newReader(manager, QStringLiteral("A"));
    provider->newReader(other, QStringLiteral("B"));
    provider->newCard(manager, QStringLiteral("A"), Gen1AtrBytes);
    QSignalSpy readers(provider.data(), &Provider::readerReady);

    QLoggingCategory::setFilterRules(QStringLiteral("ch.orlaxe.scard.provider.debug=true"));
    const auto rules = qScopeGuard([] { QLoggingCategory::setFilterRules(QString()); });
    testsupport::LogCapture log;
    const QString longer = QStringLiteral("No reader found; the next pass in 5000 ms.");
    manager->readersFound = false;
    provider->addManager(manager);
    QCoreApplication::processEvents();
    ASSERT_EQ(int(manager->passes), 1);
    EXPECT_FALSE(provider->haveReaders());
    EXPECT_EQ(readers.count(), 0);
    EXPECT_EQ(provider->getCardList().size(), 1);
    EXPECT_EQ(log.count(longer, QStringLiteral("ch.orlaxe.scard.provider")), 1) << log.dump().toStdString();

    // The next pass comes from that wait, and waits as long again.
    EXPECT_TRUE(waitUntil([&] { return manager->passes == 2; }, 60000));
    EXPECT_EQ(log.count(longer, QStringLiteral("ch.orlaxe.scard.provider")), 2) << log.dump().toStdString();
}

// As in the device plug-in: the provider in a worker thread re-arms a
// manager whose passes run in the main thread.
TEST(ProviderThreads, PassesRunInTheManagersThread)
{
    Worker worker;
    const ProviderPtr provider = ProviderPtr::create();
    const auto manager = QSharedPointer<EngineManager>::create(fixtureImage("basic-card.json"), provider);
    std::atomic<bool> elsewhere{false};
    manager->onPass = [&] { elsewhere = elsewhere || QThread::currentThread() != qApp->thread(); };

    provider->addManager(manager);
    provider->moveToThread(&worker);
    worker.start();
    EXPECT_TRUE(waitUntil([&] { return manager->passes >= 3; }, 5000));
    EXPECT_FALSE(elsewhere);

    provider->stop();
    worker.join();
}

// Cards come and go from two manager threads while the provider's own
// thread forgets readers and the main thread reads the lists and uses the
// cards it got. Run it under ThreadSanitizer too (tools/tsan/run-provider-stress.sh).
TEST(ProviderStress, CardsComingAndGoingFromSeveralThreads)
{
    QLoggingCategory::setFilterRules(QStringLiteral("ch.orlaxe.scard.*.debug=false"));
    const auto restoreRules = qScopeGuard([] { QLoggingCategory::setFilterRules(QString()); });

    Worker providerThread;
    const ProviderPtr provider = ProviderPtr::create();

    std::mutex cardsLock;
    QList<QPointer<SCard>> created;
    std::atomic<int> added{0};
    std::atomic<int> removed{0};
    QObject::connect(provider.data(), &Provider::cardReady, provider.data(),
                     [&](const SCardPtr &card, bool ready) {
                         if (ready) {
                             ++added;
                             std::lock_guard<std::mutex> locker(cardsLock);
                             created.append(QPointer<SCard>(card.data()));
                         } else {
                             ++removed;
                         }
                     },
                     Qt::DirectConnection);
    // Queued to the main thread, as the device plug-in gets them.
    std::atomic<int> queued{0};
    QObject::connect(provider.data(), &Provider::cardReady, qApp, [&](const SCardPtr &card, bool) {
        if (card && !card->type().isEmpty())
            ++queued;
    });

    const QByteArray atrs[] = {Gen1AtrBytes, HpcAtrBytes, QByteArray::fromHex("3B00"), QByteArray()};
    std::atomic<bool> done{false};
    const auto work = [&](const QSharedPointer<EngineManager> &manager, const QString &prefix, quint32 seed) {
        QRandomGenerator random(seed);
        for (int i = 0; i < 3000; ++i) {
            const QString reader = prefix + QString::number(random.bounded(4));
            switch (random.bounded(6)) {
            case 0:
                provider->newReader(manager, reader);
                break;
            case 1:
                provider->removeReader(manager, reader);
                break;
            case 2:
            case 3:
                provider->newCard(manager, reader, atrs[random.bounded(4)]);
                break;
            case 4:
                provider->removeCard(manager, reader);
                break;
            default:
                // Handled in the provider's thread: forgets every reader.
                if (random.bounded(8) == 0)
                    emit manager->noReaderFound();
                break;
            }
        }
    };
    const auto first = QSharedPointer<EngineManager>::create(fixtureImage("basic-card.json"), provider);
    const auto second = QSharedPointer<EngineManager>::create(fixtureImage("basic-card.json"), provider);
    provider->addManager(first);
    provider->addManager(second);
    provider->stop();
    provider->moveToThread(&providerThread);
    providerThread.start();

    std::thread a([&] { work(first, QStringLiteral("A"), 1); });
    std::thread b([&] { work(second, QStringLiteral("B"), 2); });
    std::thread reader([&] {
        while (!done) {
            for (const SCardPtr &card : provider->getCardList()) {
                EXPECT_TRUE(card->getReader());
                EXPECT_FALSE(card->type().isEmpty());
            }
            for (const SCardReaderPtr &r : provider->getReaderList())
                provider->getCardInReader(r);
            provider->haveReaders();
        }
    });
    a.join();
    b.join();
    done = true;
    reader.join();

    // What the main thread still has queued.
    QCoreApplication::processEvents();
    EXPECT_EQ(queued.load(), added.load() + removed.load());
    EXPECT_GT(added.load(), 100);
    EXPECT_LE(removed.load(), added.load());

    provider->removeManager(first);
    provider->removeManager(second);
    EXPECT_TRUE(provider->getCardList().isEmpty());
    EXPECT_TRUE(provider->getManagers().isEmpty());

    providerThread.join();
    QCoreApplication::processEvents();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    // Nothing holds on to a card any more.
    std::lock_guard<std::mutex> locker(cardsLock);
    for (const QPointer<SCard> &card : qAsConst(created))
        EXPECT_TRUE(card.isNull());
}

} // namespace
