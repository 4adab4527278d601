#include "fhir/stu3/serialization/periodfromjson.h"

#include "fhir/stu3/serialization/datetimejson.h"

namespace fhir {
namespace stu3 {

void PeriodFromJson::parse()
{
    // Missing or unparsable ends leave what the period held.
    const QString startText = m_source.value(QStringLiteral("start")).toString();
    QDateTime start = QDateTimeFromJson(startText).parse();
    if (!start.isNull())
        m_target.setStart(std::move(start));
    const QString endText = m_source.value(QStringLiteral("end")).toString();
    QDateTime end = QDateTimeFromJson(endText).parse();
    if (!end.isNull())
        m_target.setEnd(std::move(end));
}

} // namespace stu3
} // namespace fhir
