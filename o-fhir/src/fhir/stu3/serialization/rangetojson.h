#pragma once

#include "fhir/stu3/quantity.h"

#include <QJsonObject>

namespace fhir {
namespace stu3 {

class RangeToJson
{
public:
    explicit RangeToJson(const domain::Range &value) : m_value(value) {}
    QJsonObject toJson() const;

private:
    const domain::Range &m_value;
};

} // namespace stu3
} // namespace fhir
