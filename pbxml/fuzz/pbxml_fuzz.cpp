// Any bytes into the XML reader: never a crash, and whatever message it
// fills writes back as a well-formed document of the same root.
#include "fuzzreach.h"

#include <pbxml/pbxml.h>

#include "crm.pb.h"
#include "xmlrpc.pb.h"

#include <QBuffer>
#include <QByteArray>
#include <QLoggingCategory>
#include <QXmlStreamReader>

#include <cstdint>
#include <cstdlib>
#include <memory>

namespace {

void check(const google::protobuf::Message &prototype, const QByteArray &input)
{
    std::unique_ptr<google::protobuf::Message> msg(prototype.New());
    QByteArray in = input;
    QBuffer source(&in);
    source.open(QIODevice::ReadOnly);
    pbxml::xml2pb(*msg, source);

    QByteArray out;
    QBuffer sink(&out);
    sink.open(QIODevice::WriteOnly);
    pbxml::pb2xml(*msg, sink);

    QXmlStreamReader xml(out);
    while (!xml.atEnd())
        xml.readNext();
    if (xml.hasError())
        std::abort();
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int *, char ***)
{
    // Every element logs; keep the fuzzer fast and quiet.
    QLoggingCategory::setFilterRules(QStringLiteral("ch.orlaxe.qt-pbxml.handler=false"));
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    const QByteArray input(reinterpret_cast<const char *>(data), static_cast<int>(size));
    fuzzreach::reached();
    check(xmlrpc::methodCall::default_instance(), input);
    check(xmlrpc::methodResponse::default_instance(), input);
    check(CrmEvent::default_instance(), input);
    return 0;
}
