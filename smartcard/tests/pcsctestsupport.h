#pragma once

#include "smartcardtestsupport.h"

#include <orlaxe/smartcard/pcscmanager.h>

#include <testsupport/tempenvironment.h>
#include <virtualcard/vpcdcard.h>

#include <QSignalSpy>

#include <memory>

namespace smartcardtest {

extern const QString slot0;
extern const QString slot1;

// Waits until pcscd reports the reader with (or without) a card, through a
// context of its own.
bool waitForCard(const QString &reader, bool present, int timeoutMs = 5000);

virtualcard::CardImage basicCardImage();

// A PC/SC manager on the real pcscd, filtered to the virtual readers
// through the settings, reporting to a recording provider.
class PcscTest : public testsupport::TempDirTest
{
protected:
    void SetUp() override;
    void TearDown() override;

    // One polling pass; true when it ended with checkReaderStatusFinished.
    bool pass();
    // Passes until done() or maxPasses; true when done() held.
    bool passUntil(const std::function<bool()> &done, int maxPasses = 20);

    QSharedPointer<RecordingProvider> provider;
    QSharedPointer<PcscManager> manager;
};

} // namespace smartcardtest
