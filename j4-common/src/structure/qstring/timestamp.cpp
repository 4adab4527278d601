#include "timestamp.h"

#include "constants.h"

Q_LOGGING_CATEGORY(timestampLogging, "ch.orlaxe.vumo.vumo-service.api.util.structure.qstring.timestamp")

namespace structure {
namespace qstring {

QString Timestamp::create(const QDateTime &dateTime)
{
    if (!dateTime.isValid())
        return QString();
    return dateTime.toString(constants::structure::qstring::timestamp::formatString());
}

bool Timestamp::parseAndFind(const QString &text, QDateTime &dateTime)
{
    dateTime = QDateTime::fromString(text, constants::structure::qstring::timestamp::formatString());
    if (dateTime.isValid())
        return true;
    qCWarning(timestampLogging).noquote() << "Unexpected invalid date format found in string: " + text;
    return false;
}

} // namespace qstring
} // namespace structure
