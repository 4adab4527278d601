#pragma once

#include <QtGlobal>

#include <string>

namespace orlaxe {
namespace smartcard {

// File information from a SELECT answer: record count and size of record
// files and the proprietary information (tag A5).
class EFInfo
{
public:
    quint64 numberOfRecords = 0;
    quint64 maxRecordSize = 0;
    std::string proprietary;

    // Fills the fields it finds; never reads past length bytes.
    void Parse(const unsigned char *data, unsigned long length);
};

} // namespace smartcard
} // namespace orlaxe
