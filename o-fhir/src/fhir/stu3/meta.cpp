#include "fhir/stu3/meta.h"

namespace domain {

Coding &Meta::appendTag(Coding coding)
{
    m_tag.append(std::move(coding));
    return m_tag.last();
}

} // namespace domain
