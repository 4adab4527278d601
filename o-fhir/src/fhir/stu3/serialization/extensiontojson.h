#pragma once

#include "fhir/stu3/extension.h"

#include <QJsonObject>

namespace fhir {
namespace stu3 {

class ExtensionToJson
{
public:
    explicit ExtensionToJson(const domain::Extension &value) : m_value(value) {}
    QJsonObject toJson() const;

private:
    const domain::Extension &m_value;
};

} // namespace stu3
} // namespace fhir
