#include "fhir/stu3/coding.h"

namespace domain {

bool Coding::isEmpty() const
{
    return m_system.isEmpty() && m_version.isEmpty() && m_code.isEmpty() && m_display.isEmpty();
}

} // namespace domain
