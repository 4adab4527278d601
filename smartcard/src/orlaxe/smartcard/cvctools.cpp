#include "cvctools.h"

namespace orlaxe {
namespace smartcard {
namespace {

// A bounded reader over the certificate bytes.
class Cursor
{
public:
    Cursor(const unsigned char *data, size_t size)
        : m_data(data)
        , m_size(data ? size : 0)
    {
    }

    bool expect(unsigned char a)
    {
        if (m_pos >= m_size || m_data[m_pos] != a)
            return false;
        ++m_pos;
        return true;
    }
    bool expect(unsigned char a, unsigned char b) { return expect(a) && expect(b); }

    // Skips a BER length field (its value is not needed).
    bool skipLength()
    {
        if (m_pos >= m_size)
            return false;
        const unsigned char first = m_data[m_pos++];
        if (first & 0x80) {
            const size_t extra = first & 0x7F;
            if (extra > m_size - m_pos)
                return false;
            m_pos += extra;
        }
        return true;
    }
    bool skip(size_t count)
    {
        if (count > m_size - m_pos)
            return false;
        m_pos += count;
        return true;
    }
    bool readByte(unsigned char &byte)
    {
        if (m_pos >= m_size)
            return false;
        byte = m_data[m_pos++];
        return true;
    }
    size_t pos() const { return m_pos; }
    size_t remaining() const { return m_size - m_pos; }

private:
    const unsigned char *m_data;
    size_t m_size;
    size_t m_pos = 0;
};

// Walks up to the authority reference; leaves the cursor on its length byte.
bool walkToCar(Cursor &cursor)
{
    unsigned char ignored = 0;
    return cursor.expect(0x7F, 0x21) && cursor.skipLength() && cursor.expect(0x7F, 0x4E) && cursor.skipLength()
        && cursor.expect(0x5F, 0x29) && cursor.expect(0x01) && cursor.readByte(ignored) && cursor.expect(0x42)
        && cursor.remaining() >= 1 + 16 && cursor.expect(0x10);
}

} // namespace

const unsigned char *CVCtools::findCAR(const unsigned char *certificate, size_t size)
{
    Cursor cursor(certificate, size);
    if (!walkToCar(cursor))
        return certificate;
    return certificate + cursor.pos() - 1;
}

const unsigned char *CVCtools::findCHR(const unsigned char *certificate, size_t size)
{
    Cursor cursor(certificate, size);
    if (!walkToCar(cursor) || !cursor.skip(16))
        return certificate;
    unsigned char high = 0;
    unsigned char low = 0;
    if (!cursor.expect(0x7F, 0x49) || !cursor.expect(0x82) || !cursor.readByte(high) || !cursor.readByte(low))
        return certificate;
    if (!cursor.skip(size_t(high) << 8 | low) || !cursor.expect(0x5F, 0x20))
        return certificate;
    const size_t lengthPos = cursor.pos();
    unsigned char length = 0;
    if (!cursor.readByte(length) || cursor.remaining() < length)
        return certificate;
    return certificate + lengthPos;
}

} // namespace smartcard
} // namespace orlaxe
