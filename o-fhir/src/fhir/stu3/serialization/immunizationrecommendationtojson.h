#pragma once

#include "fhir/stu3/immunizationrecommendation.h"

#include <QJsonObject>

namespace fhir {
namespace stu3 {

class ImmunizationRecommendationToJson
{
public:
    explicit ImmunizationRecommendationToJson(const domain::ImmunizationRecommendation &value) : m_value(value) {}
    QJsonObject toJson() const;

private:
    const domain::ImmunizationRecommendation &m_value;
};

} // namespace stu3
} // namespace fhir
