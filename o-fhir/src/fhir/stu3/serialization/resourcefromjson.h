#pragma once

#include "fhir/stu3/resource.h"

#include <QJsonObject>

namespace fhir {
namespace stu3 {

class ResourceFromJson
{
public:
    ResourceFromJson(domain::Resource &target, const QJsonObject &source) : m_target(target), m_source(source) {}
    void parse();

private:
    domain::Resource &m_target;
    const QJsonObject &m_source;
};

} // namespace stu3
} // namespace fhir
