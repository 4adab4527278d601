#pragma once

#include "serializer/json/value.h"
#include "structure/qstring/statusplugin.h"
#include "structure/qstring/statustask.h"

namespace serializer {
namespace json {

template<>
struct Value<common::status::Plugin>
{
    static std::optional<QJsonValue> createValue(common::status::Plugin value)
    {
        return QJsonValue(structure::qstring::StatusPlugin::create(value));
    }
    static std::optional<common::status::Plugin> parseValue(const QJsonValue &value)
    {
        if (!value.isString())
            return std::nullopt;
        return structure::qstring::StatusPlugin::parse(value.toString());
    }
};

template<>
struct Value<common::status::Task>
{
    static std::optional<QJsonValue> createValue(common::status::Task value)
    {
        return QJsonValue(structure::qstring::StatusTask::create(value));
    }
    static std::optional<common::status::Task> parseValue(const QJsonValue &value)
    {
        if (!value.isString())
            return std::nullopt;
        return structure::qstring::StatusTask::parse(value.toString());
    }
};

} // namespace json
} // namespace serializer
