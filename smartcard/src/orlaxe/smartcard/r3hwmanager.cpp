#include "r3hwmanager.h"

#include "provider.h"
#include "scard.h"

#include <r3api/abstractr3api.h>
#include <vumo/r3apidevice.h>
#include <vumo/vumodirect.h>
#include <vumo/vumomanager.h>

#include <QElapsedTimer>
#include <QThread>

#include <cstring>
#include <stdexcept>
#include <unistd.h>

Q_LOGGING_CATEGORY(orlaxeSmardcardR3hwManagerLogging, "ch.orlaxe.scard.r3hwmanager")

namespace orlaxe {
namespace smartcard {

namespace {

constexpr LONG InternalError = LONG(0x80100001);
constexpr quint32 ReaderAvailable = 0x4 | 0x8;
constexpr quint32 CardPresent = 0x2;
constexpr quint32 SlotPowered = 0x1;
constexpr uint32_t DeviceUnreachable = 3;
constexpr uint32_t UnknownProtocol = 45;
constexpr uint32_t CardMute = 46;

} // namespace

LONG R3API2SCARD(int code)
{
    static const LONG table[53] = {
        0,            InternalError, InternalError, InternalError, InternalError, InternalError, InternalError,
        InternalError, InternalError, InternalError, InternalError, InternalError, InternalError, InternalError,
        InternalError, InternalError, InternalError, InternalError, InternalError, InternalError, InternalError,
        InternalError, InternalError, InternalError, InternalError, InternalError, InternalError, InternalError,
        InternalError, InternalError, InternalError, InternalError, InternalError, InternalError, InternalError,
        InternalError, InternalError, InternalError, InternalError, InternalError, InternalError, InternalError,
        InternalError, InternalError, InternalError, InternalError, InternalError, InternalError, InternalError,
        InternalError, InternalError, InternalError, InternalError};
    if (code < 0 || code > 52)
        return InternalError;
    return table[code];
}

R3hwManager::R3hwManager(const ProviderWeakPtr &provider, const vumo::VumoPtr &vumo)
    : PcscManager(provider)
    , m_vumo(vumo)
{
}

R3hwManager::~R3hwManager()
{
    m_cancel = true;
    m_shuttingDown = true;
    finaliseSlots();
    m_vumo.reset();
    qCDebug(orlaxeSmardcardR3hwManagerLogging) << "~R3hwManager";
}

AbstractManagerPtr R3hwManager::create(const ProviderWeakPtr &provider, const vumo::VumoPtr &vumo)
{
    auto *direct = dynamic_cast<vumo::VumoDirect *>(vumo.data());
    if (!direct || !direct->device() || !dynamic_cast<vumo::R3ApiDevice *>(direct->device().data()))
        return AbstractManagerPtr();
    return AbstractManagerPtr(new R3hwManager(provider, vumo));
}

QSharedPointer<vumo::AbstractR3Api> R3hwManager::r3api() const
{
    auto *direct = dynamic_cast<vumo::VumoDirect *>(m_vumo.data());
    auto *device = direct ? dynamic_cast<vumo::R3ApiDevice *>(direct->device().data()) : nullptr;
    return device ? device->r3api() : QSharedPointer<vumo::AbstractR3Api>();
}

void R3hwManager::initContext()
{
    setContext(std::make_unique<R3hwContext>());
}

void R3hwManager::init()
{
    PcscManager::init();
}

void R3hwManager::finaliseSlots()
{
    const auto api = r3api();
    if (!api)
        return;
    for (uint32_t slot : {1u, 2u}) {
        FinaliseAltCCID_t record{slot};
        api->finaliseAltCCID(&record);
    }
}

void R3hwManager::reset()
{
    finaliseSlots();
    PcscManager::reset();
}

void R3hwManager::FullReset()
{
    reset();
    m_setupNeeded[0] = m_setupNeeded[1] = true;
    if (const auto api = r3api()) {
        for (uint32_t slot : {1u, 2u}) {
            ClearFifo_t record{slot};
            api->clearKeypadPINFifo(&record);
        }
    }
}

LONG R3hwManager::ListReaders(char *readers, DWORD *length)
{
    qCDebug(orlaxeSmardcardR3hwManagerLogging) << "ListReaders()";
    if (!length)
        return LONG(SCARD_E_INVALID_PARAMETER);
    const auto api = r3api();
    if (!api)
        return InternalError;
    GetStatusAltCCID_t status{};
    const uint32_t rc = api->getStatusAltCCID(&status);
    if (rc != 0)
        return R3API2SCARD(int(rc));
    QByteArray list;
    const quint32 words[2] = {status.statusSlot1, status.statusSlot2};
    const QString names[2] = {m_vumo->simReaderName(), m_vumo->scardReaderName()};
    for (int i = 0; i < 2; ++i) {
        if (words[i] & ReaderAvailable) {
            m_lastStatus[i] = 0;
            list.append(names[i].toUtf8());
            list.append('\0');
        }
    }
    SwitchToClass2_t first{1};
    if (api->switchToClass2(&first) != 0)
        throw std::runtime_error("SwitchToClass2 failed");
    SwitchToClass2_t second{2};
    api->switchToClass2(&second);
    list.append('\0');
    if (!readers) {
        *length = DWORD(list.size());
        return 0;
    }
    if (DWORD(list.size()) > *length)
        return LONG(SCARD_E_INSUFFICIENT_BUFFER);
    *length = DWORD(list.size());
    std::memcpy(readers, list.constData(), size_t(list.size()));
    return 0;
}

LONG R3hwManager::GetStatusChange(DWORD timeout, SCARD_READERSTATE *states, DWORD count)
{
    if (!states || count == 0)
        return LONG(SCARD_E_INVALID_VALUE);
    for (DWORD i = 0; i < count; ++i) {
        if (!states[i].szReader || !*states[i].szReader)
            return LONG(SCARD_E_INVALID_VALUE);
    }
    const auto api = r3api();
    if (!api)
        return InternalError;
    QElapsedTimer clock;
    clock.start();

    GetStatusAltCCID_t status{};
    uint32_t rc = api->getStatusAltCCID(&status);
    while (rc == 0) {
        const quint32 words[2] = {status.statusSlot1, status.statusSlot2};
        bool changed = false;
        for (DWORD i = 0; i < count; ++i) {
            SCARD_READERSTATE &entry = states[i];
            entry.dwEventState = 0;
            if (i >= 2)
                return LONG(SCARD_E_INVALID_VALUE);
            const quint32 word = words[i];
            if (word == m_lastStatus[i] || !(word & ReaderAvailable))
                continue;
            const uint32_t slot = i + 1;
            if (!(word & CardPresent)) {
                entry.dwEventState = SCARD_STATE_EMPTY | SCARD_STATE_CHANGED;
                if (word & SlotPowered) {
                    FinaliseAltCCID_t record{slot};
                    api->finaliseAltCCID(&record);
                }
                changed = true;
                continue;
            }
            entry.dwEventState = SCARD_STATE_PRESENT | SCARD_STATE_CHANGED;
            if ((word & SlotPowered) && !m_setupNeeded[i]) {
                changed = true;
                continue;
            }
            InitialiseAltCCID_t init;
            std::memset(&init, 0, sizeof init);
            init.slot = slot;
            const uint32_t setup = api->initialiseAltCCID(&init);
            // The reader state holds at most MAX_ATR_SIZE bytes of the answer to reset.
            const DWORD atrLength = std::min<DWORD>(setup == 0 ? init.atrLength : 0, MAX_ATR_SIZE);
            entry.cbAtr = atrLength;
            std::memcpy(entry.rgbAtr, init.atr, atrLength);
            m_setupNeeded[i] = false;
            changed = true;
            if (setup == 0)
                continue;
            if (setup == CardMute)
                entry.dwEventState |= SCARD_STATE_MUTE;
            if (setup == UnknownProtocol && entry.cbAtr == 0) {
                entry.cbAtr = 6;
                std::memset(entry.rgbAtr, 0, 6);
            }
            if (i == 0)
                entry.dwEventState = SCARD_STATE_EMPTY | SCARD_STATE_CHANGED;
            else
                entry.dwEventState |= SCARD_STATE_UNPOWERED;
            FinaliseAltCCID_t record{slot};
            api->finaliseAltCCID(&record);
        }
        if (changed) {
            rc = api->getStatusAltCCID(&status);
            break;
        }
        if (m_cancel.exchange(false))
            return LONG(SCARD_E_CANCELLED);
        if (clock.elapsed() >= qint64(timeout))
            return LONG(SCARD_E_TIMEOUT);
        if (m_cancel.exchange(false))
            return LONG(SCARD_E_CANCELLED);
        rc = api->getStatusAltCCID(&status);
    }
    m_lastStatus[0] = status.statusSlot1;
    m_lastStatus[1] = status.statusSlot2;
    if (rc == DeviceUnreachable) {
        for (DWORD i = 0; i < count; ++i) {
            if (states[i].szReader)
                states[i].dwEventState = SCARD_STATE_CHANGED | SCARD_STATE_UNKNOWN | SCARD_STATE_UNAVAILABLE;
        }
        rc = 0;
    }
    return R3API2SCARD(int(rc));
}

LONG R3hwManager::Cancel()
{
    m_cancel = true;
    return 0;
}

LONG R3hwManager::Connect(const char *reader, DWORD, DWORD, SCARDHANDLE *card, DWORD *)
{
    if (card)
        *card = reader && std::strstr(reader, "SIM Reader") ? 1 : 2;
    return 0;
}

LONG R3hwManager::Disconnect(SCARDHANDLE, DWORD)
{
    return 0;
}

LONG R3hwManager::BeginTransaction(SCARDHANDLE)
{
    m_transaction.lock();
    return 0;
}

LONG R3hwManager::EndTransaction(SCARDHANDLE, DWORD)
{
    m_transaction.unlock();
    return 0;
}

LONG R3hwManager::Transmit(SCARDHANDLE card, const SCARD_IO_REQUEST *, const unsigned char *sendBuffer,
                           DWORD sendLength, SCARD_IO_REQUEST *, unsigned char *recvBuffer, DWORD *recvLength)
{
    const auto api = r3api();
    if (!api || !recvLength)
        return InternalError;
    XferApduAltCCID_t record{};
    record.slot = uint32_t(card);
    record.command = sendBuffer;
    record.commandLength = uint32_t(sendLength);
    record.response = recvBuffer;
    record.responseLength = uint32_t(*recvLength);
    record.timeout = 0;
    const uint32_t rc = api->xferApduAltCCID(&record);
    if (rc != 0) {
        *recvLength = 0;
        return R3API2SCARD(int(rc));
    }
    *recvLength = record.responseLength;
    return 0;
}

bool R3hwManager::PushPIN(SCardPtr card, bool emptyAllowed)
{
    if (QThread::currentThread() != thread())
        return false;
    const auto api = r3api();
    if (!api || !card)
        return false;
    KeypadInput_t input{uint32_t(card->cardHandle()), m_retainPin ? 1u : 0u};
    if (api->keypadInput(&input) != 0)
        throw std::runtime_error("keypad setup failed");
    emit keypadReady(card.toWeakRef());
    KeypadInputState_t state{};
    uint32_t code = 0;
    uint32_t digits = 0;
    usleep(250);
    for (;;) {
        if (api->keypadInputState(&state) != 0)
            break;
        digits = state.digits;
        code = state.state;
        emit keypadInput(card.toWeakRef(), int(digits), int(code));
        if (code != 0)
            break;
        usleep(250);
    }
    api->terminateKeypadInput();
    return code == 1 && (digits != 0 || emptyAllowed);
}

bool R3hwManager::ComparePIN(SCardPtr card)
{
    const auto api = r3api();
    if (!api || !card)
        return false;
    CompareFifo_t record{uint32_t(card->cardHandle())};
    return api->compareKeypadPinFifo(&record) == 0;
}

// --- Builder ----------------------------------------------------------------

R3hwBuilder::R3hwBuilder(QSharedPointer<vumo::VumoManager> registry, ProviderWeakPtr provider)
    : m_registry(std::move(registry))
    , m_provider(std::move(provider))
{
    if (const ProviderPtr strong = m_provider.toStrongRef())
        addPcscManager(strong);
    if (m_registry) {
        connect(m_registry.data(), &vumo::VumoManager::vumoAdded, this,
                [this](vumo::VumoPtr vumo) { vumoAdded(vumo); }, Qt::DirectConnection);
        connect(m_registry.data(), &vumo::VumoManager::vumoRemoved, this,
                [this](vumo::VumoPtr vumo) { vumoRemoved(vumo); }, Qt::DirectConnection);
    }
}

R3hwBuilder::~R3hwBuilder() = default;

void R3hwBuilder::addPcscManager(const ProviderPtr &provider)
{
    provider->addManager(AbstractManagerPtr(new PcscManager(m_provider)));
}

void R3hwBuilder::vumoAdded(const vumo::VumoPtr &vumo)
{
    const ProviderPtr provider = m_provider.toStrongRef();
    if (!provider)
        return;
    try {
        const QList<AbstractManagerPtr> managers = provider->getManagers();
        for (const AbstractManagerPtr &manager : managers) {
            if (qobject_cast<PcscManager *>(manager.data()))
                provider->removeManager(manager);
        }
        ++m_count;
        if (const AbstractManagerPtr manager = R3hwManager::create(m_provider, vumo))
            provider->addManager(manager);
    } catch (const std::exception &e) {
        qCWarning(orlaxeSmardcardR3hwManagerLogging) << "Token readers could not be set up:" << e.what();
    }
}

void R3hwBuilder::vumoRemoved(const vumo::VumoPtr &vumo)
{
    const ProviderPtr provider = m_provider.toStrongRef();
    if (!provider)
        return;
    try {
        const QList<AbstractManagerPtr> managers = provider->getManagers();
        for (const AbstractManagerPtr &manager : managers) {
            auto *token = qobject_cast<R3hwManager *>(manager.data());
            if (token && token->vumo() == vumo)
                provider->removeManager(manager);
        }
        if (m_count-- == 1)
            addPcscManager(provider);
    } catch (const std::exception &e) {
        qCWarning(orlaxeSmardcardR3hwManagerLogging) << "PC/SC readers could not be restored:" << e.what();
    }
}

} // namespace smartcard
} // namespace orlaxe
