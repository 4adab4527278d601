#pragma once

#include "fhir/stu3/resource.h"

#include <QVector>

#include <memory>
#include <vector>

namespace domain {

// The resources a holder owns alone. Copies clone every resource, so two
// holders never share one; assigning to itself keeps them.
class ContainedResources
{
public:
    ContainedResources() = default;
    ContainedResources(const ContainedResources &other);
    ContainedResources(ContainedResources &&other) noexcept;
    ContainedResources &operator=(const ContainedResources &other);
    ContainedResources &operator=(ContainedResources &&other) noexcept;
    ~ContainedResources();

    // Borrowed pointers, in the order added.
    QVector<Resource *> pointers() const;
    bool isEmpty() const { return m_resources.empty(); }
    int size() const { return int(m_resources.size()); }

    // Stores resource.clone().
    void add(const Resource &resource);
    // Takes ownership; an empty pointer adds nothing.
    void add(std::unique_ptr<Resource> &&resource);

private:
    std::vector<std::unique_ptr<Resource>> m_resources;
};

} // namespace domain
