#pragma once

#include <QLoggingCategory>
#include <QString>
#include <QtGlobal>

Q_DECLARE_LOGGING_CATEGORY(orlaxeSmardcardPcscManagerLogging)

namespace orlaxe {
namespace smartcard {

// Remembers the last PC/SC result of a manager, card or context. Codes are
// kept as 32-bit values whatever width the platform's LONG has.
class SCErrors
{
public:
    SCErrors() = default;
    ~SCErrors() = default;

    quint32 lastError() const { return m_lastError; }
    void setLastError(quint32 code) { m_lastError = code; }
    // Constant name of the last error, "Unknown error" for codes without one.
    const char *lastErrStr() const;

protected:
    quint32 m_lastError = 0xFFFFFFFFu;
};

// Constant name of a PC/SC result code ("Unknown error" when it has none).
const char *scardErrorName(quint32 code);
// Readable text of a PC/SC result code.
QString getSCardErrorMessage(quint32 code);
// Writes "    ERROR:" and the code's text at debug level.
void logSCardError(quint32 code);

} // namespace smartcard
} // namespace orlaxe
