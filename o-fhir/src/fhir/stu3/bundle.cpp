#include "fhir/stu3/bundle.h"

namespace domain {

Bundle::Entry::Entry(const Entry &other)
    : m_fullUrl(other.m_fullUrl),
      m_resource(other.m_resource ? other.m_resource->clone() : nullptr)
{
}

Bundle::Entry &Bundle::Entry::operator=(const Entry &other)
{
    if (this == &other)
        return *this;
    std::unique_ptr<Resource> resource(other.m_resource ? other.m_resource->clone() : nullptr);
    m_fullUrl = other.m_fullUrl;
    m_resource = std::move(resource);
    return *this;
}

Bundle::Entry::~Entry() = default;

void Bundle::Entry::setResource(std::unique_ptr<Resource> &&resource)
{
    m_resource = std::move(resource);
}

void Bundle::Entry::setResource(const Resource &resource)
{
    m_resource.reset(resource.clone());
}

Bundle::Bundle()
{
    setResourceType(Resource::Bundle);
}

Bundle::~Bundle() = default;

Resource *Bundle::clone() const
{
    return new Bundle(*this);
}

} // namespace domain
