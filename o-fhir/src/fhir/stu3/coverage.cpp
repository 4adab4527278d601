#include "fhir/stu3/coverage.h"

namespace domain {

Coverage::Coverage()
{
    setResourceType(Resource::Coverage);
}

Coverage::~Coverage() = default;

Resource *Coverage::clone() const
{
    return new Coverage(*this);
}

} // namespace domain
