#pragma once

#include "fhir/stu3/immunizationrecommendation.h"

#include <QJsonObject>

namespace fhir {
namespace stu3 {

class RecommendationToJson
{
public:
    explicit RecommendationToJson(const domain::ImmunizationRecommendation::Recommendation &value) : m_value(value) {}
    QJsonObject toJson() const;

private:
    const domain::ImmunizationRecommendation::Recommendation &m_value;
};

} // namespace stu3
} // namespace fhir
