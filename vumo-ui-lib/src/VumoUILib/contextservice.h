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
    ContextService();

    // Creates the context at the local service and starts following it.
    void initialize();
    context::Provider &provider();
    void reconnectToLocalContextProvider(webservice::LocalContextProvider *localContextProvider);
    // The current patient, changed by setPatient at once.
    const domain::Patient &patient() const;
    void setPatient(const domain::Patient &patient);
    void clearPatient();
    void setUserProfile(const domain::Group &group);
    void clearUserProfile();

private:
    context::Repository m_repository;
};
