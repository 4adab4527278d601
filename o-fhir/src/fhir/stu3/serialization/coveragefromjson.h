#pragma once

#include "fhir/stu3/coverage.h"

#include <QJsonObject>

namespace fhir {
namespace stu3 {

class CoverageFromJson
{
public:
    CoverageFromJson(domain::Coverage &target, const QJsonObject &source) : m_target(target), m_source(source) {}
    void parse();

private:
    domain::Coverage &m_target;
    const QJsonObject &m_source;
};

} // namespace stu3
} // namespace fhir
