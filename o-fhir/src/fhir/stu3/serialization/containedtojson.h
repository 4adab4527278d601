#pragma once

#include "fhir/stu3/resource.h"
#include "fhir/stu3/serialization/fhirserializer.h"

#include <QJsonArray>
#include <QVector>

namespace fhir {
namespace stu3 {

// The "contained" array of a holder: every resource through the dispatcher,
// empty objects included; null pointers are skipped.
QJsonArray writeContained(const QVector<domain::Resource *> &contained, FhirSerializer::Summary summary);

} // namespace stu3
} // namespace fhir
