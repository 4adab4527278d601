#pragma once

#include "structure/jsonobject/j4pluginmyvstatus.h"

#include <QJsonDocument>

#include <optional>

namespace structure {
namespace jsondocument {

// The status document with an object at its top level.
class J4PluginMyvStatus
{
public:
    static std::optional<QJsonDocument> create(const j4::plugin::myv::Status &status);
    // Empty, without a log, when the top level is not an object.
    static std::optional<j4::plugin::myv::Status> parse(const QJsonDocument &document);
};

} // namespace jsondocument
} // namespace structure
