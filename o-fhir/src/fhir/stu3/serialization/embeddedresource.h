#pragma once

#include "fhir/stu3/resource.h"

#include <QJsonObject>
#include <QString>

#include <memory>

// How readers turn an embedded JSON object that names its "resourceType"
// into a resource: contained resources, parameter resources.
namespace fhir {
namespace stu3 {

// The type of the eight names that may be embedded; Unknown for any other.
domain::Resource::Type embeddedResourceType(const QString &resourceType);

// The resource read by its type's reader, or null when the object names a
// type that is not read. "Bundle" is refused with a warning, all others quietly.
std::unique_ptr<domain::Resource> readEmbeddedResource(const QJsonObject &object);

} // namespace stu3
} // namespace fhir
