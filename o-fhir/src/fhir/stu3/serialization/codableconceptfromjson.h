#pragma once

#include "fhir/stu3/codableconcept.h"

#include <QJsonObject>

namespace fhir {
namespace stu3 {

class CodableConceptFromJson
{
public:
    CodableConceptFromJson(domain::CodableConcept &target, const QJsonObject &source) : m_target(target), m_source(source) {}
    void parse();

private:
    domain::CodableConcept &m_target;
    const QJsonObject &m_source;
};

} // namespace stu3
} // namespace fhir
