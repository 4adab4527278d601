#pragma once

#include "abstractmanager.h"
#include "context.h"

#include <QByteArray>
#include <QMutex>
#include <QString>
#include <QVector>

#include <memory>
#include <vector>

namespace orlaxe {
namespace smartcard {

// Reader manager over the platform's PC/SC service. Holds one context,
// announces the readers whose names match the supported-reader patterns and
// polls up to sixteen of them. Must be held by an AbstractManagerPtr.
class PcscManager : public AbstractManager
{
    Q_OBJECT

public:
    static constexpr int MaxPolledReaders = 16;

    explicit PcscManager(const ProviderWeakPtr &provider);
    ~PcscManager() override;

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
                  DWORD sendLength, SCARD_IO_REQUEST *recvPci, unsigned char *recvBuffer,
                  DWORD *recvLength) override;

    void reset() override;
    void initContext() override;
    void init() override;

    // The supported reader names last announced, in the service's order.
    QVector<QString> readerList() const { return m_readers; }

    // Names from a PC/SC multi-string (names ended by NUL, list ended by an
    // empty name); never reads past the buffer.
    static QVector<QString> extractReadersFromRaw(const std::vector<char> &raw);
    // The names that match a supported-reader pattern, in input order.
    static QVector<QString> filterReaders(const QVector<QString> &names);

signals:
    void newStatus(qlonglong status);
    void cardReady(orlaxe::smartcard::SCardWeakPtr card, bool ready);
    void readerReady(orlaxe::smartcard::SCardReaderPtr reader, bool ready);
    void keypadReady(orlaxe::smartcard::SCardWeakPtr card);
    void keypadInput(orlaxe::smartcard::SCardWeakPtr card, int count, int code);
    void started();
    void finished();

public slots:
    void checkReaderStatus() override;

protected:
    QVector<QString> getCurrentReaders();
    void clearPreviousReaders(const ProviderPtr &provider);
    void printReaderState(int index);
    SCARDCONTEXT contextHandle() const { return m_context ? m_context->Ctx() : 0; }
    // Installs another context in place of the current one.
    void setContext(std::unique_ptr<Context> context) { m_context = std::move(context); }

    QMutex m_lock;
    bool m_shuttingDown = false;

private:
    // Results after which the context no longer reaches a running service.
    static bool contextLost(LONG result);
    LONG listReadersRecovering(char *readers, DWORD *length);
    void processStates(const ProviderPtr &provider, int count);
    void logAtr(int index);

    std::unique_ptr<Context> m_context;
    QVector<QString> m_readers;
    SCARD_READERSTATE m_states[MaxPolledReaders];
    std::vector<QByteArray> m_nameBuffers;
};

} // namespace smartcard
} // namespace orlaxe
