#include "j4pluginmyvstatus.h"

namespace structure {
namespace jsondocument {

std::optional<QJsonDocument> J4PluginMyvStatus::create(const j4::plugin::myv::Status &status)
{
    const std::optional<QJsonObject> object = jsonobject::J4PluginMyvStatus::create(status);
    if (!object)
        return std::nullopt;
    return QJsonDocument(*object);
}

std::optional<j4::plugin::myv::Status> J4PluginMyvStatus::parse(const QJsonDocument &document)
{
    if (!document.isObject())
        return std::nullopt;
    return jsonobject::J4PluginMyvStatus::parse(document.object());
}

} // namespace jsondocument
} // namespace structure
