#pragma once

// The application core's one door to the context synchronisation: owns the
// context repository and forwards each operation to it.

#include <VumoUILib/context/provider.h>
#include <VumoUILib/context/repository.h>

#include <fhir/stu3/group.h>
#include <fhir/stu3/patient.h>

namespace webservice {
class LocalContextProvider;
} // namespace webservice

class ContextService
{
public:
    ContextService() = default;

    void initialize() { m_repository.initialize(); }
    context::Provider &provider() { return m_repository.provider(); }
    void reconnectToLocalContextProvider(webservice::LocalContextProvider *localContextProvider)
    {
        m_repository.reconnectToLocalContextProvider(localContextProvider);
    }
    const domain::Patient &patient() const { return m_repository.patient(); }
    void setPatient(const domain::Patient &patient) { m_repository.setPatient(patient); }
    void clearPatient() { m_repository.clearPatient(); }
    void setUserProfile(const domain::Group &group) { m_repository.setUserProfile(group); }
    void clearUserProfile() { m_repository.clearUserProfile(); }

private:
    context::Repository m_repository;
};
