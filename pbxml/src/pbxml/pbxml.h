#pragma once

class QIODevice;

namespace google::protobuf {
class Message;
}

// Writes any protocol-buffer message as an XML document whose elements are
// named after the fields (the root after the message type) and reads such a
// document back. Used for the XML-RPC bodies.
namespace pbxml {

// Writes the whole document to device; always 0.
int pb2xml(const google::protobuf::Message &message, QIODevice &device);

// Reads one document from device into message, merging into what it holds.
// Always 0: unexpected or malformed input only logs and leaves the message
// untouched or partly filled.
int xml2pb(google::protobuf::Message &message, QIODevice &device);

} // namespace pbxml
