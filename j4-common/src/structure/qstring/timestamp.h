#pragma once

#include <QDateTime>
#include <QLoggingCategory>
#include <QString>

Q_DECLARE_LOGGING_CATEGORY(timestampLogging)

namespace structure {
namespace qstring {

// Time stamps of the shared JSON: "yyyy-MM-ddTHH:mm:ss", no zone, no fraction.
class Timestamp
{
public:
    // Formats in the date-time's own time reference; null or invalid gives "".
    static QString create(const QDateTime &dateTime);
    // Reads a local date-time. The target receives the result even when it is
    // invalid; then a warning is logged and false returned.
    static bool parseAndFind(const QString &text, QDateTime &dateTime);
};

} // namespace qstring
} // namespace structure
