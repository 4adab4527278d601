#pragma once

#include "fhir/stu3/period.h"

#include <QJsonObject>

namespace fhir {
namespace stu3 {

class PeriodToJson
{
public:
    explicit PeriodToJson(const domain::Period &value) : m_value(value) {}
    QJsonObject toJson() const;

private:
    const domain::Period &m_value;
};

} // namespace stu3
} // namespace fhir
