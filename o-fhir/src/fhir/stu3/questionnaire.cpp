#include "fhir/stu3/questionnaire.h"

namespace domain {

Questionnaire::Questionnaire()
{
    setResourceType(Resource::Questionnaire);
}

Questionnaire::Questionnaire(Questionnaire &&other) noexcept
    : Resource(other),
      m_title(std::move(other.m_title)),
      m_items(std::move(other.m_items))
{
    other.m_title.clear();
    other.m_items.clear();
}

Questionnaire &Questionnaire::operator=(Questionnaire &&other) noexcept
{
    Resource::operator=(other);
    m_title = std::move(other.m_title);
    m_items = std::move(other.m_items);
    return *this;
}

Questionnaire::~Questionnaire() = default;

Resource *Questionnaire::clone() const
{
    return new Questionnaire(*this);
}

} // namespace domain
