#pragma once

#include "serializer/json/value.h"

namespace serializer {
namespace json {

template<>
struct Value<bool>
{
    static std::optional<QJsonValue> createValue(bool value) { return QJsonValue(value); }
    // Only a JSON boolean; the string "true" is refused.
    static std::optional<bool> parseValue(const QJsonValue &value)
    {
        if (!value.isBool())
            return std::nullopt;
        return value.toBool();
    }
};

} // namespace json
} // namespace serializer
