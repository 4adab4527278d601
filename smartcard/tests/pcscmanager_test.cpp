// The polling pass and the reader enumeration against scripted PC/SC
// answers: mute cards, unplugged readers, many readers, failures and a
// provider that throws, which the real pcscd cannot be made to produce.
#include "smartcardtestsupport.h"

#include <orlaxe/smartcard/pcscmanager.h>

#include <testsupport/logcapture.h>
#include <testsupport/tempenvironment.h>

#include <QSemaphore>
#include <QSignalSpy>
#include <QThread>

#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <memory>
#include <stdexcept>

using namespace smartcardtest;
using Kind = RecordingProvider::Kind;

namespace {

class ScriptedPcscManager : public PcscManager
{
public:
    using PcscManager::PcscManager;

    // The reader names the service lists, or an error.
    QStringList names;
    LONG listResult = SCARD_S_SUCCESS;
    // Fills the event states of one wait; returns its result.
    std::function<LONG(SCARD_READERSTATE *, DWORD)> onWait = [](SCARD_READERSTATE *, DWORD) {
        return LONG(SCARD_E_TIMEOUT);
    };
    int listCalls = 0;
    int contexts = 0;
    QList<DWORD> waitCounts;

    using PcscManager::m_lock;
    using PcscManager::m_shuttingDown;

    void initContext() override { ++contexts; }
    LONG ListReaders(char *readers, DWORD *length) override
    {
        ++listCalls;
        if (listResult != SCARD_S_SUCCESS)
            return listResult;
        QByteArray multi;
        for (const QString &name : qAsConst(names))
            multi += name.toUtf8() + '\0';
        multi += '\0';
        if (readers && *length >= DWORD(multi.size()))
            std::memcpy(readers, multi.constData(), size_t(multi.size()));
        *length = names.isEmpty() ? 0 : DWORD(multi.size());
        return names.isEmpty() ? LONG(SCARD_E_NO_READERS_AVAILABLE) : LONG(SCARD_S_SUCCESS);
    }
    LONG GetStatusChange(DWORD timeout, SCARD_READERSTATE *states, DWORD count) override
    {
        EXPECT_EQ(timeout, 500u);
        waitCounts.append(count);
        return onWait(states, count);
    }
    LONG Connect(const char *, DWORD, DWORD, SCARDHANDLE *card, DWORD *) override
    {
        *card = 1;
        return SCARD_S_SUCCESS;
    }
    LONG Status(SCARDHANDLE, char *, DWORD *, DWORD *, DWORD *, unsigned char *, DWORD *) override
    {
        return SCARD_S_SUCCESS;
    }
    LONG Disconnect(SCARDHANDLE, DWORD) override { return SCARD_S_SUCCESS; }
};

// Sets one reader's event state (with CHANGED) and its answer to reset.
std::function<LONG(SCARD_READERSTATE *, DWORD)> event(DWORD index, DWORD state, const QByteArray &atr = {})
{
    return [=](SCARD_READERSTATE *states, DWORD count) {
        for (DWORD i = 0; i < count; ++i)
            states[i].dwEventState = states[i].dwCurrentState;
        states[index].dwEventState = state | SCARD_STATE_CHANGED;
        states[index].cbAtr = DWORD(atr.size());
        std::memcpy(states[index].rgbAtr, atr.constData(), size_t(atr.size()));
        return LONG(SCARD_S_SUCCESS);
    };
}

class PollingPass : public testsupport::TempDirTest
{
protected:
    void SetUp() override
    {
        TempDirTest::SetUp();
        const QString ini = env->writeFile(QStringLiteral("scard.ini"),
                                           "[ch.orlaxe.scard]\ndeveloper.supportedReadersFilter=Reader\n");
        env->setEnv("OX_SETTINGS_INI_FILE", ini.toLocal8Bit());
        manager->names = QStringList{QStringLiteral("Reader A"), QStringLiteral("Reader B")};
    }

    // One pass; returns which end-of-pass signals it emitted.
    QPair<int, int> pass()
    {
        QSignalSpy finished(manager.data(), &AbstractManager::checkReaderStatusFinished);
        QSignalSpy none(manager.data(), &AbstractManager::noReaderFound);
        manager->checkReaderStatus();
        return {finished.count(), none.count()};
    }

    QSharedPointer<RecordingProvider> provider = QSharedPointer<RecordingProvider>::create();
    QSharedPointer<ScriptedPcscManager> manager = QSharedPointer<ScriptedPcscManager>::create(provider.toWeakRef());
    const QByteArray atr = hex("3B 9F 13");
};

TEST_F(PollingPass, TimeoutIsQuiet)
{
    manager->startup();
    provider->calls.clear();
    QSignalSpy status(provider.data(), &Provider::newStatus);
    testsupport::LogCapture log;
    EXPECT_EQ(pass(), qMakePair(1, 0));
    EXPECT_TRUE(provider->calls.isEmpty());
    EXPECT_EQ(status.count(), 0);
    EXPECT_FALSE(log.contains(QStringLiteral("Received new reader state")));
}

TEST_F(PollingPass, CardInsertedChangedAndRemoved)
{
    manager->startup();
    provider->calls.clear();
    QSignalSpy status(provider.data(), &Provider::newStatus);

    manager->onWait = event(1, SCARD_STATE_PRESENT, atr);
    testsupport::LogCapture log;
    EXPECT_EQ(pass(), qMakePair(1, 0));
    ASSERT_EQ(provider->calls.size(), 1);
    EXPECT_EQ(provider->calls[0].kind, Kind::NewCard);
    EXPECT_EQ(provider->calls[0].reader, QStringLiteral("Reader B"));
    EXPECT_EQ(provider->calls[0].atr, atr);
    EXPECT_EQ(status.count(), 1);
    EXPECT_EQ(status.value(0).value(0).toLongLong(), qlonglong(SCARD_STATE_PRESENT | SCARD_STATE_CHANGED));
    EXPECT_TRUE(log.contains(QtInfoMsg, QStringLiteral("ATR: 3B 9F 13")));

    // In use: reported, but no card comes or goes.
    manager->onWait = event(1, SCARD_STATE_PRESENT | SCARD_STATE_INUSE, atr);
    EXPECT_EQ(pass(), qMakePair(1, 0));
    EXPECT_EQ(provider->calls.size(), 1);
    EXPECT_EQ(status.count(), 2);

    manager->onWait = event(1, SCARD_STATE_EMPTY);
    EXPECT_EQ(pass(), qMakePair(1, 0));
    ASSERT_EQ(provider->calls.size(), 2);
    EXPECT_EQ(provider->calls[1].kind, Kind::RemoveCard);
    EXPECT_EQ(provider->calls[1].reader, QStringLiteral("Reader B"));
}

TEST_F(PollingPass, MuteCardLeavesAndComesBack)
{
    manager->startup();
    provider->calls.clear();
    manager->onWait = event(0, SCARD_STATE_PRESENT | SCARD_STATE_MUTE, atr);
    pass(); // present and mute at first sight: a new card like any other
    manager->onWait = event(0, SCARD_STATE_PRESENT | SCARD_STATE_MUTE, atr);
    pass(); // unchanged bits but flagged changed: mute while present
    manager->onWait = event(0, SCARD_STATE_PRESENT | SCARD_STATE_INUSE, atr);
    pass(); // responsive again
    const auto calls = provider->callsFor(QStringLiteral("Reader A"));
    ASSERT_EQ(calls.size(), 3);
    EXPECT_EQ(calls[0].kind, Kind::NewCard);
    EXPECT_EQ(calls[1].kind, Kind::RemoveCard);
    EXPECT_EQ(calls[2].kind, Kind::NewCard);
}

TEST_F(PollingPass, UnpluggedReaderResetsTheManager)
{
    manager->startup();
    const auto card = QSharedPointer<TestCard>::create(manager, SCardReaderPtr::create(QStringLiteral("Reader A"), nullptr));
    provider->cards = {card};
    const int lists = manager->listCalls;
    manager->names = QStringList{QStringLiteral("Reader B"), QStringLiteral("Reader C")};
    manager->onWait = event(0, SCARD_STATE_UNKNOWN | SCARD_STATE_UNAVAILABLE);
    provider->calls.clear();
    EXPECT_EQ(pass(), qMakePair(1, 0));
    EXPECT_GT(manager->listCalls, lists);
    ASSERT_FALSE(provider->calls.isEmpty());
    EXPECT_EQ(provider->calls[0].kind, Kind::RemoveCard);
    EXPECT_EQ(provider->calls[0].reader, QStringLiteral("Reader A"));
    EXPECT_EQ(manager->readerList(), (QVector<QString>{QStringLiteral("Reader B"), QStringLiteral("Reader C")}));
    EXPECT_EQ(provider->count(Kind::NewReader, QStringLiteral("Reader C")), 1);

    // While shutting down an unusable reader does not reset.
    manager->m_shuttingDown = true;
    const int before = manager->listCalls;
    EXPECT_EQ(pass(), qMakePair(1, 0));
    EXPECT_EQ(manager->listCalls, before);
}

TEST_F(PollingPass, NoReaderMeansRetryLater)
{
    manager->names.clear();
    manager->startup();
    EXPECT_EQ(pass(), qMakePair(0, 1));

    // A reader plugged in meanwhile is announced and polled soon, and the
    // provider is not told to forget it afterwards.
    manager->names = QStringList{QStringLiteral("Reader A")};
    provider->calls.clear();
    EXPECT_EQ(pass(), qMakePair(1, 0));
    EXPECT_EQ(provider->count(Kind::NewReader, QStringLiteral("Reader A")), 1);

    // Shutting down with no reader: ends the pass, no retry.
    manager->names.clear();
    manager->startup();
    manager->m_shuttingDown = true;
    const int before = manager->listCalls;
    EXPECT_EQ(pass(), qMakePair(1, 0));
    EXPECT_EQ(manager->listCalls, before);
}

TEST_F(PollingPass, OnlySixteenReadersArePolled)
{
    manager->names.clear();
    for (int i = 0; i < 20; ++i)
        manager->names.append(QStringLiteral("Reader %1").arg(i, 2, 10, QLatin1Char('0')));
    manager->startup();
    EXPECT_EQ(provider->count(Kind::NewReader), 20);
    manager->onWait = [](SCARD_READERSTATE *states, DWORD count) {
        for (DWORD i = 0; i < count; ++i) {
            states[i].dwEventState = SCARD_STATE_PRESENT | SCARD_STATE_CHANGED;
            states[i].cbAtr = 0;
        }
        return LONG(SCARD_S_SUCCESS);
    };
    pass();
    EXPECT_EQ(manager->waitCounts.value(0), 16u);
    EXPECT_EQ(provider->count(Kind::NewCard), 16);
    EXPECT_EQ(provider->count(Kind::NewCard, QStringLiteral("Reader 16")), 0);
}

TEST_F(PollingPass, ThrowingProviderRemovesTheManager)
{
    manager->startup();
    provider->onNewCard = [] { throw std::runtime_error("factory broke"); };
    manager->onWait = event(0, SCARD_STATE_PRESENT, atr);
    testsupport::LogCapture log;
    EXPECT_EQ(pass(), qMakePair(0, 0));
    EXPECT_EQ(provider->count(Kind::RemoveManager), 1);
    EXPECT_TRUE(log.contains(QtWarningMsg, QStringLiteral("Fatal failure in pcsc manager.")));
    EXPECT_TRUE(log.contains(QStringLiteral("factory broke")));
    ASSERT_TRUE(manager->m_lock.tryLock()) << "the lock was left held";
    manager->m_lock.unlock();
}

TEST_F(PollingPass, LostServiceRenewsTheContext)
{
    manager->startup();
    const int contexts = manager->contexts;
    manager->onWait = [](SCARD_READERSTATE *, DWORD) { return LONG(SCARD_E_NO_SERVICE); };
    manager->listResult = SCARD_E_NO_SERVICE;
    provider->calls.clear();
    EXPECT_EQ(pass(), qMakePair(1, 0));
    EXPECT_GT(manager->contexts, contexts);
    EXPECT_EQ(provider->count(Kind::RemoveReader), 2);

    // Any other failure just ends the pass.
    manager->listResult = SCARD_S_SUCCESS;
    manager->startup();
    const int settled = manager->contexts;
    manager->onWait = [](SCARD_READERSTATE *, DWORD) { return LONG(SCARD_F_COMM_ERROR); };
    EXPECT_EQ(pass(), qMakePair(1, 0));
    EXPECT_EQ(manager->contexts, settled);
    EXPECT_EQ(manager->lastError(), quint32(SCARD_F_COMM_ERROR));
}

TEST_F(PollingPass, EnumerationAnnouncesChangesOnly)
{
    manager->startup();
    EXPECT_EQ(provider->count(Kind::NewReader), 2);

    provider->calls.clear();
    manager->init();
    EXPECT_TRUE(provider->calls.isEmpty()) << "same names, same order";

    manager->names = QStringList{QStringLiteral("Reader B"), QStringLiteral("Reader A")};
    manager->init();
    EXPECT_EQ(provider->count(Kind::NewReader), 2) << "another order announces every name";

    provider->calls.clear();
    manager->listResult = SCARD_E_NO_READERS_AVAILABLE;
    manager->init();
    ASSERT_EQ(provider->calls.size(), 2);
    EXPECT_EQ(provider->calls[0].kind, Kind::RemoveReader);
    EXPECT_EQ(provider->calls[0].reader, QStringLiteral("Reader B"));
    EXPECT_EQ(provider->calls[1].reader, QStringLiteral("Reader A"));
    EXPECT_TRUE(manager->readerList().isEmpty());
}

TEST_F(PollingPass, NoPassBeginsInAThreadAskedToStop)
{
    manager->startup();
    const int lists = manager->listCalls;
    QSemaphore asked;
    QPair<int, int> ended(-1, -1);
    const std::unique_ptr<QThread> thread(QThread::create([&] {
        asked.acquire();
        ended = pass();
    }));
    thread->start();
    thread->requestInterruption();
    asked.release();
    ASSERT_TRUE(thread->wait(30000));
    EXPECT_EQ(ended, qMakePair(0, 0));
    EXPECT_TRUE(manager->waitCounts.isEmpty());
    EXPECT_EQ(manager->listCalls, lists);
}

TEST_F(PollingPass, GoneProviderStopsThePass)
{
    manager->startup();
    provider.reset();
    EXPECT_EQ(pass(), qMakePair(0, 0));
}

} // namespace
