#pragma once

#include <string>

namespace orlaxe {
namespace smartcard {

// ISO 8859-1 bytes as UTF-8: every byte from 0x80 becomes two bytes.
std::string cnv2utf8(const std::string &text);

// Card text held as UTF-8, built from ISO 8859-1 or UTF-8 bytes.
class utf8String
{
public:
    enum encoding {
        detect = 0,
        utf8 = 1,
        iso8859_1 = 2,
    };

    explicit utf8String(const std::string &text = std::string(), int sourceEncoding = detect);
    utf8String(const char *data, unsigned long length, int sourceEncoding = detect);

    utf8String &assign(const char *data, unsigned long length, int sourceEncoding = detect);

    const std::string &str() const { return m_text; }
    // The text as ISO 8859-1; characters above U+00FF keep their low 8 bits,
    // longer sequences are dropped.
    std::string ISO() const;
    // Bytes minus two-byte lead bytes.
    unsigned long ISOsize() const;

private:
    void init(const std::string &text, int sourceEncoding);

    std::string m_text;
};

} // namespace smartcard
} // namespace orlaxe
