#pragma once

#include "fhir/stu3/resource.h"

#include <QJsonObject>

namespace fhir {
namespace stu3 {

class ResourceToJson
{
public:
    explicit ResourceToJson(const domain::Resource &value) : m_value(value) {}
    QJsonObject toJson() const;

private:
    const domain::Resource &m_value;
};

} // namespace stu3
} // namespace fhir
