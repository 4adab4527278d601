#include "fhir/stu3/serialization/datetimejson.h"

#include <QByteArray>

#include <chrono>
#include <cstdlib>

namespace fhir {
namespace stu3 {

namespace {

// The forms the mapping writes itself are read and written here by hand:
// Qt's general parser and its printf-style formatting cost many times more.
// Anything else goes to Qt, and what comes out is the same either way.

bool digitsAt(const QString &text, int from, int count, int *value)
{
    int result = 0;
    for (int i = from; i < from + count; ++i) {
        const ushort c = text.at(i).unicode();
        if (c < '0' || c > '9')
            return false;
        result = result * 10 + (c - '0');
    }
    *value = result;
    return true;
}

// "yyyy-MM-dd" with a year from 1 on; false for anything else.
bool plainDate(const QString &text, QDate *date)
{
    int year = 0;
    int month = 0;
    int day = 0;
    if (text.size() < 10 || text.at(4) != QLatin1Char('-') || text.at(7) != QLatin1Char('-')
        || !digitsAt(text, 0, 4, &year) || !digitsAt(text, 5, 2, &month) || !digitsAt(text, 8, 2, &day)
        || year == 0)
        return false;
    *date = QDate(year, month, day);
    return true;
}

void appendDigits(QString &out, int value, int width)
{
    QChar digits[4];
    for (int i = width - 1; i >= 0; --i) {
        digits[i] = QLatin1Char(char('0' + value % 10));
        value /= 10;
    }
    out.append(digits, width);
}

// "yyyy-MM-dd" for years 0 to 9999, as Qt writes them; empty otherwise.
bool appendDate(QString &out, const QDate &date)
{
    int year = 0;
    int month = 0;
    int day = 0;
    date.getDate(&year, &month, &day);
    if (year < 0 || year > 9999)
        return false;
    appendDigits(out, year, 4);
    out.append(QLatin1Char('-'));
    appendDigits(out, month, 2);
    out.append(QLatin1Char('-'));
    appendDigits(out, day, 2);
    return true;
}

void appendTime(QString &out, const QTime &time)
{
    appendDigits(out, time.hour(), 2);
    out.append(QLatin1Char(':'));
    appendDigits(out, time.minute(), 2);
    out.append(QLatin1Char(':'));
    appendDigits(out, time.second(), 2);
}

// A local date-time costs glibc a look at the zone (TZ, and /etc/localtime
// through a stat) on every conversion, several times what reading the rest
// of a resource costs. A text seen again under the same TZ within a second
// gets the value made for it then: a change of /etc/localtime shows within
// that second.
class LocalTimes
{
public:
    QDateTime get(const QString &text, const QDate &date, const QTime &time)
    {
        const qint64 now = std::chrono::duration_cast<std::chrono::milliseconds>(
                               std::chrono::steady_clock::now().time_since_epoch())
                               .count();
        const char *zone = std::getenv("TZ");
        if ((zone != nullptr) != m_zoneSet || (zone && m_zone != zone)) {
            m_zone = zone ? QByteArray(zone) : QByteArray();
            m_zoneSet = zone != nullptr;
            for (Entry &entry : m_entries)
                entry = Entry();
        }
        for (const Entry &entry : m_entries) {
            if (!entry.text.isNull() && now - entry.madeAt < 1000 && entry.text == text)
                return entry.value;
        }
        Entry &entry = m_entries[m_next];
        m_next = (m_next + 1) % Size;
        entry.text = text;
        entry.value = QDateTime(date, time, Qt::LocalTime);
        entry.madeAt = now;
        return entry.value;
    }

private:
    struct Entry
    {
        QString text;
        QDateTime value;
        qint64 madeAt = 0;
    };
    static constexpr int Size = 4;
    Entry m_entries[Size];
    int m_next = 0;
    QByteArray m_zone;
    bool m_zoneSet = false;
};

} // namespace

QDate QDateFromJson::parse() const
{
    QDate date;
    if (m_text.size() == 10 && plainDate(m_text, &date))
        return date;
    return QDate::fromString(m_text, Qt::ISODate);
}

QDateTime QDateTimeFromJson::parse() const
{
    // "yyyy-MM-ddTHH:mm:ss", local time.
    QDate date;
    int hour = 0;
    int minute = 0;
    int second = 0;
    if (m_text.size() == 19 && plainDate(m_text, &date) && date.isValid() && m_text.at(10) == QLatin1Char('T')
        && m_text.at(13) == QLatin1Char(':') && m_text.at(16) == QLatin1Char(':') && digitsAt(m_text, 11, 2, &hour)
        && digitsAt(m_text, 14, 2, &minute) && digitsAt(m_text, 17, 2, &second) && hour < 24 && minute < 60
        && second < 60)
    {
        thread_local LocalTimes localTimes;
        return localTimes.get(m_text, date, QTime(hour, minute, second));
    }
    return QDateTime::fromString(m_text, Qt::ISODate);
}

QTime QTimeFromJson::parse() const
{
    return QTime::fromString(m_text, Qt::ISODate);
}

QString QDateToJson::toJson() const
{
    if (!m_date.isValid())
        return QString();
    QString out;
    out.reserve(10);
    return appendDate(out, m_date) ? out : QString();
}

QString QDateTimeToJson::toJson() const
{
    if (!m_dateTime.isValid())
        return QString();
    const Qt::TimeSpec timeSpec = m_dateTime.timeSpec();
    if (timeSpec != Qt::LocalTime && timeSpec != Qt::UTC)
        return m_dateTime.toString(Qt::ISODate);
    QString out;
    out.reserve(20);
    if (!appendDate(out, m_dateTime.date()))
        return QString();
    out.append(QLatin1Char('T'));
    appendTime(out, m_dateTime.time());
    if (timeSpec == Qt::UTC)
        out.append(QLatin1Char('Z'));
    return out;
}

QString QTimeToJson::toJson() const
{
    return m_time.isValid() ? m_time.toString(Qt::ISODate) : QString();
}

} // namespace stu3
} // namespace fhir
