#include "fhir/stu3/practitioner.h"

namespace domain {

Practitioner::Practitioner()
{
    setResourceType(Resource::Practitioner);
}

Practitioner::Practitioner(const Practitioner &other)
    : Resource(other),
      m_contained(other.m_contained),
      m_identifier(other.m_identifier),
      m_active(other.m_active),
      m_name(other.m_name),
      m_telecom(other.m_telecom),
      m_address(other.m_address),
      m_communication(other.m_communication)
{
    setResourceType(Resource::Practitioner);
}

Practitioner::Practitioner(Practitioner &&other) noexcept = default;

Practitioner &Practitioner::operator=(const Practitioner &other)
{
    if (this == &other)
        return *this;
    // Copied first and set last: the source may be one of our contained resources.
    ContainedResources contained(other.m_contained);
    Resource::operator=(other);
    m_identifier = other.m_identifier;
    m_active = other.m_active;
    m_name = other.m_name;
    m_telecom = other.m_telecom;
    m_address = other.m_address;
    m_communication = other.m_communication;
    m_contained = std::move(contained);
    return *this;
}

Practitioner &Practitioner::operator=(Practitioner &&other) noexcept = default;

Practitioner::~Practitioner() = default;

Resource *Practitioner::clone() const
{
    return new Practitioner(*this);
}

} // namespace domain
