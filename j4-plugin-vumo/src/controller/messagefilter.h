#pragma once

namespace google {
namespace protobuf {
class Message;
}
} // namespace google

// Whether a message may be passed on to clients.
class MessageFilter
{
public:
    virtual ~MessageFilter() = default;
    virtual bool isValid(google::protobuf::Message *message) const = 0;
};
