#include "pbxmlhandler.h"

#include <google/protobuf/descriptor.h>
#include <google/protobuf/message.h>

Q_LOGGING_CATEGORY(qtpbxmlHandler, "ch.orlaxe.qt-pbxml.handler")

using google::protobuf::EnumValueDescriptor;
using google::protobuf::FieldDescriptor;
using google::protobuf::Message;
using google::protobuf::Reflection;

QT_WARNING_PUSH
QT_WARNING_DISABLE_DEPRECATED

namespace pbxml {
namespace {

// Stores one piece of character data in field: set for a singular field,
// one more entry for a repeated one. Text that does not convert stores the
// type's zero; an unknown enum name stores nothing.
void storeText(Message &msg, const FieldDescriptor *field, const QString &text)
{
    const Reflection *ref = msg.GetReflection();
    const bool repeated = field->is_repeated();
    const QString trimmed = text.trimmed();
    bool ok = false;

    switch (field->cpp_type()) {
    case FieldDescriptor::CPPTYPE_INT32: {
        const int32_t v = trimmed.toInt(&ok, 10);
        repeated ? ref->AddInt32(&msg, field, v) : ref->SetInt32(&msg, field, v);
        break;
    }
    case FieldDescriptor::CPPTYPE_INT64: {
        const int64_t v = trimmed.toLongLong(&ok, 10);
        repeated ? ref->AddInt64(&msg, field, v) : ref->SetInt64(&msg, field, v);
        break;
    }
    case FieldDescriptor::CPPTYPE_UINT32: {
        const uint32_t v = trimmed.toUInt(&ok, 10);
        repeated ? ref->AddUInt32(&msg, field, v) : ref->SetUInt32(&msg, field, v);
        break;
    }
    case FieldDescriptor::CPPTYPE_UINT64: {
        const uint64_t v = trimmed.toULongLong(&ok, 10);
        repeated ? ref->AddUInt64(&msg, field, v) : ref->SetUInt64(&msg, field, v);
        break;
    }
    case FieldDescriptor::CPPTYPE_DOUBLE: {
        double v = trimmed.toDouble(&ok);
        if (!ok)
            v = 0;
        repeated ? ref->AddDouble(&msg, field, v) : ref->SetDouble(&msg, field, v);
        break;
    }
    case FieldDescriptor::CPPTYPE_FLOAT: {
        float v = trimmed.toFloat(&ok);
        if (!ok)
            v = 0;
        repeated ? ref->AddFloat(&msg, field, v) : ref->SetFloat(&msg, field, v);
        break;
    }
    case FieldDescriptor::CPPTYPE_BOOL: {
        const bool v = text == QLatin1String("true");
        repeated ? ref->AddBool(&msg, field, v) : ref->SetBool(&msg, field, v);
        break;
    }
    case FieldDescriptor::CPPTYPE_ENUM: {
        const EnumValueDescriptor *ev = field->enum_type()->FindValueByName(text.toStdString());
        if (ev)
            repeated ? ref->AddEnum(&msg, field, ev) : ref->SetEnum(&msg, field, ev);
        break;
    }
    case FieldDescriptor::CPPTYPE_STRING:
        repeated ? ref->AddString(&msg, field, text.toStdString()) : ref->SetString(&msg, field, text.toStdString());
        break;
    case FieldDescriptor::CPPTYPE_MESSAGE:
        break;
    }
}

} // namespace

PbxmlHandler::PbxmlHandler(Message &root)
    : rootMessage(root)
{
}

PbxmlHandler::~PbxmlHandler() = default;

bool PbxmlHandler::startElement(const QString &, const QString &localName, const QString &, const QXmlAttributes &)
{
    if (++elementDepth > maxElementDepth) {
        qCWarning(qtpbxmlHandler) << "Nesting too deep" << localName;
        currentField = nullptr;
        return false;
    }
    if (messageStack.empty()) {
        if (localName == QString::fromStdString(rootMessage.GetDescriptor()->name())) {
            qCDebug(qtpbxmlHandler) << "Encountered expected root message" << localName;
            messageStack.push_back({&rootMessage, localName});
        } else {
            qCWarning(qtpbxmlHandler) << "Encountered unexpected root message" << localName;
        }
        return true;
    }

    Message *current = messageStack.back().message;
    currentField = current->GetDescriptor()->FindFieldByName(localName.toStdString());
    if (!currentField) {
        qCWarning(qtpbxmlHandler) << "Encountered unexpected field" << localName;
        return true;
    }
    if (currentField->cpp_type() != FieldDescriptor::CPPTYPE_MESSAGE) {
        qCDebug(qtpbxmlHandler) << "Encountered expected field" << localName;
        return true;
    }

    if (messageStack.size() >= static_cast<size_t>(maxMessageDepth)) {
        qCWarning(qtpbxmlHandler) << "Nesting too deep" << localName;
        currentField = nullptr;
        return false;
    }
    qCDebug(qtpbxmlHandler) << "Encountered expected message" << localName;
    const Reflection *ref = current->GetReflection();
    Message *sub = currentField->is_repeated() ? ref->AddMessage(current, currentField)
                                               : ref->MutableMessage(current, currentField);
    messageStack.push_back({sub, localName});
    currentField = nullptr;
    return true;
}

bool PbxmlHandler::endElement(const QString &, const QString &localName, const QString &)
{
    --elementDepth;
    if (currentField) {
        currentField = nullptr;
        return true;
    }
    if (!messageStack.empty() && messageStack.back().name == localName) {
        qCDebug(qtpbxmlHandler) << "Leaving expected message" << localName;
        messageStack.pop_back();
    }
    return true;
}

bool PbxmlHandler::characters(const QString &ch)
{
    if (messageStack.empty() || !currentField)
        return true;
    storeText(*messageStack.back().message, currentField, ch);
    return true;
}

QString PbxmlHandler::errorString() const
{
    return QString();
}

bool PbxmlHandler::fatalError(const QXmlParseException &)
{
    return false;
}

} // namespace pbxml

QT_WARNING_POP
