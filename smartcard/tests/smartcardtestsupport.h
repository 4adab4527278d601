#pragma once

#include <orlaxe/smartcard/provider.h>
#include <orlaxe/smartcard/scard.h>
#include <orlaxe/smartcard/scardreader.h>

#include <virtualcard/cardengine.h>

#include <QAtomicInt>
#include <QByteArray>
#include <QList>
#include <QString>

#include <functional>

namespace smartcardtest {

using namespace orlaxe::smartcard;

// A provider that records what the managers report.
class RecordingProvider : public Provider
{
    Q_OBJECT

public:
    enum class Kind { NewReader, RemoveReader, NewCard, RemoveCard, RemoveManager };
    struct Call
    {
        Kind kind;
        QString reader;
        QByteArray atr;
    };

    QList<SCardPtr> getCardList(AbstractManagerPtr manager) const override;
    void newReader(AbstractManagerPtr manager, QString name) override;
    void removeReader(AbstractManagerPtr manager, QString name) override;
    void newCard(AbstractManagerPtr manager, const QString &readerName, const QByteArray &atr) override;
    void removeCard(AbstractManagerPtr manager, const QString &readerName) override;
    void removeManager(AbstractManagerPtr manager) override;

    QList<Call> calls;
    QList<SCardPtr> cards;
    // Runs inside newCard, e.g. to throw from within a pass.
    std::function<void()> onNewCard;

    QList<Call> callsFor(const QString &reader) const;
    int count(Kind kind, const QString &reader = QString()) const;
};

// The smallest concrete card.
class TestCard : public SCard
{
    Q_OBJECT

public:
    using SCard::SCard;
    QString type() const override { return QStringLiteral("TEST"); }
    void accept(SCardVisitor &) override {}
    void verifyPIN1(const QString &) override {}
    void resetPIN1(const QString &) override {}
    void verifyPUK(const QString &) override {}
    void changePIN1(const QString &) override {}
};

// A reader manager whose card is a virtual card engine in the same
// process: the card classes run their real commands without pcscd, and a
// test can take the card out or script the passes.
class EngineManager : public AbstractManager
{
    Q_OBJECT

public:
    explicit EngineManager(const virtualcard::CardImage &image, const ProviderWeakPtr &provider = ProviderWeakPtr());

    virtualcard::CardEngine engine;
    bool present = true;     // false: the card is out of the reader
    bool pushPinResult = true;
    int pushPinCalls = 0;
    QList<QByteArray> sent;  // command APDUs
    QAtomicInt startups = 0;
    QAtomicInt passes = 0;
    bool readersFound = true; // how a pass ends
    std::function<void()> onPass;

    bool PushPIN(SCardPtr card, bool emptyAllowed) override;
    bool ComparePIN(SCardPtr card) override;
    LONG ListReaders(char *readers, DWORD *length) override;
    LONG GetStatusChange(DWORD timeout, SCARD_READERSTATE *states, DWORD count) override;
    LONG Cancel() override;
    LONG Connect(const char *reader, DWORD shareMode, DWORD preferredProtocols, SCARDHANDLE *card,
                 DWORD *activeProtocol) override;
    LONG Disconnect(SCARDHANDLE card, DWORD disposition) override;
    LONG BeginTransaction(SCARDHANDLE card) override;
    LONG EndTransaction(SCARDHANDLE card, DWORD disposition) override;
    LONG Status(SCARDHANDLE card, char *readerName, DWORD *readerLength, DWORD *state, DWORD *protocol,
                unsigned char *atr, DWORD *atrLength) override;
    LONG Transmit(SCARDHANDLE card, const SCARD_IO_REQUEST *sendPci, const unsigned char *sendBuffer,
                  DWORD sendLength, SCARD_IO_REQUEST *recvPci, unsigned char *recvBuffer, DWORD *recvLength) override;
    void startup() override;
    void reset() override;
    void checkReaderStatus() override;
    void initContext() override {}
    void init() override {}
};

// A card image from the fixtures folder of the virtual card.
virtualcard::CardImage fixtureImage(const char *name);
// A card image from JSON text (fixture format).
virtualcard::CardImage imageFromJson(const char *json);

QByteArray hex(const char *text);

} // namespace smartcardtest
