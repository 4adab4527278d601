#include "context.h"

namespace orlaxe {
namespace smartcard {

PcscContext::PcscContext()
{
    qCDebug(orlaxeSmardcardPcscManagerLogging).noquote() << " Establish SCard context.";
    const LONG result = SCardEstablishContext(SCARD_SCOPE_USER, nullptr, nullptr, &m_handle);
    m_lastError = static_cast<quint32>(result);
    if (result != SCARD_S_SUCCESS) {
        m_handle = 0;
        logSCardError(m_lastError);
    }
}

PcscContext::~PcscContext()
{
    if (m_lastError != 0)
        return;
    qCDebug(orlaxeSmardcardPcscManagerLogging).noquote() << " Release SCard context.";
    const LONG result = SCardReleaseContext(m_handle);
    m_lastError = static_cast<quint32>(result);
    if (result != SCARD_S_SUCCESS)
        logSCardError(m_lastError);
}

} // namespace smartcard
} // namespace orlaxe
