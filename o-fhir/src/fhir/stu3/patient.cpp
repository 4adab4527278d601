#include "fhir/stu3/patient.h"

namespace domain {

Patient::Patient()
{
    setResourceType(Resource::Patient);
}

Patient::Patient(const Patient &other) = default;
Patient::Patient(Patient &&other) noexcept = default;

Patient &Patient::operator=(const Patient &other)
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
    m_gender = other.m_gender;
    m_birthDate = other.m_birthDate;
    m_deceased = other.m_deceased;
    m_deceasedDateTime = other.m_deceasedDateTime;
    m_address = other.m_address;
    m_communication = other.m_communication;
    m_managingOrganization = other.m_managingOrganization;
    m_contained = std::move(contained);
    return *this;
}

Patient &Patient::operator=(Patient &&other) noexcept = default;

Patient::~Patient() = default;

Resource *Patient::clone() const
{
    return new Patient(*this);
}

QVector<Resource *> Patient::contained() const
{
    return m_contained.pointers();
}

void Patient::addContained(const Resource &resource)
{
    m_contained.add(resource);
}

void Patient::addContained(std::unique_ptr<Resource> &&resource)
{
    m_contained.add(std::move(resource));
}

} // namespace domain
