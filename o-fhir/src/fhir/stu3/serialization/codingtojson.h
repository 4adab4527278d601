#pragma once

#include "fhir/stu3/coding.h"

#include <QJsonObject>

namespace fhir {
namespace stu3 {

class CodingToJson
{
public:
    explicit CodingToJson(const domain::Coding &value) : m_value(value) {}
    QJsonObject toJson() const;

private:
    const domain::Coding &m_value;
};

} // namespace stu3
} // namespace fhir
