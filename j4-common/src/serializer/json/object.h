#pragma once

#include "value.h"

#include <QJsonObject>
#include <QLoggingCategory>
#include <QString>

#include <optional>

Q_DECLARE_LOGGING_CATEGORY(serializerJsonObjectFieldLogging)

namespace serializer {
namespace json {

namespace detail {

template<typename MemberPointer>
struct MemberTraits;

template<typename Record, typename Member>
struct MemberTraits<Member Record::*>
{
    using RecordType = Record;
    using MemberType = Member;
};

void warnNotCreated(const QString &key);
void warnNotParsed(const QString &key);

} // namespace detail

namespace object {
namespace field {

// A member that must be present when writing and when reading. Key is one of
// the key-name constants; Member a pointer to the record's member.
template<QString (*Key)(), auto Member>
struct TypeRequiredMember
{
    using MemberType = typename detail::MemberTraits<decltype(Member)>::MemberType;

    static QString key() { return Key(); }
    static constexpr auto member = Member;
};

} // namespace field

// One field of a record, described by its descriptor.
template<typename Record, typename Descriptor>
struct Field
{
    using Codec = Value<typename Descriptor::MemberType>;

    static bool create(QJsonObject &object, const Record &record)
    {
        const std::optional<QJsonValue> value = Codec::createValue(record.*(Descriptor::member));
        if (!value) {
            detail::warnNotCreated(Descriptor::key());
            return false;
        }
        object.insert(Descriptor::key(), *value);
        return true;
    }

    static bool parse(const QJsonObject &object, Record &record)
    {
        // A missing key gives an undefined value, which no codec accepts.
        const auto value = Codec::parseValue(object.value(Descriptor::key()));
        if (!value) {
            detail::warnNotParsed(Descriptor::key());
            return false;
        }
        record.*(Descriptor::member) = *value;
        return true;
    }
};

} // namespace object

// A whole record as a JSON object: fields in declaration order, all or nothing.
template<typename Record, typename... Descriptors>
struct Object
{
    static std::optional<QJsonObject> createObject(const Record &record)
    {
        QJsonObject object;
        // The fold stops at the first field that fails.
        const bool ok = (object::Field<Record, Descriptors>::create(object, record) && ...);
        if (!ok)
            return std::nullopt;
        return object;
    }

    static std::optional<Record> parseObject(const QJsonObject &object)
    {
        Record record{};
        const bool ok = (object::Field<Record, Descriptors>::parse(object, record) && ...);
        if (!ok)
            return std::nullopt;
        return record;
    }

    static std::optional<QJsonValue> createValue(const Record &record)
    {
        const std::optional<QJsonObject> object = createObject(record);
        if (!object)
            return std::nullopt;
        return QJsonValue(*object);
    }

    // The enclosing field logs a failure; this adds nothing of its own.
    static std::optional<Record> parseValue(const QJsonValue &value)
    {
        if (!value.isObject())
            return std::nullopt;
        return parseObject(value.toObject());
    }
};

} // namespace json
} // namespace serializer
