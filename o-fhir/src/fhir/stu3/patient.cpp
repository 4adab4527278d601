#include "fhir/stu3/patient.h"

namespace domain {

Patient::Patient()
{
    setResourceType(Resource::Patient);
}

Patient::Patient(const Patient &other)
    : Resource(other),
      m_identifier(other.m_identifier),
      m_active(other.m_active),
      m_name(other.m_name),
      m_telecom(other.m_telecom),
      m_gender(other.m_gender),
      m_birthDate(other.m_birthDate),
      m_deceased(other.m_deceased),
      m_deceasedDateTime(other.m_deceasedDateTime),
      m_address(other.m_address),
      m_communication(other.m_communication),
      m_managingOrganization(other.m_managingOrganization)
{
    m_contained.reserve(other.m_contained.size());
    for (const auto &resource : other.m_contained)
        m_contained.emplace_back(resource->clone());
}

Patient::Patient(Patient &&other) noexcept = default;

Patient &Patient::operator=(const Patient &other)
{
    // Self-assignment would drop the very resources it is about to clone.
    if (this == &other)
        return *this;
    // Clone first: the source may be owned by one of our contained resources.
    std::vector<std::unique_ptr<Resource>> contained;
    contained.reserve(other.m_contained.size());
    for (const auto &resource : other.m_contained)
        contained.emplace_back(resource->clone());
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

Patient &Patient::operator=(Patient &&other) noexcept
{
    if (this == &other)
        return *this;
    Resource::operator=(std::move(other));
    m_contained = std::move(other.m_contained);
    other.m_contained.clear();
    m_identifier = std::move(other.m_identifier);
    m_active = other.m_active;
    m_name = std::move(other.m_name);
    m_telecom = std::move(other.m_telecom);
    m_gender = std::move(other.m_gender);
    m_birthDate = other.m_birthDate;
    m_deceased = other.m_deceased;
    m_deceasedDateTime = std::move(other.m_deceasedDateTime);
    m_address = std::move(other.m_address);
    m_communication = std::move(other.m_communication);
    m_managingOrganization = std::move(other.m_managingOrganization);
    return *this;
}

Patient::~Patient() = default;

Resource *Patient::clone() const
{
    return new Patient(*this);
}

QVector<Resource *> Patient::contained() const
{
    QVector<Resource *> result;
    result.reserve(int(m_contained.size()));
    for (const auto &resource : m_contained)
        result.append(resource.get());
    return result;
}

void Patient::addContained(const Resource &resource)
{
    m_contained.emplace_back(resource.clone());
}

void Patient::addContained(std::unique_ptr<Resource> &&resource)
{
    if (resource)
        m_contained.push_back(std::move(resource));
}

} // namespace domain
