#pragma once

#include <QDate>
#include <QDateTime>
#include <QString>
#include <QTime>

// ISO 8601 text forms of dates and times, as Qt::ISODate reads and writes them.
// Text that does not parse gives a null value; null or invalid values give "".
namespace fhir {
namespace stu3 {

class QDateFromJson
{
public:
    explicit QDateFromJson(const QString &text) : m_text(text) {}
    QDate parse() const;

private:
    const QString &m_text;
};

class QDateTimeFromJson
{
public:
    explicit QDateTimeFromJson(const QString &text) : m_text(text) {}
    // A text with only a date gives that date at 00:00 local time.
    QDateTime parse() const;

private:
    const QString &m_text;
};

class QTimeFromJson
{
public:
    explicit QTimeFromJson(const QString &text) : m_text(text) {}
    QTime parse() const;

private:
    const QString &m_text;
};

class QDateToJson
{
public:
    explicit QDateToJson(const QDate &date) : m_date(date) {}
    QString toJson() const;

private:
    const QDate &m_date;
};

class QDateTimeToJson
{
public:
    explicit QDateTimeToJson(const QDateTime &dateTime) : m_dateTime(dateTime) {}
    // Seconds precision; "Z" for UTC, "+hh:mm" for an offset, nothing for local time.
    QString toJson() const;

private:
    const QDateTime &m_dateTime;
};

class QTimeToJson
{
public:
    explicit QTimeToJson(const QTime &time) : m_time(time) {}
    QString toJson() const;

private:
    const QTime &m_time;
};

} // namespace stu3
} // namespace fhir
