#pragma once

#include <QDateTime>
#include <QHash>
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

    // While one lives, a text read again on its thread gives a copy of the
    // first reading: each reading of a local time asks the C library, which
    // looks at the system's zone file every time. For a pass over many
    // records, in which the zone is taken to stay as it is.
    class ReadingPass
    {
    public:
        ReadingPass();
        ~ReadingPass();
        ReadingPass(const ReadingPass &) = delete;
        ReadingPass &operator=(const ReadingPass &) = delete;

    private:
        friend class Timestamp;
        QHash<QString, QDateTime> m_read;
        ReadingPass *m_outer;
    };
};

} // namespace qstring
} // namespace structure
