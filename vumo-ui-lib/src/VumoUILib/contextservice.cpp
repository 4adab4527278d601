/*
 * Passes each call straight to the one repository held by value and adds no checks, caching or
 * locking, so the rules about call order come from the repository.
 */
#include "contextservice.h"

ContextService::ContextService() = default;

void ContextService::initialize()
{
    m_repository.initialize();
}

context::Provider &ContextService::provider()
{
    return m_repository.provider();
}

void ContextService::reconnectToLocalContextProvider(webservice::LocalContextProvider *localContextProvider)
{
    // Only the pointer is passed on; this class neither keeps nor deletes it.
    m_repository.reconnectToLocalContextProvider(localContextProvider);
}

const domain::Patient &ContextService::patient() const
{
    return m_repository.patient();
}

void ContextService::setPatient(const domain::Patient &patient)
{
    m_repository.setPatient(patient);
}

void ContextService::clearPatient()
{
    m_repository.clearPatient();
}

void ContextService::setUserProfile(const domain::Group &group)
{
    m_repository.setUserProfile(group);
}

void ContextService::clearUserProfile()
{
    m_repository.clearUserProfile();
}
