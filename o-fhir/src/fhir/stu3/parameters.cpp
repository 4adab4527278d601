#include "fhir/stu3/parameters.h"

namespace domain {

Parameters::Parameter::Parameter()
    : m_resource(std::make_unique<Resource>())
{
}

Parameters::Parameter::Parameter(const Parameter &other)
    : m_name(other.m_name),
      m_valueString(other.m_valueString),
      m_resource(other.m_resource->clone())
{
}

Parameters::Parameter &Parameters::Parameter::operator=(const Parameter &other)
{
    if (this == &other)
        return *this;
    std::unique_ptr<Resource> resource(other.m_resource->clone());
    m_name = other.m_name;
    m_valueString = other.m_valueString;
    m_resource = std::move(resource);
    return *this;
}

Parameters::Parameter::~Parameter() = default;

void Parameters::Parameter::setResource(std::unique_ptr<Resource> resource)
{
    m_resource = resource ? std::move(resource) : std::make_unique<Resource>();
}

void Parameters::Parameter::setResource(const Resource &resource)
{
    m_resource.reset(resource.clone());
}

Parameters::Parameters()
{
    setResourceType(Resource::Parameters);
}

Parameters::~Parameters() = default;

Resource *Parameters::clone() const
{
    return new Parameters(*this);
}

void Parameters::setParameter(const std::vector<Parameter> &parameter)
{
    if (&parameter != &m_parameter)
        m_parameter = parameter;
}

} // namespace domain
