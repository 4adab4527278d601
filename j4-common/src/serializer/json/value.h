#pragma once

#include <QJsonValue>

#include <optional>

namespace serializer {
namespace json {

// Value codec of one member type. Each specialisation offers
//   static std::optional<QJsonValue> createValue(const T &value);
//   static std::optional<T> parseValue(const QJsonValue &value);
// where an empty result marks failure. A nested record's codec is its Object.
template<typename T>
struct Value;

} // namespace json
} // namespace serializer
