#include "fhir/stu3/resource.h"

Q_LOGGING_CATEGORY(resourceLogging, "ch.orlaxe.vumo-service.fhir.stu3.resource")

namespace domain {

Resource::~Resource() = default;

Resource *Resource::clone() const
{
    qCWarning(resourceLogging) << "Only Resource is copied. Maybe you want to override clone in your derived class.";
    return new Resource(*this);
}

} // namespace domain
