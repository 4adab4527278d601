#include "pcsctestsupport.h"

#include <orlaxe/smartcard/strdump.h>

#include <QElapsedTimer>
#include <QProcess>
#include <QThread>

#include <gtest/gtest.h>

#include <cstdio>
#include <iostream>
#include <sstream>

#include <unistd.h>

namespace smartcardtest {

const QString slot0 = QStringLiteral("Virtual PCD 00 00");
const QString slot1 = QStringLiteral("Virtual PCD 00 01");

bool waitForCard(const QString &reader, bool present, int timeoutMs)
{
    SCARDCONTEXT context = 0;
    if (SCardEstablishContext(SCARD_SCOPE_USER, nullptr, nullptr, &context) != SCARD_S_SUCCESS)
        return false;
    const QByteArray name = reader.toUtf8();
    SCARD_READERSTATE state{};
    state.szReader = name.constData();
    state.dwCurrentState = SCARD_STATE_UNAWARE;
    QElapsedTimer timer;
    timer.start();
    bool reached = false;
    while (!reached && timer.elapsed() < timeoutMs) {
        const LONG rv = SCardGetStatusChange(context, 200, &state, 1);
        if (rv == SCARD_S_SUCCESS) {
            reached = bool(state.dwEventState & SCARD_STATE_PRESENT) == present
                && !(state.dwEventState & (SCARD_STATE_UNKNOWN | SCARD_STATE_UNAVAILABLE));
            state.dwCurrentState = state.dwEventState & ~DWORD(SCARD_STATE_CHANGED);
        } else if (rv != SCARD_E_TIMEOUT) {
            QThread::msleep(100);
        }
    }
    SCardReleaseContext(context);
    return reached;
}

StandardOutputCapture::StandardOutputCapture()
{
    std::cout.flush();
    std::fflush(stdout);
    if (!m_file.open()) {
        ADD_FAILURE() << "no file for the standard output";
        return;
    }
    m_saved = ::dup(STDOUT_FILENO);
    if (m_saved < 0 || ::dup2(m_file.handle(), STDOUT_FILENO) < 0)
        ADD_FAILURE() << "standard output not redirected";
}

StandardOutputCapture::~StandardOutputCapture()
{
    finish();
}

QByteArray StandardOutputCapture::finish()
{
    if (m_saved < 0)
        return QByteArray();
    // What stdio still holds belongs to the capture.
    std::cout.flush();
    std::fflush(stdout);
    ::dup2(m_saved, STDOUT_FILENO);
    ::close(m_saved);
    m_saved = -1;
    m_file.seek(0);
    return m_file.readAll();
}

QStringList dumpLines(const std::string &bytes)
{
    std::ostringstream text;
    strDump(bytes, text);
    QStringList lines = QString::fromStdString(text.str()).split(QLatin1Char('\n'));
    lines.removeLast(); // after the last line feed
    return lines;
}

virtualcard::CardImage basicCardImage()
{
    QString error;
    const auto image = virtualcard::CardImage::fromFile(QStringLiteral(VIRTUALCARD_FIXTURES_DIR "/basic-card.json"),
                                                        &error);
    EXPECT_TRUE(image.isValid()) << error.toStdString();
    return image;
}

void PcscTest::SetUp()
{
    TempDirTest::SetUp();
    const QString ini = env->writeFile(QStringLiteral("scard.ini"),
                                       "[ch.orlaxe.scard]\ndeveloper.supportedReadersFilter=Virtual PCD\n");
    env->setEnv("OX_SETTINGS_INI_FILE", ini.toLocal8Bit());

    SCARDCONTEXT probe = 0;
    const LONG rv = SCardEstablishContext(SCARD_SCOPE_USER, nullptr, nullptr, &probe);
    ASSERT_EQ(rv, SCARD_S_SUCCESS) << "pcscd is not running; start it with scripts/test-services.sh start";
    SCardReleaseContext(probe);

    provider = QSharedPointer<RecordingProvider>::create();
    manager = QSharedPointer<PcscManager>::create(provider.toWeakRef());
}

void PcscTest::TearDown()
{
    manager.reset();
    provider.reset();
    TempDirTest::TearDown();
}

bool PcscTest::pass()
{
    QSignalSpy finished(manager.data(), &AbstractManager::checkReaderStatusFinished);
    manager->checkReaderStatus();
    return finished.count() == 1;
}

bool PcscTest::passUntil(const std::function<bool()> &done, int maxPasses)
{
    for (int i = 0; i < maxPasses && !done(); ++i)
        pass();
    return done();
}

ProviderPcscTest::ProviderPcscTest(int slot)
    : slot(slot)
    , reader(slot == 0 ? slot0 : slot1)
{
}

void ProviderPcscTest::SetUp()
{
    TempDirTest::SetUp();
    const QString ini = env->writeFile(QStringLiteral("scard.ini"),
                                       "[ch.orlaxe.scard]\ndeveloper.supportedReadersFilter=^" + reader.toUtf8() + "$\n");
    env->setEnv("OX_SETTINGS_INI_FILE", ini.toLocal8Bit());

    SCARDCONTEXT probe = 0;
    const LONG rv = SCardEstablishContext(SCARD_SCOPE_USER, nullptr, nullptr, &probe);
    ASSERT_EQ(rv, SCARD_S_SUCCESS) << "pcscd is not running; start it with scripts/test-services.sh start";
    SCardReleaseContext(probe);
    // The card of the test before may still be leaving the reader.
    ASSERT_TRUE(waitForCard(reader, false));

    provider = ProviderPtr::create();
    cards = std::make_unique<QSignalSpy>(provider.data(), &Provider::cardReady);
    manager = QSharedPointer<PcscManager>::create(provider.toWeakRef());
    manager->startup();
    ASSERT_EQ(provider->getReaderList().size(), 1);
}

void ProviderPcscTest::TearDown()
{
    // Card objects first: they still talk to the manager when they go.
    cards.reset();
    if (provider) {
        provider->resetManagers();
        provider.reset();
    }
    manager.reset();
    card.reset();
    TempDirTest::TearDown();
}

SCardPtr ProviderPcscTest::insert(const virtualcard::CardImage &image)
{
    card = std::make_unique<virtualcard::VpcdCard>(image, quint16(virtualcard::VpcdCard::firstPort + slot));
    if (!card->insert() || !waitForCard(reader, true))
        return SCardPtr();
    const int before = cards->count();
    for (int i = 0; i < 20 && cards->count() == before; ++i)
        pass();
    if (cards->count() == before || !cards->last().at(1).toBool())
        return SCardPtr();
    return cards->last().at(0).value<SCardPtr>();
}

bool ProviderPcscTest::remove()
{
    if (!card)
        return false;
    card->remove();
    if (!waitForCard(reader, false))
        return false;
    const int before = cards->count();
    for (int i = 0; i < 20 && cards->count() == before; ++i)
        pass();
    return cards->count() > before && !cards->last().at(1).toBool();
}

bool ProviderPcscTest::pass()
{
    QSignalSpy finished(manager.data(), &AbstractManager::checkReaderStatusFinished);
    manager->checkReaderStatus();
    return finished.count() == 1;
}

int runProgram(const QString &program, const QStringList &arguments, QByteArray *out)
{
    QProcess process;
    process.setProcessChannelMode(QProcess::MergedChannels);
    process.start(program, arguments);
    if (!process.waitForFinished(30000) || process.exitStatus() != QProcess::NormalExit)
        return -1;
    if (out)
        *out = process.readAll();
    return process.exitCode();
}

bool testServices(const QString &command)
{
    QProcess process;
    process.setProcessChannelMode(QProcess::ForwardedChannels);
    process.start(QStringLiteral("bash"), {QStringLiteral(VUMO_SOURCE_DIR "/scripts/test-services.sh"), command});
    return process.waitForFinished(30000) && process.exitStatus() == QProcess::NormalExit && process.exitCode() == 0;
}

} // namespace smartcardtest
