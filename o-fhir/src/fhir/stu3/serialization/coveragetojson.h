#pragma once

#include "fhir/stu3/coverage.h"

#include <QJsonObject>

namespace fhir {
namespace stu3 {

class CoverageToJson
{
public:
    explicit CoverageToJson(const domain::Coverage &value) : m_value(value) {}
    QJsonObject toJson() const;

private:
    const domain::Coverage &m_value;
};

} // namespace stu3
} // namespace fhir
