// Any bytes into the ASN.1 element reader: elements read one after another
// from a stream, the children of every SEQUENCE down to a few levels, object
// identifiers and strings. Never a crash, never memory for octets that are
// not there, and what can be checked holds: an element never holds more
// octets than were given, children never more than their parent, an object
// identifier is digits and points.
#include "fuzzreach.h"

#include "../src/VumoUILib/vumowebservice/asn1element.h"

#include <QDataStream>

#include <cstdint>
#include <cstdlib>

namespace {

void check(bool condition)
{
    if (!condition)
        std::abort();
}

void inspect(const Asn1Element &element, int depth)
{
    const QByteArray objectId = element.toObjectId();
    for (const char c : objectId)
        check((c >= '0' && c <= '9') || c == '.');
    check(objectId.isEmpty() || element.type() == 0x06);
    const QString text = element.toString();
    check(text.isNull() || text.size() <= element.value().size());

    const QVector<Asn1Element> children = element.toVector();
    check(children.isEmpty() || element.type() == 0x30);
    int total = 0;
    for (const Asn1Element &child : children) {
        check(child.type() != 0);
        total += child.value().size() + 1; // at least the identifier octet
        if (depth < 8)
            inspect(child, depth + 1);
    }
    check(total <= element.value().size());
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    const QByteArray bytes = QByteArray::fromRawData(reinterpret_cast<const char *>(data), int(size));
    fuzzreach::reached();

    Asn1Element first(0x55, "before");
    if (first.read(bytes)) {
        check(first.type() != 0 && first.value().size() + 1 <= int(size));
        inspect(first, 0);
    } else {
        check(first.type() == 0x55 && first.value() == "before");
    }

    QDataStream stream(bytes);
    Asn1Element element;
    int consumed = 0;
    while (element.read(stream)) {
        consumed += element.value().size() + 1;
        check(consumed <= int(size));
        inspect(element, 0);
    }
    return 0;
}
