#include "fhir/stu3/serialization/datetimejson.h"

namespace fhir {
namespace stu3 {

QDate QDateFromJson::parse() const
{
    return QDate::fromString(m_text, Qt::ISODate);
}

QDateTime QDateTimeFromJson::parse() const
{
    return QDateTime::fromString(m_text, Qt::ISODate);
}

QTime QTimeFromJson::parse() const
{
    return QTime::fromString(m_text, Qt::ISODate);
}

QString QDateToJson::toJson() const
{
    return m_date.isValid() ? m_date.toString(Qt::ISODate) : QString();
}

QString QDateTimeToJson::toJson() const
{
    return m_dateTime.isValid() ? m_dateTime.toString(Qt::ISODate) : QString();
}

QString QTimeToJson::toJson() const
{
    return m_time.isValid() ? m_time.toString(Qt::ISODate) : QString();
}

} // namespace stu3
} // namespace fhir
