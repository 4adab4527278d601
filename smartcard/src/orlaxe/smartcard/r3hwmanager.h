#pragma once

#include "context.h"
#include "pcscmanager.h"
#include "vumoptr.h"

#include <QLoggingCategory>
#include <QMutex>
#include <QObject>

#include <atomic>

Q_DECLARE_LOGGING_CATEGORY(orlaxeSmardcardR3hwManagerLogging)

namespace vumo {
class AbstractR3Api;
class VumoManager;
} // namespace vumo

namespace orlaxe {
namespace smartcard {

// Device API return code -> PC/SC result: 0 stays 0, anything else is
// SCARD_F_INTERNAL_ERROR.
LONG R3API2SCARD(int code);

// The context of a token reader manager: no handle, always valid.
class R3hwContext : public Context
{
public:
    R3hwContext() { m_lastError = 0xFFFFFFFF; }
    SCARDCONTEXT Ctx() const override { return 0; }
    bool Valid() const override { return true; }
};

// The two card readers built into a security token, served as PC/SC
// readers: the PC/SC manager's enumeration, filter and polling run
// unchanged on top of these operations, which go to the token.
class R3hwManager : public PcscManager
{
    Q_OBJECT

public:
    R3hwManager(const ProviderWeakPtr &provider, const vumo::VumoPtr &vumo);
    ~R3hwManager() override;

    // Null when the token is not a direct token over the device API.
    static AbstractManagerPtr create(const ProviderWeakPtr &provider, const vumo::VumoPtr &vumo);

    vumo::VumoPtr vumo() const { return m_vumo; }
    void setVumo(const vumo::VumoPtr &vumo) { m_vumo = vumo; }
    QSharedPointer<vumo::AbstractR3Api> r3api() const;

    void initContext() override;
    void init() override;
    void reset() override;
    void FullReset();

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
    LONG Transmit(SCARDHANDLE card, const SCARD_IO_REQUEST *sendPci, const unsigned char *sendBuffer,
                  DWORD sendLength, SCARD_IO_REQUEST *recvPci, unsigned char *recvBuffer,
                  DWORD *recvLength) override;

    bool retainPin() const { return m_retainPin; }
    void setRetainPin(bool retain) { m_retainPin = retain; }

private:
    void finaliseSlots();

    QMutex m_transaction;
    std::atomic_bool m_cancel{false};
    bool m_setupNeeded[2] = {true, true};
    quint32 m_lastStatus[2] = {0, 0};
    bool m_retainPin = false;
    vumo::VumoPtr m_vumo;
};

// Keeps the provider's managers in line with the tokens: while a token is
// connected its reader manager replaces the PC/SC managers; when the last
// token leaves, a PC/SC manager comes back.
class R3hwBuilder : public QObject
{
    Q_OBJECT

public:
    R3hwBuilder(QSharedPointer<vumo::VumoManager> registry, ProviderWeakPtr provider);
    ~R3hwBuilder() override;

    int tokenCount() const { return m_count; }

private:
    // Run directly inside the registry's refresh; never let an exception out.
    void vumoAdded(const vumo::VumoPtr &vumo);
    void vumoRemoved(const vumo::VumoPtr &vumo);
    void addPcscManager(const ProviderPtr &provider);

    QSharedPointer<vumo::VumoManager> m_registry;
    ProviderWeakPtr m_provider;
    int m_count = 0;
};

} // namespace smartcard
} // namespace orlaxe
