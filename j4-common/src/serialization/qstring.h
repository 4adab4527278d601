#pragma once

#include "serializer/json/value.h"

#include <QString>

namespace serializer {
namespace json {

template<>
struct Value<QString>
{
    static std::optional<QJsonValue> createValue(const QString &value) { return QJsonValue(value); }
    static std::optional<QString> parseValue(const QJsonValue &value)
    {
        if (!value.isString())
            return std::nullopt;
        return value.toString();
    }
};

} // namespace json
} // namespace serializer
