#pragma once

#include "serializer/json/value.h"

#include <QDateTime>

namespace serializer {
namespace json {

// ISO 8601 as Qt writes it (no milliseconds; "Z" for UTC, an offset for a
// fixed offset, nothing for local time). A null date-time is an empty string.
template<>
struct Value<QDateTime>
{
    static std::optional<QJsonValue> createValue(const QDateTime &value)
    {
        if (value.isNull())
            return QJsonValue(QString());
        return QJsonValue(value.toString(Qt::ISODate));
    }
    // Any string is accepted; one that is no date-time gives an invalid value.
    static std::optional<QDateTime> parseValue(const QJsonValue &value)
    {
        if (!value.isString())
            return std::nullopt;
        return QDateTime::fromString(value.toString(), Qt::ISODate);
    }
};

} // namespace json
} // namespace serializer
