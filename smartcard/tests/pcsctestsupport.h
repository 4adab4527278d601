#pragma once

#include "smartcardtestsupport.h"

#include <orlaxe/smartcard/pcscmanager.h>

#include <testsupport/tempenvironment.h>
#include <virtualcard/vpcdcard.h>

#include <QSignalSpy>
#include <QStringList>
#include <QTemporaryFile>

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

// The real provider with a PC/SC manager that sees only one virtual
// reader, so tests in the other slot are left alone.
class ProviderPcscTest : public testsupport::TempDirTest
{
protected:
    explicit ProviderPcscTest(int slot);
    void SetUp() override;
    void TearDown() override;

    // Puts a virtual card with this image into the reader and returns the
    // card object that the provider announced (null when none came).
    SCardPtr insert(const virtualcard::CardImage &image);
    // Takes the virtual card out; true once the provider announced it.
    bool remove();
    bool pass();

    const int slot;
    const QString reader;
    ProviderPtr provider;
    QSharedPointer<PcscManager> manager;
    std::unique_ptr<QSignalSpy> cards;
    std::unique_ptr<virtualcard::VpcdCard> card;
};

// Takes what the process writes to its standard output (descriptor 1, stdio
// and iostreams alike, buffered or not) while it lives.
class StandardOutputCapture
{
public:
    StandardOutputCapture();
    ~StandardOutputCapture();
    StandardOutputCapture(const StandardOutputCapture &) = delete;
    StandardOutputCapture &operator=(const StandardOutputCapture &) = delete;

    // Ends the capture: what was written.
    QByteArray finish();

private:
    QTemporaryFile m_file;
    int m_saved = -1;
};

// The lines that strDump writes for the bytes, without their line feeds.
QStringList dumpLines(const std::string &bytes);

// Runs scripts/test-services.sh with the command (start, halt, resume).
bool testServices(const QString &command);

// Runs a program; its exit code, or -1 when it did not run. Output goes to out.
int runProgram(const QString &program, const QStringList &arguments, QByteArray *out = nullptr);

} // namespace smartcardtest
