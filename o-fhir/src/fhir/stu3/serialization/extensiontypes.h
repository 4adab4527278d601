#pragma once

#include "fhir/stu3/extension.h"

#include <QString>

// The value keys of an extension, shared by its reader and writer.
namespace fhir {
namespace stu3 {

// The kind of a value key; known is false for a key that is none of them.
domain::Extension::Type extensionTypeOf(const QString &key, bool *known);

// The value key of a kind; "valueInteger" for numbers outside the table.
QString getTypeString(domain::Extension::Type type);

} // namespace stu3
} // namespace fhir
