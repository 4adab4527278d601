#pragma once

#include <QtGlobal>

#include <sstream>
#include <string>

namespace orlaxe {
namespace smartcard {

// ISO/IEC 7816-4 simple-TLV element: one tag byte, a length of one byte
// (0 to 254) or FF followed by two bytes, then the value.
class simpleTLV
{
public:
    // Parses one element at the stream's read position. A stream that ends
    // inside the element leaves only the bytes that were there, with
    // length = value size, and isComplete() false.
    explicit simpleTLV(std::stringstream &in);
    simpleTLV(unsigned char tag, const std::string &value);
    simpleTLV(unsigned char tag, const char *data, unsigned long length);

    // Pads the encoding with zero bytes up to size.
    void fillUp(unsigned long size);

    bool isEmpty() const { return tag == 0xFF; }
    bool isComplete() const { return m_complete; }

    unsigned char tag = 0xFF;
    quint64 length = ~quint64(0);
    std::string value;
    std::string encoding;

private:
    void build(unsigned char newTag, const std::string &newValue);

    bool m_complete = true;
};

} // namespace smartcard
} // namespace orlaxe
