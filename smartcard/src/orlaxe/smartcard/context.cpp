#include "context.h"

#include <atomic>
#include <cstdlib>
#include <mutex>

namespace orlaxe {
namespace smartcard {
namespace {

std::atomic<bool> ending{false};

void noteProcessEnding()
{
    ending = true;
}

} // namespace

bool PcscContext::processEnding()
{
    return ending;
}

PcscContext::PcscContext()
{
    // Registered once the PC/SC library is in use, so it runs early in exit:
    // libpcsclite frees its own context list in a destructor of its own, and
    // objects torn down after that (a plug-in left to Qt's clean-up) must not
    // call into it. The end of the process closes the connection to pcscd.
    static std::once_flag registered;
    std::call_once(registered, [] { std::atexit(&noteProcessEnding); });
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
    if (m_lastError != 0 || processEnding())
        return;
    qCDebug(orlaxeSmardcardPcscManagerLogging).noquote() << " Release SCard context.";
    const LONG result = SCardReleaseContext(m_handle);
    m_lastError = static_cast<quint32>(result);
    if (result != SCARD_S_SUCCESS)
        logSCardError(m_lastError);
}

} // namespace smartcard
} // namespace orlaxe
