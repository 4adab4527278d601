#pragma once

#include "fhir/stu3/immunizationrecommendation.h"

#include <QJsonObject>

namespace fhir {
namespace stu3 {

class ImmunizationRecommendationFromJson
{
public:
    ImmunizationRecommendationFromJson(domain::ImmunizationRecommendation &target, const QJsonObject &source) : m_target(target), m_source(source) {}
    void parse();

private:
    domain::ImmunizationRecommendation &m_target;
    const QJsonObject &m_source;
};

} // namespace stu3
} // namespace fhir
