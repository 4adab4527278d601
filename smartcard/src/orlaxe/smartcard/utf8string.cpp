#include "utf8string.h"

namespace orlaxe {
namespace smartcard {
namespace {

bool isTwoByteLead(unsigned char byte)
{
    return byte >= 0xC0 && byte <= 0xDF;
}

bool isContinuation(unsigned char byte)
{
    return byte >= 0x80 && byte <= 0xBF;
}

std::string upToNul(const std::string &text)
{
    const size_t nul = text.find('\0');
    return nul == std::string::npos ? text : text.substr(0, nul);
}

// Only the first byte from 0x80 decides: a two-byte lead followed by a
// continuation byte counts as UTF-8.
bool looksLikeUtf8(const std::string &text)
{
    for (size_t i = 0; i < text.size(); ++i) {
        const unsigned char byte = static_cast<unsigned char>(text[i]);
        if (byte < 0x80)
            continue;
        return isTwoByteLead(byte) && i + 1 < text.size() && isContinuation(static_cast<unsigned char>(text[i + 1]));
    }
    return true;
}

} // namespace

std::string cnv2utf8(const std::string &text)
{
    std::string result;
    result.reserve(text.size() * 2);
    for (const char c : text) {
        const unsigned char byte = static_cast<unsigned char>(c);
        if (byte < 0x80) {
            result.push_back(c);
        } else {
            result.push_back(char(0xC0 | (byte >> 6)));
            result.push_back(char(0x80 | (byte & 0x3F)));
        }
    }
    return result;
}

utf8String::utf8String(const std::string &text, int sourceEncoding)
{
    init(text, sourceEncoding);
}

utf8String::utf8String(const char *data, unsigned long length, int sourceEncoding)
{
    assign(data, length, sourceEncoding);
}

utf8String &utf8String::assign(const char *data, unsigned long length, int sourceEncoding)
{
    init(data ? std::string(data, length) : std::string(), sourceEncoding);
    return *this;
}

void utf8String::init(const std::string &text, int sourceEncoding)
{
    if (sourceEncoding == utf8) {
        m_text = upToNul(text);
    } else if (sourceEncoding == iso8859_1) {
        m_text = cnv2utf8(text);
    } else {
        const std::string head = upToNul(text);
        m_text = looksLikeUtf8(head) ? head : cnv2utf8(text);
    }
}

std::string utf8String::ISO() const
{
    std::string result;
    for (size_t i = 0; i < m_text.size(); ++i) {
        const unsigned char byte = static_cast<unsigned char>(m_text[i]);
        if (byte < 0x80) {
            result.push_back(char(byte));
        } else if (isTwoByteLead(byte)) {
            if (i + 1 >= m_text.size())
                break;
            const unsigned char next = static_cast<unsigned char>(m_text[++i]);
            result.push_back(char(((byte << 6) | (next & 0x3F)) & 0xFF));
        }
    }
    return result;
}

unsigned long utf8String::ISOsize() const
{
    unsigned long leads = 0;
    for (const char c : m_text) {
        if (isTwoByteLead(static_cast<unsigned char>(c)))
            ++leads;
    }
    return m_text.size() - leads;
}

} // namespace smartcard
} // namespace orlaxe
