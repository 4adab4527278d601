#include "object.h"

Q_LOGGING_CATEGORY(serializerJsonObjectFieldLogging, "ch.orlaxe.j4.common.serializer.json.object.field")

namespace serializer {
namespace json {
namespace detail {

void warnNotCreated(const QString &key)
{
    qCWarning(serializerJsonObjectFieldLogging).noquote()
        << QStringLiteral("Required field %1 could not be created").arg(key);
}

void warnNotParsed(const QString &key)
{
    qCWarning(serializerJsonObjectFieldLogging).noquote()
        << QStringLiteral("Required field %1 could not be parsed").arg(key);
}

} // namespace detail
} // namespace json
} // namespace serializer
