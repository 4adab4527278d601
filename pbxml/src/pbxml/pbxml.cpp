#include "pbxml.h"

#include "pbxmlhandler.h"

#include <QIODevice>
#include <QTextStream>
#include <QXmlInputSource>
#include <QXmlSimpleReader>

#include <google/protobuf/descriptor.h>
#include <google/protobuf/message.h>

#include <vector>

using google::protobuf::FieldDescriptor;
using google::protobuf::Message;
using google::protobuf::Reflection;

namespace pbxml {
namespace {

bool isXmlChar(uint code)
{
    return code == 0x9 || code == 0xA || code == 0xD || (code >= 0x20 && code <= 0xD7FF)
           || (code >= 0xE000 && code <= 0xFFFD) || (code >= 0x10000 && code <= 0x10FFFF);
}

// Element text for any value: the markup characters as entity references,
// a carriage return as a character reference (parsers would turn a bare one
// into a line feed), and characters that XML cannot carry at all as U+FFFD,
// so that the document stays well-formed whatever the message holds.
QString escaped(const QString &text)
{
    QString out;
    out.reserve(text.size());
    const QVector<uint> codes = text.toUcs4();
    for (const uint code : codes) {
        switch (code) {
        case '&':
            out += QLatin1String("&amp;");
            break;
        case '<':
            out += QLatin1String("&lt;");
            break;
        case '>':
            out += QLatin1String("&gt;");
            break;
        case '\r':
            out += QLatin1String("&#13;");
            break;
        default:
            if (isXmlChar(code))
                out += QString::fromUcs4(&code, 1);
            else
                out += QChar(QChar::ReplacementCharacter);
        }
    }
    return out;
}

QString name(const std::string &s)
{
    return QString::fromStdString(s);
}

QString protobuf_msg_field_get_value(const Message &msg, const FieldDescriptor *field, const Reflection *ref,
                                     int index)
{
    const bool repeated = index >= 0;
    switch (field->cpp_type()) {
    case FieldDescriptor::CPPTYPE_INT32:
        return QString::number(repeated ? ref->GetRepeatedInt32(msg, field, index) : ref->GetInt32(msg, field));
    case FieldDescriptor::CPPTYPE_INT64:
        return QString::number(static_cast<qlonglong>(repeated ? ref->GetRepeatedInt64(msg, field, index)
                                                               : ref->GetInt64(msg, field)));
    case FieldDescriptor::CPPTYPE_UINT32:
        return QString::number(repeated ? ref->GetRepeatedUInt32(msg, field, index) : ref->GetUInt32(msg, field));
    case FieldDescriptor::CPPTYPE_UINT64:
        return QString::number(static_cast<qulonglong>(repeated ? ref->GetRepeatedUInt64(msg, field, index)
                                                                : ref->GetUInt64(msg, field)));
    case FieldDescriptor::CPPTYPE_DOUBLE:
        return QString::number(repeated ? ref->GetRepeatedDouble(msg, field, index) : ref->GetDouble(msg, field),
                               'f', 6);
    case FieldDescriptor::CPPTYPE_FLOAT:
        return QString::number(static_cast<double>(repeated ? ref->GetRepeatedFloat(msg, field, index)
                                                            : ref->GetFloat(msg, field)),
                               'f', 6);
    case FieldDescriptor::CPPTYPE_BOOL:
        return (repeated ? ref->GetRepeatedBool(msg, field, index) : ref->GetBool(msg, field))
                   ? QStringLiteral("true")
                   : QStringLiteral("false");
    case FieldDescriptor::CPPTYPE_ENUM:
        return name((repeated ? ref->GetRepeatedEnum(msg, field, index) : ref->GetEnum(msg, field))->name());
    case FieldDescriptor::CPPTYPE_STRING:
        return QString::fromStdString(repeated ? ref->GetRepeatedString(msg, field, index)
                                               : ref->GetString(msg, field));
    case FieldDescriptor::CPPTYPE_MESSAGE:
        break;
    }
    return QString();
}

void pb2xml(const Message &msg, const FieldDescriptor *field, QTextStream &out)
{
    const QString element = name(field ? field->name() : msg.GetDescriptor()->name());
    out << '<' << element << ">\n";

    const Reflection *ref = msg.GetReflection();
    std::vector<const FieldDescriptor *> fields;
    ref->ListFields(msg, &fields);
    for (const FieldDescriptor *f : fields) {
        const QString fieldName = name(f->name());
        if (f->cpp_type() == FieldDescriptor::CPPTYPE_MESSAGE) {
            if (f->is_repeated()) {
                for (int i = 0; i < ref->FieldSize(msg, f); ++i)
                    pb2xml(ref->GetRepeatedMessage(msg, f, i), f, out);
            } else {
                pb2xml(ref->GetMessage(msg, f), f, out);
            }
        } else if (f->is_repeated()) {
            for (int i = 0; i < ref->FieldSize(msg, f); ++i)
                out << '<' << fieldName << '>' << escaped(protobuf_msg_field_get_value(msg, f, ref, i)) << "</"
                    << fieldName << '>';
        } else {
            out << '<' << fieldName << '>' << escaped(protobuf_msg_field_get_value(msg, f, ref, -1)) << "</"
                << fieldName << ">\n";
        }
    }

    out << "</" << element << ">\n";
}

} // namespace

int pb2xml(const Message &message, QIODevice &device)
{
    QTextStream out(&device);
    out.setCodec("UTF-8");
    out << "<?xml version=\"1.0\" encoding=\"utf-8\" ?>\n";
    pb2xml(message, nullptr, out);
    out.flush();
    return 0;
}

QT_WARNING_PUSH
QT_WARNING_DISABLE_DEPRECATED

int xml2pb(Message &message, QIODevice &device)
{
    PbxmlHandler handler(message);
    QXmlSimpleReader reader;
    reader.setContentHandler(&handler);
    reader.setErrorHandler(&handler);
    QXmlInputSource source(&device);
    reader.parse(&source);
    return 0;
}

QT_WARNING_POP

} // namespace pbxml
