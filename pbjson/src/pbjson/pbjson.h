#pragma once

#include <memory>
#include <string>

#include <rapidjson/document.h>

namespace google::protobuf {
class Message;
}

// Converts any protocol-buffer message to JSON and back through its
// descriptor and reflection. Field names are the declared names, enums
// travel as numbers (names are accepted when reading), bytes as Base64.
namespace pbjson {

using JsonAllocator = rapidjson::MemoryPoolAllocator<>;

// Result codes of the readers.
enum : int {
    Ok = 0,
    NotJson = -1,         // not JSON, or a message's value is no object
    InvalidMessage = -2,  // "invalid pb object"
    WrongValue = -4,      // wrong JSON type or unknown enum value
};

// Appends the message as compact JSON to str.
void pb2json(const google::protobuf::Message *msg, std::string &str);

// Merges the JSON text into msg. On failure the members before the
// failing one stay applied. Bytes fields with invalid Base64 throw
// std::runtime_error.
int json2pb(const std::string &json, google::protobuf::Message *msg, std::string &err);

// As json2pb, on an already parsed value; a null value gives NotJson.
int jsonobject2pb(const rapidjson::Value *json, google::protobuf::Message *msg, std::string &err);

// The message as a JSON object whose storage lives in allocator, which
// must outlive the value. Null when the message has no reflection.
std::unique_ptr<rapidjson::Value> pb2jsonobject(const google::protobuf::Message *msg,
                                                JsonAllocator &allocator);

// The message as a JSON document that owns its storage.
std::unique_ptr<rapidjson::Document> pb2jsonobject(const google::protobuf::Message *msg);

// Appends the value as compact JSON to str; allocator serves the writer's stack.
void json2string(const rapidjson::Value *json, std::string &str, JsonAllocator &allocator);

} // namespace pbjson
