#include "fhir/stu3/consent.h"

namespace domain {

Consent::Consent()
{
    setResourceType(Resource::Consent);
}

Consent::Consent(const Consent &other)
    : Resource(other),
      m_identifier(other.m_identifier),
      m_status(other.m_status),
      m_category(other.m_category),
      m_patient(other.m_patient),
      m_period(other.m_period),
      m_dateTime(other.m_dateTime),
      m_consentingParty(other.m_consentingParty),
      m_actor(other.m_actor),
      m_action(other.m_action),
      m_organization(other.m_organization),
      m_purpose(other.m_purpose)
{
    setResourceType(Resource::Consent);
}

Consent &Consent::operator=(const Consent &other)
{
    Resource::operator=(other);
    setResourceType(Resource::Consent);
    m_identifier = other.m_identifier;
    m_status = other.m_status;
    m_category = other.m_category;
    m_patient = other.m_patient;
    m_period = other.m_period;
    m_dateTime = other.m_dateTime;
    m_consentingParty = other.m_consentingParty;
    m_actor = other.m_actor;
    m_action = other.m_action;
    m_organization = other.m_organization;
    m_purpose = other.m_purpose;
    return *this;
}

Consent::~Consent() = default;

Resource *Consent::clone() const
{
    return new Consent(*this);
}

} // namespace domain
