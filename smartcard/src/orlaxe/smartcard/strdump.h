#pragma once

#include <ostream>
#include <string>

namespace orlaxe {
namespace smartcard {

extern const char hT[];

// Hex dump for diagnostics: 16 bytes a row, their printable characters after.
void strDump(const std::string &data, std::ostream &out);

} // namespace smartcard
} // namespace orlaxe
