#include "fhir/stu3/group.h"

namespace domain {

Group::Group()
{
    setResourceType(Resource::Group);
}

Group::Group(const Group &other) = default;
Group::Group(Group &&other) noexcept = default;

Group &Group::operator=(const Group &other)
{
    if (this == &other)
        return *this;
    // Copied first and set last: the source may be one of our contained resources.
    ContainedResources contained(other.m_contained);
    Resource::operator=(other);
    m_identifier = other.m_identifier;
    m_active = other.m_active;
    m_type = other.m_type;
    m_actual = other.m_actual;
    m_code = other.m_code;
    m_name = other.m_name;
    m_quantity = other.m_quantity;
    m_characteristic = other.m_characteristic;
    m_member = other.m_member;
    m_contained = std::move(contained);
    return *this;
}

Group &Group::operator=(Group &&other) noexcept = default;

Group::~Group() = default;

Resource *Group::clone() const
{
    return new Group(*this);
}

quint32 Group::quantity() const
{
    return m_quantity != 0 ? m_quantity : quint32(m_contained.size());
}

} // namespace domain
