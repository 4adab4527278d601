#include "objectserializer.h"

namespace vumo {

ObjectPtr PbObjectSerializer::parseObject(const QByteArray &bytes)
{
    ObjectPtr object(new Object);
    object->ParseFromArray(bytes.constData(), bytes.size());
    return object;
}

QByteArray PbObjectSerializer::serializeObject(ObjectPtr object)
{
    const std::string bytes = object->SerializeAsString();
    return QByteArray(bytes.data(), int(bytes.size()));
}

} // namespace vumo
