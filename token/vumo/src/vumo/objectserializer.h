#pragma once

#include "device.h"

namespace vumo {

// Turns the bytes stored on the token for an object into an Object and back.
// Owned through shared pointers made from the concrete class.
class ObjectSerializer
{
public:
    virtual ObjectPtr parseObject(const QByteArray &bytes) = 0;
    virtual QByteArray serializeObject(ObjectPtr object) = 0;

protected:
    ~ObjectSerializer() = default;
};

// The stored form is the message's protocol-buffer encoding.
class PbObjectSerializer : public ObjectSerializer
{
public:
    virtual ~PbObjectSerializer() = default;
    // A defective encoding keeps the fields decoded before the defect.
    ObjectPtr parseObject(const QByteArray &bytes) override;
    QByteArray serializeObject(ObjectPtr object) override;
};

} // namespace vumo
