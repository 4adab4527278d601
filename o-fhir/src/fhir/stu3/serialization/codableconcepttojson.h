#pragma once

#include "fhir/stu3/codableconcept.h"

#include <QJsonObject>

namespace fhir {
namespace stu3 {

class CodableConceptToJson
{
public:
    explicit CodableConceptToJson(const domain::CodableConcept &value) : m_value(value) {}
    QJsonObject toJson() const;

private:
    const domain::CodableConcept &m_value;
};

} // namespace stu3
} // namespace fhir
