#pragma once

#include "fhir/stu3/resource.h"

#include <QJsonObject>
#include <QStringList>

#include <memory>

namespace fhirtool {

// Reads any resource the tool knows by its "resourceType" with that type's
// reader; null for a type it does not know. Bundles, which have no reader of
// their own, are read entry by entry.
std::unique_ptr<domain::Resource> readResource(const QJsonObject &object);

QStringList supportedResourceTypes();

// Reads the object with the reader of its "resourceType" and writes the model
// back into written; false for a type it does not know. Readers and writers
// may throw std::runtime_error for values they refuse.
bool mapResource(const QJsonObject &object, QJsonObject *written);

} // namespace fhirtool
