#include "j4pluginmyvstatus.h"

namespace structure {
namespace jsonobject {

using StatusCodec = serializer::json::Value<j4::plugin::myv::Status>;

std::optional<QJsonObject> J4PluginMyvStatus::create(const j4::plugin::myv::Status &status)
{
    return StatusCodec::createObject(status);
}

std::optional<j4::plugin::myv::Status> J4PluginMyvStatus::parse(const QJsonObject &object)
{
    return StatusCodec::parseObject(object);
}

} // namespace jsonobject
} // namespace structure
