#pragma once

#include "fhir/stu3/quantity.h"

#include <QJsonObject>

namespace fhir {
namespace stu3 {

class QuantityToJson
{
public:
    explicit QuantityToJson(const domain::Quantity &value) : m_value(value) {}
    QJsonObject toJson() const;

private:
    const domain::Quantity &m_value;
};

} // namespace stu3
} // namespace fhir
