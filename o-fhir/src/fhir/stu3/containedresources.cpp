#include "fhir/stu3/containedresources.h"

namespace domain {

ContainedResources::ContainedResources(const ContainedResources &other)
{
    m_resources.reserve(other.m_resources.size());
    for (const auto &resource : other.m_resources)
        m_resources.emplace_back(resource->clone());
}

ContainedResources::ContainedResources(ContainedResources &&other) noexcept
    : m_resources(std::move(other.m_resources))
{
    other.m_resources.clear();
}

ContainedResources &ContainedResources::operator=(const ContainedResources &other)
{
    if (this == &other)
        return *this;
    // Clone before dropping: the source may live inside one of our resources.
    ContainedResources copy(other);
    m_resources.swap(copy.m_resources);
    return *this;
}

ContainedResources &ContainedResources::operator=(ContainedResources &&other) noexcept
{
    if (this == &other)
        return *this;
    m_resources = std::move(other.m_resources);
    other.m_resources.clear();
    return *this;
}

ContainedResources::~ContainedResources() = default;

QVector<Resource *> ContainedResources::pointers() const
{
    QVector<Resource *> result;
    result.reserve(int(m_resources.size()));
    for (const auto &resource : m_resources)
        result.append(resource.get());
    return result;
}

void ContainedResources::add(const Resource &resource)
{
    m_resources.emplace_back(resource.clone());
}

void ContainedResources::add(std::unique_ptr<Resource> &&resource)
{
    if (resource)
        m_resources.push_back(std::move(resource));
}

} // namespace domain
