#include "fhir/stu3/organization.h"

namespace domain {

Organization::Organization()
{
    setResourceType(Resource::Organization);
}

Organization::Organization(const Organization &other)
    : Resource(other),
      m_identifier(other.m_identifier),
      m_active(other.m_active),
      m_type(other.m_type),
      m_name(other.m_name),
      m_telecom(other.m_telecom),
      m_address(other.m_address)
{
    setResourceType(Resource::Organization);
}

Organization::~Organization() = default;

Resource *Organization::clone() const
{
    return new Organization(*this);
}

} // namespace domain
