#include "strdump.h"

#include <sstream>

Q_LOGGING_CATEGORY(scardApduLogging, "ch.orlaxe.scard.apdu")

namespace orlaxe {
namespace smartcard {

const char hT[] = "0123456789abcdef";

void strDump(const std::string &data, std::ostream &out)
{
    std::string column;
    for (size_t i = 0; i < data.size(); ++i) {
        if (i % 8 == 0)
            out << ' ';
        if (i % 16 == 0) {
            out << "    " << column << '\n';
            column.clear();
        }
        const unsigned char byte = static_cast<unsigned char>(data[i]);
        out << ' ' << hT[byte >> 4] << hT[byte & 0x0F];
        column.push_back(byte >= 0x20 && byte <= 0x7E ? char(byte) : '.');
    }
    if (data.size() % 16 != 0) {
        for (size_t i = data.size(); i % 16 != 0; ++i) {
            if (i % 8 == 0)
                out << ' ';
            out << "   ";
        }
    }
    out << "     " << column << '\n';
}

void logDump(const std::string &data)
{
    if (!scardApduLogging().isDebugEnabled())
        return;
    // Whole lines only: a log line never carries a line feed of its own, so
    // the journal never gets a line without the log's prefix.
    std::ostringstream text;
    strDump(data, text);
    std::istringstream lines(text.str());
    for (std::string line; std::getline(lines, line);)
        qCDebug(scardApduLogging).noquote() << QString::fromLatin1(line.data(), int(line.size()));
}

} // namespace smartcard
} // namespace orlaxe
