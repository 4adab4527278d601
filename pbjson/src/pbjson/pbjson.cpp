#include "pbjson.h"

#include <charconv>
#include <cmath>
#include <cstdint>
#include <stdexcept>

#include <google/protobuf/descriptor.h>
#include <google/protobuf/message.h>
#include <rapidjson/error/en.h>
#include <rapidjson/stringbuffer.h>
#include <rapidjson/writer.h>

using google::protobuf::Descriptor;
using google::protobuf::EnumValueDescriptor;
using google::protobuf::FieldDescriptor;
using google::protobuf::Message;
using google::protobuf::Reflection;

namespace {

constexpr char kB64Alphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";

// 0-63 for the alphabet, 0 for '=', 0xff for everything else.
struct B64DecodeTable
{
    unsigned char value[256];
    constexpr B64DecodeTable() : value()
    {
        for (int i = 0; i < 256; ++i)
            value[i] = 0xff;
        for (int i = 0; i < 64; ++i)
            value[static_cast<unsigned char>(kB64Alphabet[i])] = static_cast<unsigned char>(i);
        value[static_cast<unsigned char>('=')] = 0;
    }
};
constexpr B64DecodeTable kB64Decode;

} // namespace

static std::string b64_encode(const std::string &in)
{
    std::string out;
    out.reserve((in.size() + 2) / 3 * 4);
    size_t i = 0;
    for (; i + 2 < in.size(); i += 3) {
        const unsigned b0 = static_cast<unsigned char>(in[i]);
        const unsigned b1 = static_cast<unsigned char>(in[i + 1]);
        const unsigned b2 = static_cast<unsigned char>(in[i + 2]);
        out += kB64Alphabet[b0 >> 2];
        out += kB64Alphabet[((b0 & 0x03) << 4) | (b1 >> 4)];
        out += kB64Alphabet[((b1 & 0x0f) << 2) | (b2 >> 6)];
        out += kB64Alphabet[b2 & 0x3f];
    }
    const size_t rest = in.size() - i;
    if (rest == 1) {
        const unsigned b0 = static_cast<unsigned char>(in[i]);
        out += kB64Alphabet[b0 >> 2];
        out += kB64Alphabet[(b0 & 0x03) << 4];
        out += "==";
    } else if (rest == 2) {
        const unsigned b0 = static_cast<unsigned char>(in[i]);
        const unsigned b1 = static_cast<unsigned char>(in[i + 1]);
        out += kB64Alphabet[b0 >> 2];
        out += kB64Alphabet[((b0 & 0x03) << 4) | (b1 >> 4)];
        out += kB64Alphabet[(b1 & 0x0f) << 2];
        out += '=';
    }
    return out;
}

static std::string b64_decode(const std::string &in)
{
    if (in.empty())
        return std::string();
    if (in.size() % 4 != 0)
        throw std::runtime_error("Invalid base64 data size");

    std::string out;
    out.reserve(in.size() / 4 * 3);
    for (size_t i = 0; i < in.size(); i += 4) {
        unsigned v[4];
        for (int k = 0; k < 4; ++k) {
            v[k] = kB64Decode.value[static_cast<unsigned char>(in[i + k])];
            if (v[k] == 0xff)
                throw std::runtime_error("Invalid hex data: " + in.substr(i, 4));
        }
        out += static_cast<char>(((v[0] << 2) | (v[1] >> 4)) & 0xff);
        if (in[i + 2] != '=')
            out += static_cast<char>(((v[1] << 4) | (v[2] >> 2)) & 0xff);
        if (in[i + 3] != '=')
            out += static_cast<char>(((v[2] << 6) | v[3]) & 0xff);
    }
    return out;
}

namespace pbjson {
namespace {

using Value = rapidjson::Value;

// Deeper message nesting is refused: recursive schemas (XML-RPC values)
// would otherwise let a hostile text exhaust the stack.
constexpr int kMaxDepth = 100;

// Compact writer whose numbers with a fraction read like C's "%g".
// Non-finite numbers have no JSON form and are written as null.
template<typename OutputStream, typename StackAllocator>
class CompactWriter
    : public rapidjson::Writer<OutputStream, rapidjson::UTF8<>, rapidjson::UTF8<>, StackAllocator>
{
    using Base = rapidjson::Writer<OutputStream, rapidjson::UTF8<>, rapidjson::UTF8<>, StackAllocator>;

public:
    using Base::Base;

    bool Double(double d)
    {
        if (!std::isfinite(d))
            return Base::Null();
        char buf[32];
        const auto res = std::to_chars(buf, buf + sizeof buf, d, std::chars_format::general, 6);
        return Base::RawValue(buf, static_cast<size_t>(res.ptr - buf), rapidjson::kNumberType);
    }
};

Value *parse_msg(const Message *msg, JsonAllocator &allocator);

Value filed2json(const Message *msg, const FieldDescriptor *field, JsonAllocator &allocator)
{
    const Reflection *ref = msg->GetReflection();
    const bool repeated = field->is_repeated();
    const int count = repeated ? ref->FieldSize(*msg, field) : 1;

    auto one = [&](int index) -> Value {
        switch (field->cpp_type()) {
        case FieldDescriptor::CPPTYPE_INT32:
            return Value(repeated ? ref->GetRepeatedInt32(*msg, field, index) : ref->GetInt32(*msg, field));
        case FieldDescriptor::CPPTYPE_INT64:
            return Value(static_cast<int64_t>(repeated ? ref->GetRepeatedInt64(*msg, field, index)
                                                       : ref->GetInt64(*msg, field)));
        case FieldDescriptor::CPPTYPE_UINT32:
            return Value(repeated ? ref->GetRepeatedUInt32(*msg, field, index) : ref->GetUInt32(*msg, field));
        case FieldDescriptor::CPPTYPE_UINT64:
            return Value(static_cast<uint64_t>(repeated ? ref->GetRepeatedUInt64(*msg, field, index)
                                                        : ref->GetUInt64(*msg, field)));
        case FieldDescriptor::CPPTYPE_DOUBLE:
            return Value(repeated ? ref->GetRepeatedDouble(*msg, field, index) : ref->GetDouble(*msg, field));
        case FieldDescriptor::CPPTYPE_FLOAT:
            return Value(static_cast<double>(repeated ? ref->GetRepeatedFloat(*msg, field, index)
                                                      : ref->GetFloat(*msg, field)));
        case FieldDescriptor::CPPTYPE_BOOL:
            return Value(repeated ? ref->GetRepeatedBool(*msg, field, index) : ref->GetBool(*msg, field));
        case FieldDescriptor::CPPTYPE_ENUM: {
            const EnumValueDescriptor *ev =
                repeated ? ref->GetRepeatedEnum(*msg, field, index) : ref->GetEnum(*msg, field);
            return Value(ev->number());
        }
        case FieldDescriptor::CPPTYPE_STRING: {
            std::string text =
                repeated ? ref->GetRepeatedString(*msg, field, index) : ref->GetString(*msg, field);
            if (field->type() == FieldDescriptor::TYPE_BYTES)
                text = b64_encode(text);
            return Value(text.data(), static_cast<rapidjson::SizeType>(text.size()), allocator);
        }
        case FieldDescriptor::CPPTYPE_MESSAGE: {
            const Message &sub =
                repeated ? ref->GetRepeatedMessage(*msg, field, index) : ref->GetMessage(*msg, field);
            std::unique_ptr<Value> object(parse_msg(&sub, allocator));
            return object ? std::move(*object) : Value(rapidjson::kObjectType);
        }
        }
        return Value();
    };

    if (!repeated)
        return one(-1);
    Value array(rapidjson::kArrayType);
    array.Reserve(static_cast<rapidjson::SizeType>(count), allocator);
    for (int i = 0; i < count; ++i)
        array.PushBack(one(i), allocator);
    return array;
}

Value *parse_msg(const Message *msg, JsonAllocator &allocator)
{
    const Descriptor *d = msg->GetDescriptor();
    if (!d)
        return nullptr;
    std::unique_ptr<Value> root(new Value(rapidjson::kObjectType));
    for (int i = 0; i < d->field_count(); ++i) {
        const FieldDescriptor *field = d->field(i);
        const Reflection *ref = msg->GetReflection();
        if (!ref)
            return nullptr;
        if (field->is_optional() && !ref->HasField(*msg, field))
            continue;
        Value name(rapidjson::StringRef(field->name().data(),
                                        static_cast<rapidjson::SizeType>(field->name().size())));
        root->AddMember(name, filed2json(msg, field, allocator), allocator);
    }
    return root.release();
}

int parse_json(const Value *json, Message *msg, std::string &err, int depth);

// Low 64 bits of a JSON integer; false for fractions and numbers beyond 64 bits.
bool integerBits(const Value &json, uint64_t &bits)
{
    if (json.IsUint64()) {
        bits = json.GetUint64();
        return true;
    }
    if (json.IsInt64()) {
        bits = static_cast<uint64_t>(json.GetInt64());
        return true;
    }
    return false;
}

int fail(std::string &err, const char *text)
{
    err = text;
    return WrongValue;
}

int json2field(const Value &json, Message *msg, const FieldDescriptor *field, std::string &err, int depth)
{
    const Reflection *ref = msg->GetReflection();
    const bool repeated = field->is_repeated();

    switch (field->cpp_type()) {
    case FieldDescriptor::CPPTYPE_INT32:
    case FieldDescriptor::CPPTYPE_UINT32:
    case FieldDescriptor::CPPTYPE_INT64:
    case FieldDescriptor::CPPTYPE_UINT64: {
        uint64_t bits = 0;
        if (!json.IsNumber() || !integerBits(json, bits))
            return fail(err, "Not a number");
        switch (field->cpp_type()) {
        case FieldDescriptor::CPPTYPE_INT32: {
            const auto v = static_cast<int32_t>(static_cast<uint32_t>(bits));
            repeated ? ref->AddInt32(msg, field, v) : ref->SetInt32(msg, field, v);
            break;
        }
        case FieldDescriptor::CPPTYPE_UINT32: {
            const auto v = static_cast<uint32_t>(bits);
            repeated ? ref->AddUInt32(msg, field, v) : ref->SetUInt32(msg, field, v);
            break;
        }
        case FieldDescriptor::CPPTYPE_INT64: {
            const auto v = static_cast<int64_t>(bits);
            repeated ? ref->AddInt64(msg, field, v) : ref->SetInt64(msg, field, v);
            break;
        }
        default:
            repeated ? ref->AddUInt64(msg, field, bits) : ref->SetUInt64(msg, field, bits);
            break;
        }
        return Ok;
    }
    case FieldDescriptor::CPPTYPE_DOUBLE:
    case FieldDescriptor::CPPTYPE_FLOAT: {
        if (!json.IsNumber())
            return fail(err, "Not a number");
        const double d = json.GetDouble();
        if (field->cpp_type() == FieldDescriptor::CPPTYPE_DOUBLE) {
            repeated ? ref->AddDouble(msg, field, d) : ref->SetDouble(msg, field, d);
        } else {
            // Out of float range becomes infinity rather than an undefined cast.
            const float f = std::fabs(d) > 3.4028234663852886e38 ? static_cast<float>(std::copysign(INFINITY, d))
                                                                 : static_cast<float>(d);
            repeated ? ref->AddFloat(msg, field, f) : ref->SetFloat(msg, field, f);
        }
        return Ok;
    }
    case FieldDescriptor::CPPTYPE_BOOL: {
        if (!json.IsBool())
            return fail(err, "Not a bool");
        const bool b = json.GetBool();
        repeated ? ref->AddBool(msg, field, b) : ref->SetBool(msg, field, b);
        return Ok;
    }
    case FieldDescriptor::CPPTYPE_ENUM: {
        const EnumValueDescriptor *ev = nullptr;
        if (json.IsString()) {
            ev = field->enum_type()->FindValueByName(std::string(json.GetString()));
        } else if (json.IsNumber()) {
            uint64_t bits = 0;
            if (integerBits(json, bits))
                ev = field->enum_type()->FindValueByNumber(static_cast<int32_t>(static_cast<uint32_t>(bits)));
        } else {
            return fail(err, "Not an integer or string");
        }
        if (!ev)
            return fail(err, "Enum value not found");
        repeated ? ref->AddEnum(msg, field, ev) : ref->SetEnum(msg, field, ev);
        return Ok;
    }
    case FieldDescriptor::CPPTYPE_STRING: {
        if (!json.IsString())
            return fail(err, "Not a string");
        std::string text(json.GetString(), json.GetStringLength());
        if (field->type() == FieldDescriptor::TYPE_BYTES)
            text = b64_decode(text);
        repeated ? ref->AddString(msg, field, std::move(text)) : ref->SetString(msg, field, std::move(text));
        return Ok;
    }
    case FieldDescriptor::CPPTYPE_MESSAGE: {
        Message *sub = repeated ? ref->AddMessage(msg, field) : ref->MutableMessage(msg, field);
        return parse_json(&json, sub, err, depth + 1);
    }
    }
    return Ok;
}

int parse_json(const Value *json, Message *msg, std::string &err, int depth)
{
    if (!json || !json->IsObject())
        return NotJson;
    if (depth > kMaxDepth) {
        err += "Nesting too deep";
        return NotJson;
    }
    const Descriptor *d = msg->GetDescriptor();
    const Reflection *ref = msg->GetReflection();
    if (!d || !ref) {
        err = "invalid pb object";
        return InvalidMessage;
    }
    for (auto it = json->MemberBegin(); it != json->MemberEnd(); ++it) {
        const std::string name(it->name.GetString(), it->name.GetStringLength());
        const FieldDescriptor *field = d->FindFieldByName(name);
        if (!field)
            field = ref->FindKnownExtensionByName(name);
        if (!field)
            continue;

        const Value &value = it->value;
        if (value.IsNull()) {
            ref->ClearField(msg, field);
            continue;
        }
        if (field->is_repeated()) {
            if (!value.IsArray())
                return fail(err, "Not array");
            for (auto el = value.Begin(); el != value.End(); ++el) {
                const int rc = json2field(*el, msg, field, err, depth);
                if (rc != Ok)
                    return rc;
            }
        } else {
            const int rc = json2field(value, msg, field, err, depth);
            if (rc != Ok)
                return rc;
        }
    }
    return Ok;
}

} // namespace

void pb2json(const Message *msg, std::string &str)
{
    JsonAllocator allocator;
    std::unique_ptr<Value> json(parse_msg(msg, allocator));
    if (json)
        json2string(json.get(), str, allocator);
}

int json2pb(const std::string &json, Message *msg, std::string &err)
{
    rapidjson::Document doc;
    // Iterative parsing: deeply nested text must not exhaust the stack.
    doc.Parse<rapidjson::kParseIterativeFlag>(json.data(), json.size());
    if (doc.HasParseError()) {
        err += rapidjson::GetParseError_En(doc.GetParseError());
        return NotJson;
    }
    return parse_json(&doc, msg, err, 0);
}

int jsonobject2pb(const rapidjson::Value *json, Message *msg, std::string &err)
{
    return parse_json(json, msg, err, 0);
}

std::unique_ptr<rapidjson::Value> pb2jsonobject(const Message *msg, JsonAllocator &allocator)
{
    return std::unique_ptr<rapidjson::Value>(parse_msg(msg, allocator));
}

std::unique_ptr<rapidjson::Document> pb2jsonobject(const Message *msg)
{
    auto doc = std::make_unique<rapidjson::Document>();
    std::unique_ptr<Value> json(parse_msg(msg, doc->GetAllocator()));
    if (!json)
        return nullptr;
    static_cast<Value &>(*doc) = *json;
    return doc;
}

void json2string(const rapidjson::Value *json, std::string &str, JsonAllocator &allocator)
{
    rapidjson::StringBuffer buffer;
    CompactWriter<rapidjson::StringBuffer, JsonAllocator> writer(buffer, &allocator);
    json->Accept(writer);
    str.append(buffer.GetString(), buffer.GetSize());
}

} // namespace pbjson
