#include "fhir/stu3/serialization/contactpointfromjson.h"

namespace fhir {
namespace stu3 {

void ContactPointFromJson::parse()
{
    const QString system = m_source.value(QStringLiteral("system")).toString();
    if (!system.isEmpty())
        m_target.setSystem(system);
    const QString value = m_source.value(QStringLiteral("value")).toString();
    if (!value.isEmpty())
        m_target.setValue(value);
    const QString use = m_source.value(QStringLiteral("use")).toString();
    if (!use.isEmpty())
        m_target.setUse(use);
}

} // namespace stu3
} // namespace fhir
