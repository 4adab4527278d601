#pragma once

#include <QLoggingCategory>

#include <ostream>
#include <string>

Q_DECLARE_LOGGING_CATEGORY(scardApduLogging)

namespace orlaxe {
namespace smartcard {

extern const char hT[];

// Hex dump for diagnostics: 16 bytes a row, their printable characters after.
void strDump(const std::string &data, std::ostream &out);

// The hex dump of a command or answer, at debug level in the category
// "ch.orlaxe.scard.apdu", one log line for each line of strDump.
void logDump(const std::string &data);

} // namespace smartcard
} // namespace orlaxe
