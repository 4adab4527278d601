#pragma once

#include "fhir/stu3/organization.h"

#include <QJsonObject>

namespace fhir {
namespace stu3 {

class OrganizationToJson
{
public:
    explicit OrganizationToJson(const domain::Organization &value) : m_value(value) {}
    QJsonObject toJson() const;

private:
    const domain::Organization &m_value;
};

} // namespace stu3
} // namespace fhir
