#pragma once

#include "fhir/stu3/humanname.h"

#include <QJsonObject>

namespace fhir {
namespace stu3 {

class HumanNameToJson
{
public:
    explicit HumanNameToJson(const domain::HumanName &value) : m_value(value) {}
    QJsonObject toJson() const;

private:
    const domain::HumanName &m_value;
};

} // namespace stu3
} // namespace fhir
