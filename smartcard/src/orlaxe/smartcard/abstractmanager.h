#pragma once

#include "scerrors.h"
#include "types.h"

#include <PCSC/winscard.h>

#include <QEnableSharedFromThis>
#include <QLoggingCategory>
#include <QObject>

Q_DECLARE_LOGGING_CATEGORY(orlaxeSmartcardAbstractManagerLogging)

namespace orlaxe {
namespace smartcard {

// One family of readers as the library sees it: PC/SC-shaped operations
// for the cards, hooks through which the provider starts the manager and
// runs its polling passes, and the signals that end a pass. Always created
// without a parent and held by an AbstractManagerPtr.
//
// The PC/SC-shaped operations use the platform's own handle and length
// types (on 64-bit pcsc-lite these are wider than 32 bits); result codes
// are the platform's LONG.
class AbstractManager : public QObject, public SCErrors, public QEnableSharedFromThis<AbstractManager>
{
    Q_OBJECT

public:
    explicit AbstractManager(const ProviderWeakPtr &provider);
    ~AbstractManager() override;

    // True when the card may continue with a PIN command whose PIN the
    // reader collects on its own keypad.
    virtual bool PushPIN(SCardPtr card, bool emptyAllowed) = 0;
    // True when the PIN the reader collected matches the previous entry.
    virtual bool ComparePIN(SCardPtr card) = 0;
    virtual LONG ListReaders(char *readers, DWORD *length) = 0;
    virtual LONG GetStatusChange(DWORD timeout, SCARD_READERSTATE *states, DWORD count) = 0;
    virtual LONG Cancel() = 0;
    virtual LONG Connect(const char *reader, DWORD shareMode, DWORD preferredProtocols, SCARDHANDLE *card,
                         DWORD *activeProtocol) = 0;
    virtual LONG Disconnect(SCARDHANDLE card, DWORD disposition) = 0;
    virtual LONG BeginTransaction(SCARDHANDLE card) = 0;
    virtual LONG EndTransaction(SCARDHANDLE card, DWORD disposition) = 0;
    virtual LONG Status(SCARDHANDLE card, char *readerName, DWORD *readerLength, DWORD *state, DWORD *protocol,
                        unsigned char *atr, DWORD *atrLength) = 0;
    virtual LONG Transmit(SCARDHANDLE card, const SCARD_IO_REQUEST *sendPci, const unsigned char *sendBuffer,
                          DWORD sendLength, SCARD_IO_REQUEST *recvPci, unsigned char *recvBuffer,
                          DWORD *recvLength) = 0;

    // initContext(), then reset().
    virtual void startup();
    // Drops the manager's cards and enumerates its readers anew.
    virtual void reset() = 0;

public slots:
    // One polling pass.
    virtual void checkReaderStatus() = 0;

public:
    virtual void initContext() = 0;
    // Lists, filters and announces the readers.
    virtual void init() = 0;

    ProviderWeakPtr provider() const { return m_provider; }

signals:
    void newStatus(qlonglong status);
    void log(int level, QString text);
    void cardReady(orlaxe::smartcard::SCardWeakPtr card, bool ready);
    void readerReady(orlaxe::smartcard::SCardReaderPtr reader, bool ready);
    void keypadReady(orlaxe::smartcard::SCardWeakPtr card);
    void keypadInput(orlaxe::smartcard::SCardWeakPtr card, int count, int code);
    void started();
    void finished();
    // The pass found readers; poll again soon.
    void checkReaderStatusFinished();
    // The pass found no reader; poll again later.
    void noReaderFound();

protected:
    ProviderWeakPtr m_provider;
};

} // namespace smartcard
} // namespace orlaxe
