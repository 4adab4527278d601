#include "fhir/stu3/immunizationrecommendation.h"

namespace domain {

ImmunizationRecommendation::ImmunizationRecommendation()
{
    setResourceType(Resource::ImmunizationRecommendation);
}

ImmunizationRecommendation::~ImmunizationRecommendation() = default;

Resource *ImmunizationRecommendation::clone() const
{
    return new ImmunizationRecommendation(*this);
}

} // namespace domain
