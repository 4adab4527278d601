#include "fhir/stu3/serialization/codingfromjson.h"

namespace fhir {
namespace stu3 {

void CodingFromJson::parse()
{
    m_target.setSystem(m_source.value(QStringLiteral("system")).toString());
    m_target.setVersion(m_source.value(QStringLiteral("version")).toString());
    m_target.setCode(m_source.value(QStringLiteral("code")).toString());
    m_target.setDisplay(m_source.value(QStringLiteral("display")).toString());
    // Only the literal true counts; the string "true" does not.
    m_target.setUserSelected(m_source.value(QStringLiteral("userSelected")).toBool(false));
}

} // namespace stu3
} // namespace fhir
