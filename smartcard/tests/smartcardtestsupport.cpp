#include "smartcardtestsupport.h"

#include <gtest/gtest.h>

#include <cstring>

namespace smartcardtest {

QList<SCardPtr> RecordingProvider::getCardList(AbstractManagerPtr manager) const
{
    QList<SCardPtr> result;
    for (const SCardPtr &card : cards) {
        if (card->getManager() == manager)
            result.append(card);
    }
    return result;
}

void RecordingProvider::newReader(AbstractManagerPtr, QString name)
{
    calls.append({Kind::NewReader, name, {}});
}

void RecordingProvider::removeReader(AbstractManagerPtr, QString name)
{
    calls.append({Kind::RemoveReader, name, {}});
}

void RecordingProvider::newCard(AbstractManagerPtr, const QString &readerName, const QByteArray &atr)
{
    calls.append({Kind::NewCard, readerName, atr});
    if (onNewCard)
        onNewCard();
}

void RecordingProvider::removeCard(AbstractManagerPtr, const QString &readerName)
{
    calls.append({Kind::RemoveCard, readerName, {}});
}

void RecordingProvider::removeManager(AbstractManagerPtr)
{
    calls.append({Kind::RemoveManager, {}, {}});
}

QList<RecordingProvider::Call> RecordingProvider::callsFor(const QString &reader) const
{
    QList<Call> result;
    for (const Call &call : calls) {
        if (call.reader == reader)
            result.append(call);
    }
    return result;
}

int RecordingProvider::count(Kind kind, const QString &reader) const
{
    int n = 0;
    for (const Call &call : calls) {
        if (call.kind == kind && (reader.isNull() || call.reader == reader))
            ++n;
    }
    return n;
}

EngineManager::EngineManager(const virtualcard::CardImage &image, const ProviderWeakPtr &provider)
    : AbstractManager(provider)
    , engine(image)
{
}

bool EngineManager::PushPIN(SCardPtr, bool)
{
    ++pushPinCalls;
    return pushPinResult;
}

bool EngineManager::ComparePIN(SCardPtr)
{
    return true;
}

LONG EngineManager::ListReaders(char *, DWORD *)
{
    return SCARD_E_NO_READERS_AVAILABLE;
}

LONG EngineManager::GetStatusChange(DWORD, SCARD_READERSTATE *, DWORD)
{
    return SCARD_E_TIMEOUT;
}

LONG EngineManager::Cancel()
{
    return SCARD_S_SUCCESS;
}

LONG EngineManager::Connect(const char *, DWORD, DWORD, SCARDHANDLE *card, DWORD *activeProtocol)
{
    if (!present)
        return SCARD_W_REMOVED_CARD;
    engine.reset();
    *card = 1;
    *activeProtocol = SCARD_PROTOCOL_T1;
    return SCARD_S_SUCCESS;
}

LONG EngineManager::Disconnect(SCARDHANDLE, DWORD)
{
    return SCARD_S_SUCCESS;
}

LONG EngineManager::BeginTransaction(SCARDHANDLE)
{
    return present ? SCARD_S_SUCCESS : SCARD_W_REMOVED_CARD;
}

LONG EngineManager::EndTransaction(SCARDHANDLE, DWORD)
{
    return present ? SCARD_S_SUCCESS : SCARD_W_REMOVED_CARD;
}

LONG EngineManager::Status(SCARDHANDLE, char *, DWORD *, DWORD *, DWORD *, unsigned char *, DWORD *atrLength)
{
    if (!present)
        return SCARD_W_REMOVED_CARD;
    *atrLength = 0;
    return SCARD_S_SUCCESS;
}

LONG EngineManager::Transmit(SCARDHANDLE, const SCARD_IO_REQUEST *, const unsigned char *sendBuffer, DWORD sendLength,
                             SCARD_IO_REQUEST *, unsigned char *recvBuffer, DWORD *recvLength)
{
    if (!present)
        return SCARD_W_REMOVED_CARD;
    const QByteArray command(reinterpret_cast<const char *>(sendBuffer), int(sendLength));
    sent.append(command);
    const QByteArray answer = engine.process(command);
    if (DWORD(answer.size()) > *recvLength)
        return SCARD_E_INSUFFICIENT_BUFFER;
    memcpy(recvBuffer, answer.constData(), size_t(answer.size()));
    *recvLength = DWORD(answer.size());
    return SCARD_S_SUCCESS;
}

void EngineManager::startup()
{
    ++startups;
}

void EngineManager::reset()
{
}

void EngineManager::checkReaderStatus()
{
    ++passes;
    if (onPass)
        onPass();
    if (readersFound)
        emit checkReaderStatusFinished();
    else
        emit noReaderFound();
}

virtualcard::CardImage fixtureImage(const char *name)
{
    QString error;
    const auto image =
        virtualcard::CardImage::fromFile(QStringLiteral(VIRTUALCARD_FIXTURES_DIR "/") + QLatin1String(name), &error);
    EXPECT_TRUE(image.isValid()) << name << ": " << error.toStdString();
    return image;
}

virtualcard::CardImage imageFromJson(const char *json)
{
    QString error;
    const auto image = virtualcard::CardImage::fromJson(QByteArray(json), &error);
    EXPECT_TRUE(image.isValid()) << error.toStdString();
    return image;
}

QByteArray hex(const char *text)
{
    return QByteArray::fromHex(QByteArray(text).replace(' ', ""));
}

} // namespace smartcardtest
