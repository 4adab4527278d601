#include "fhir/stu3/questionnaireresponse.h"

namespace domain {

QuestionnaireResponse::Item &QuestionnaireResponse::Item::addItem()
{
    m_type = Group;
    m_items.append(Item());
    return m_items.last();
}

QuestionnaireResponse::QuestionnaireResponse()
{
    setResourceType(Resource::QuestionnaireResponse);
}

QuestionnaireResponse::~QuestionnaireResponse() = default;

Resource *QuestionnaireResponse::clone() const
{
    return new QuestionnaireResponse(*this);
}

QuestionnaireResponse::Item &QuestionnaireResponse::addItem()
{
    m_items.append(Item());
    return m_items.last();
}

} // namespace domain
