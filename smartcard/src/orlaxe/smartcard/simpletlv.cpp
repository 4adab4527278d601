#include "simpletlv.h"

#include <stdexcept>

namespace orlaxe {
namespace smartcard {

simpleTLV::simpleTLV(std::stringstream &in)
{
    const int first = in.get();
    if (first == std::char_traits<char>::eof() || first == 0xFF)
        return;

    tag = static_cast<unsigned char>(first);
    encoding.push_back(char(tag));
    length = 0;

    const int lengthByte = in.get();
    if (lengthByte == std::char_traits<char>::eof()) {
        m_complete = false;
        return;
    }
    encoding.push_back(char(lengthByte));
    quint64 declared = quint64(lengthByte);
    if (lengthByte == 0xFF) {
        const int high = in.get();
        if (high == std::char_traits<char>::eof()) {
            m_complete = false;
            return;
        }
        encoding.push_back(char(high));
        const int low = in.get();
        if (low == std::char_traits<char>::eof()) {
            m_complete = false;
            return;
        }
        encoding.push_back(char(low));
        declared = quint64(high) * 256 + quint64(low);
    }

    if (declared > 0) {
        value.resize(declared);
        in.read(&value[0], std::streamsize(declared));
        const std::streamsize got = in.gcount();
        value.resize(size_t(got));
        if (quint64(got) < declared) {
            m_complete = false;
            in.clear(in.rdstate() & ~std::ios::failbit);
        }
        encoding += value;
    }
    length = value.size();
}

simpleTLV::simpleTLV(unsigned char newTag, const std::string &newValue)
{
    build(newTag, newValue);
}

simpleTLV::simpleTLV(unsigned char newTag, const char *data, unsigned long dataLength)
{
    build(newTag, data ? std::string(data, dataLength) : std::string());
}

void simpleTLV::build(unsigned char newTag, const std::string &newValue)
{
    // The length field has no room for more; a cut length would corrupt the record.
    if (newValue.size() > 0xFFFF)
        throw std::runtime_error("simple-TLV value longer than 65535 bytes");
    tag = newTag;
    value = newValue;
    length = value.size();
    encoding.clear();
    encoding.push_back(char(tag));
    if (length <= 254) {
        encoding.push_back(char(length));
    } else {
        encoding.push_back(char(0xFF));
        encoding.push_back(char((length >> 8) & 0xFF));
        encoding.push_back(char(length & 0xFF));
    }
    encoding += value;
}

void simpleTLV::fillUp(unsigned long size)
{
    if (encoding.size() < size)
        encoding.append(size - encoding.size(), '\0');
}

} // namespace smartcard
} // namespace orlaxe
