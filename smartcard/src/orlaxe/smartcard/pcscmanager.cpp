#include "pcscmanager.h"

#include "provider.h"
#include "scard.h"

#include <orlaxe/system/settings.h>

#include <QCoreApplication>
#include <QMutexLocker>
#include <QRegularExpression>
#include <QStringList>

#include <cstring>

namespace orlaxe {
namespace smartcard {

PcscManager::PcscManager(const ProviderWeakPtr &provider)
    : AbstractManager(provider)
{
    std::memset(m_states, 0, sizeof(m_states));
}

PcscManager::~PcscManager()
{
    m_shuttingDown = true;
    // A status wait running in another thread must not outlive the context.
    if (!m_readers.isEmpty() && !PcscContext::processEnding())
        SCardCancel(contextHandle());
    m_readers.clear();
    m_context.reset();
    qCDebug(orlaxeSmardcardPcscManagerLogging) << "~PcscManager";
}

bool PcscManager::PushPIN(SCardPtr, bool)
{
    return true;
}

bool PcscManager::ComparePIN(SCardPtr)
{
    return true;
}

LONG PcscManager::ListReaders(char *readers, DWORD *length)
{
    return SCardListReaders(contextHandle(), nullptr, readers, length);
}

LONG PcscManager::GetStatusChange(DWORD timeout, SCARD_READERSTATE *states, DWORD count)
{
    return SCardGetStatusChange(contextHandle(), timeout, states, count);
}

LONG PcscManager::Cancel()
{
    return SCardCancel(contextHandle());
}

LONG PcscManager::Connect(const char *reader, DWORD shareMode, DWORD preferredProtocols, SCARDHANDLE *card,
                          DWORD *activeProtocol)
{
    return SCardConnect(contextHandle(), reader, shareMode, preferredProtocols, card, activeProtocol);
}

LONG PcscManager::Disconnect(SCARDHANDLE card, DWORD disposition)
{
    return SCardDisconnect(card, disposition);
}

LONG PcscManager::BeginTransaction(SCARDHANDLE card)
{
    return SCardBeginTransaction(card);
}

LONG PcscManager::EndTransaction(SCARDHANDLE card, DWORD disposition)
{
    return SCardEndTransaction(card, disposition);
}

LONG PcscManager::Status(SCARDHANDLE card, char *readerName, DWORD *readerLength, DWORD *state, DWORD *protocol,
                         unsigned char *atr, DWORD *atrLength)
{
    return SCardStatus(card, readerName, readerLength, state, protocol, atr, atrLength);
}

LONG PcscManager::Transmit(SCARDHANDLE card, const SCARD_IO_REQUEST *sendPci, const unsigned char *sendBuffer,
                           DWORD sendLength, SCARD_IO_REQUEST *recvPci, unsigned char *recvBuffer, DWORD *recvLength)
{
    return SCardTransmit(card, sendPci, sendBuffer, sendLength, recvPci, recvBuffer, recvLength);
}

void PcscManager::initContext()
{
    m_context.reset();
    m_context = std::make_unique<PcscContext>();
}

bool PcscManager::contextLost(LONG result)
{
    return result == SCARD_E_NO_SERVICE || result == SCARD_E_SERVICE_STOPPED || result == SCARD_E_INVALID_HANDLE;
}

// When the reader service went away and came back, the old context is dead
// for good: establish a new one and ask once more.
LONG PcscManager::listReadersRecovering(char *readers, DWORD *length)
{
    const DWORD requested = *length;
    LONG result = ListReaders(readers, length);
    if (contextLost(result) && !m_shuttingDown) {
        qCDebug(orlaxeSmardcardPcscManagerLogging).noquote()
            << "  Reader service unreachable with this context -> establish a new one.";
        initContext();
        *length = requested;
        result = ListReaders(readers, length);
    }
    return result;
}

QVector<QString> PcscManager::getCurrentReaders()
{
    QVector<QString> result;
    qCDebug(orlaxeSmardcardPcscManagerLogging) << "Get current readers...";

    DWORD length = 0;
    LONG rv = listReadersRecovering(nullptr, &length);
    m_lastError = static_cast<quint32>(rv);
    if (rv == SCARD_E_SERVICE_STOPPED) {
        qCWarning(orlaxeSmardcardPcscManagerLogging).noquote()
            << "  SmartCard resource manager service has been stopped.";
        return result;
    }
    if (rv == SCARD_E_NO_READERS_AVAILABLE) {
        qCDebug(orlaxeSmardcardPcscManagerLogging).noquote() << "  No readers available.";
        return result;
    }
    if (rv != SCARD_S_SUCCESS) {
        qCWarning(orlaxeSmardcardPcscManagerLogging).noquote() << "  Unhandled error...";
        logSCardError(m_lastError);
        return result;
    }
    if (length == 0) {
        qCWarning(orlaxeSmardcardPcscManagerLogging) << "ListReaders() succeeded but reader descriptor is empty.";
        return result;
    }

    qCDebug(orlaxeSmardcardPcscManagerLogging).noquote() << " Readers detected.";
    std::vector<char> buffer(length, '\0');
    rv = ListReaders(buffer.data(), &length);
    m_lastError = static_cast<quint32>(rv);
    if (rv != SCARD_S_SUCCESS) {
        qCDebug(orlaxeSmardcardPcscManagerLogging).noquote() << " Second ListReaders() Call failed.";
        logSCardError(m_lastError);
        return result;
    }
    // The service may report a shorter list the second time.
    buffer.resize(qMin<size_t>(buffer.size(), length));
    return extractReadersFromRaw(buffer);
}

QVector<QString> PcscManager::extractReadersFromRaw(const std::vector<char> &raw)
{
    QVector<QString> names;
    size_t pos = 0;
    while (pos < raw.size() && raw[pos] != '\0') {
        const size_t start = pos;
        while (pos < raw.size() && raw[pos] != '\0')
            ++pos;
        // pcsc-lite reports names in UTF-8; the pass hands them back the same way.
        names.append(QString::fromUtf8(raw.data() + start, static_cast<int>(pos - start)));
        ++pos; // the NUL that ends the name
    }
    return names;
}

QVector<QString> PcscManager::filterReaders(const QVector<QString> &names)
{
    QStringList patterns{QStringLiteral(".*Cherry.*"), QStringLiteral(".*Vumo.*")};

    const orlaxe::system::Settings settings(QCoreApplication::organizationName(), QCoreApplication::applicationName(),
                                            orlaxe::system::Scope::Values(0x0F));
    const QVariant configured = settings.value(QStringLiteral("ch.orlaxe.scard/developer.supportedReadersFilter"));
    if (configured.isValid()) {
        qCInfo(orlaxeSmardcardPcscManagerLogging) << "Overriding supported readers filter.";
        patterns = configured.toStringList();
        // An empty value still stands for one (empty) pattern.
        if (patterns.isEmpty())
            patterns.append(QString());
    }

    QVector<QRegularExpression> expressions;
    expressions.reserve(patterns.size());
    for (const QString &pattern : qAsConst(patterns))
        expressions.append(QRegularExpression(pattern, QRegularExpression::CaseInsensitiveOption));

    QVector<QString> result;
    for (const QString &name : names) {
        for (const QRegularExpression &expression : qAsConst(expressions)) {
            if (expression.isValid() && expression.match(name).hasMatch()) {
                result.append(name);
                break;
            }
        }
    }
    return result;
}

void PcscManager::clearPreviousReaders(const ProviderPtr &provider)
{
    if (m_readers.isEmpty())
        return;
    qCDebug(orlaxeSmardcardPcscManagerLogging).noquote() << "  Remove current readers.";
    const AbstractManagerPtr self = sharedFromThis();
    for (const QString &name : qAsConst(m_readers))
        provider->removeReader(self, name);
    m_readers.clear();
}

void PcscManager::init()
{
    QMutexLocker locker(&m_lock);
    const ProviderPtr provider = m_provider.toStrongRef();
    if (!provider)
        return;

    const AbstractManagerPtr self = sharedFromThis();
    const QList<SCardPtr> cards = provider->getCardList(self);
    for (const SCardPtr &card : cards) {
        emit cardReady(card.toWeakRef(), false);
        card->destroy();
    }

    std::memset(m_states, 0, sizeof(m_states));

    const QVector<QString> available = getCurrentReaders();
    if (available.isEmpty()) {
        clearPreviousReaders(provider);
        return;
    }

    qCDebug(orlaxeSmardcardPcscManagerLogging) << "Available readers: " << available;
    const QVector<QString> supported = filterReaders(available);
    qCDebug(orlaxeSmardcardPcscManagerLogging) << "Supported readers: " << supported;
    if (supported == m_readers)
        return;

    m_readers = supported;
    for (const QString &name : supported)
        provider->newReader(self, name);
}

} // namespace smartcard
} // namespace orlaxe
