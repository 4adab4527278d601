// Any bytes into the smart-card byte helpers: simple-TLV elements read one
// after another, SELECT file information, certificate references, card
// text conversions, the hex dump and the PC/SC reader list. Never a crash,
// never a read past the bytes, and what can be checked holds: an element
// rebuilt from what was read reads back the same, ISO 8859-1 text survives
// the trip through UTF-8, a certificate reference lies inside the
// certificate with its whole name.
#include "fuzzreach.h"

#include <orlaxe/smartcard/cvctools.h>
#include <orlaxe/smartcard/efinfo.h>
#include <orlaxe/smartcard/pcscmanager.h>
#include <orlaxe/smartcard/simpletlv.h>
#include <orlaxe/smartcard/strdump.h>
#include <orlaxe/smartcard/utf8string.h>

#include <cstdint>
#include <cstdlib>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

using namespace orlaxe::smartcard;

namespace {

void check(bool condition)
{
    if (!condition)
        std::abort();
}

void readElements(const std::string &bytes)
{
    std::stringstream in(bytes);
    size_t consumed = 0;
    for (;;) {
        const simpleTLV element(in);
        if (element.isEmpty())
            break;
        consumed += element.encoding.size();
        check(consumed <= bytes.size());
        check(element.length == element.value.size());
        if (!element.isComplete())
            break;
        // The length field is one byte, or FF and two.
        const size_t header = element.encoding.size() - element.value.size();
        check(header == 2 || header == 4);

        const simpleTLV rebuilt(element.tag, element.value);
        std::stringstream again(rebuilt.encoding);
        const simpleTLV reread(again);
        check(reread.isComplete() && reread.tag == element.tag && reread.value == element.value);
        check(reread.encoding == rebuilt.encoding);

        simpleTLV padded = rebuilt;
        padded.fillUp(263);
        check(padded.encoding.size() == std::max<size_t>(263, rebuilt.encoding.size()));
    }
}

// A copy in a buffer of its own, so that AddressSanitizer sees every read
// past its end.
std::unique_ptr<unsigned char[]> exactCopy(const uint8_t *data, size_t size)
{
    std::unique_ptr<unsigned char[]> copy(new unsigned char[size ? size : 1]);
    std::copy(data, data + size, copy.get());
    return copy;
}

void checkReference(const unsigned char *certificate, size_t size, const unsigned char *reference)
{
    if (reference == certificate)
        return; // no match
    check(reference > certificate && reference < certificate + size);
    const size_t left = size_t(certificate + size - reference);
    check(size_t(*reference) + 1 <= left);
}

void convertText(const std::string &bytes)
{
    const utf8String latin(bytes, utf8String::iso8859_1);
    check(latin.ISO() == bytes);
    check(latin.ISOsize() == bytes.size());

    const utf8String asUtf8(bytes, utf8String::utf8);
    check(asUtf8.str() == bytes.substr(0, bytes.find('\0')));
    const utf8String detected(bytes.data(), bytes.size());
    detected.ISO();
    detected.ISOsize();
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    const std::string bytes(reinterpret_cast<const char *>(data), size);
    fuzzreach::reached();
    readElements(bytes);

    const auto copy = exactCopy(data, size);
    EFInfo info;
    info.Parse(copy.get(), size);
    check(info.proprietary.size() <= size);

    checkReference(copy.get(), size, CVCtools::findCAR(copy.get(), size));
    checkReference(copy.get(), size, CVCtools::findCHR(copy.get(), size));

    convertText(bytes);

    std::ostringstream dump;
    strDump(bytes, dump);

    const std::vector<char> raw(bytes.begin(), bytes.end());
    for (const QString &name : PcscManager::extractReadersFromRaw(raw))
        check(!name.isEmpty());
    return 0;
}
