#include "scerrors.h"

Q_LOGGING_CATEGORY(orlaxeSmardcardPcscManagerLogging, "ch.orlaxe.scard.pcscmanager")

namespace orlaxe {
namespace smartcard {
namespace {

struct ErrorEntry
{
    quint32 code;
    const char *name; // null: the code has a text but no name
    const char *text; // null: the text is the name
};

// Texts keep their spacing as the callers' logs have always shown them.
const ErrorEntry errorTable[] = {
    {0x00000000u, "SCARD_S_SUCCESS", nullptr},
    {0x80100001u, "SCARD_F_INTERNAL_ERROR", nullptr},
    {0x80100002u, "SCARD_E_CANCELLED", "The action was cancelled by an SCardCancel request. (SCARD_E_CANCELLED)"},
    {0x80100003u, "SCARD_E_INVALID_HANDLE", "Invalid Scope Handle. (SCARD_E_INVALID_HANDLE)"},
    {0x80100004u, "SCARD_E_INVALID_PARAMETER",
     "One or more of the supplied parameters could not be properly interpreted. (SCARD_E_INVALID_PARAMETER)"},
    {0x80100005u, "SCARD_E_INVALID_TARGET",
     "Registry startup information is missing or invalid. (SCARD_E_INVALID_TARGET)"},
    {0x80100006u, "SCARD_E_NO_MEMORY", "Memory allocation failed(SCARD_E_NO_MEMORY)"},
    {0x80100007u, "SCARD_F_WAITED_TOO_LONG", nullptr},
    {0x80100008u, "SCARD_E_INSUFFICIENT_BUFFER", "Reader buffer not large enough. (SCARD_E_INSUFFICIENT_BUFFER)"},
    {0x80100009u, "SCARD_E_UNKNOWN_READER", nullptr},
    {0x8010000Au, "SCARD_E_TIMEOUT", nullptr},
    {0x8010000Bu, "SCARD_E_SHARING_VIOLATION", nullptr},
    {0x8010000Cu, "SCARD_E_NO_SMARTCARD", nullptr},
    {0x8010000Du, "SCARD_E_UNKNOWN_CARD", nullptr},
    {0x8010000Eu, "SCARD_E_CANT_DISPOSE",
     "The system could not dispose of the media in the requested manner. (SCARD_E_CANT_DISPOSE)"},
    {0x8010000Fu, "SCARD_E_PROTO_MISMATCH", nullptr},
    {0x80100010u, "SCARD_E_NOT_READY", nullptr},
    {0x80100011u, "SCARD_E_INVALID_VALUE",
     "One or more of the supplied parameters values could not be properly interpreted. (SCARD_E_INVALID_VALUE)"},
    {0x80100012u, "SCARD_E_SYSTEM_CANCELLED", nullptr},
    {0x80100013u, "SCARD_F_COMM_ERROR", nullptr},
    {0x80100014u, "SCARD_F_UNKNOWN_ERROR", nullptr},
    {0x80100015u, "SCARD_E_INVALID_ATR",
     "An ATR obtained from the registry is not a valid ATR string. (SCARD_E_INVALID_ATR)"},
    {0x80100016u, "SCARD_E_NOT_TRANSACTED", nullptr},
    {0x80100017u, "SCARD_E_READER_UNAVAILABLE", nullptr},
    {0x80100019u, "SCARD_E_PCI_TOO_SMALL", "The PCI Receive buffer was too small. (SCARD_E_PCI_TOO_SMALL)"},
    {0x8010001Au, "SCARD_E_READER_UNSUPPORTED",
     "The reader driver does not meet minimal requirements for support. (SCARD_E_READER_UNSUPPORTED)"},
    {0x8010001Bu, "SCARD_E_DUPLICATE_READER",
     "The reader driver did not produce a unique reader name. (SCARD_E_DUPLICATE_READER)"},
    {0x8010001Cu, "SCARD_E_CARD_UNSUPPORTED",
     "The smart card does not meet minimal requirements for support. (SCARD_E_CARD_UNSUPPORTED)"},
    {0x8010001Du, "SCARD_E_NO_SERVICE", "The Smart Card Resource Manager is not running. (SCARD_E_NO_SERVICE)"},
    {0x8010001Eu, "SCARD_E_SERVICE_STOPPED",
     "The Smart Card Resource Manager has shut down. (SCARD_E_SERVICE_STOPPED)"},
    {0x8010002Eu, nullptr, "No readers available(SCARD_E_NO_READERS_AVAILABLE)"},
    {0x80100065u, "SCARD_W_UNSUPPORTED_CARD", nullptr},
    {0x80100066u, "SCARD_W_UNRESPONSIVE_CARD", nullptr},
    {0x80100067u, "SCARD_W_UNPOWERED_CARD", nullptr},
    {0x80100068u, "SCARD_W_RESET_CARD", nullptr},
    {0x80100069u, "SCARD_W_REMOVED_CARD", nullptr},
};

const ErrorEntry *findEntry(quint32 code)
{
    for (const ErrorEntry &entry : errorTable) {
        if (entry.code == code)
            return &entry;
    }
    return nullptr;
}

const char unknownName[] = "Unknown error";

} // namespace

const char *SCErrors::lastErrStr() const
{
    return scardErrorName(m_lastError);
}

const char *scardErrorName(quint32 code)
{
    const ErrorEntry *entry = findEntry(code);
    return entry && entry->name ? entry->name : unknownName;
}

QString getSCardErrorMessage(quint32 code)
{
    const ErrorEntry *entry = findEntry(code);
    if (!entry)
        return QStringLiteral("UNKNOWN (%1)").arg(code);
    return QString::fromLatin1(entry->text ? entry->text : entry->name);
}

void logSCardError(quint32 code)
{
    qCDebug(orlaxeSmardcardPcscManagerLogging).noquote() << "    ERROR:" << getSCardErrorMessage(code);
}

} // namespace smartcard
} // namespace orlaxe
