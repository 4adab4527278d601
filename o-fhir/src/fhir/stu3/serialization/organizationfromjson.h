#pragma once

#include "fhir/stu3/organization.h"

#include <QJsonObject>

namespace fhir {
namespace stu3 {

class OrganizationFromJson
{
public:
    OrganizationFromJson(domain::Organization &target, const QJsonObject &source) : m_target(target), m_source(source) {}
    void parse();

private:
    domain::Organization &m_target;
    const QJsonObject &m_source;
};

} // namespace stu3
} // namespace fhir
