#pragma once

#include "fhir/stu3/immunizationrecommendation.h"

#include <QJsonObject>

namespace fhir {
namespace stu3 {

class RecommendationFromJson
{
public:
    RecommendationFromJson(domain::ImmunizationRecommendation::Recommendation &target, const QJsonObject &source)
        : m_target(target), m_source(source) {}
    void parse();

private:
    domain::ImmunizationRecommendation::Recommendation &m_target;
    const QJsonObject &m_source;
};

} // namespace stu3
} // namespace fhir
