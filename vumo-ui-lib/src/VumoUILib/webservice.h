#pragma once

// The factory of the long-lived objects that reach the outside world through
// the web-service provider. It keeps no pointer to what it makes: each object
// belongs to the caller.

#include <QString>

class WebServiceProvider;

namespace webservice {
class LocalContextProvider;
class VumoCloudAccountProvider;
} // namespace webservice

namespace task {
class CredentialAdditionVumoCloud;
} // namespace task

class WebService
{
public:
    // The provider outlives the factory and everything it makes.
    explicit WebService(WebServiceProvider &provider);

    // A step of the library's start-up; there is nothing to prepare.
    void initialize();

    // A new handle, without parent, on the context at the service with the
    // base address; an empty id stays empty until the first creation answer.
    webservice::LocalContextProvider *createLocalContextProvider(QString baseUrl, QString contextId);
    // The cloud account's factory on the service's base address, a plain
    // object, and a sign-in task without parent.
    webservice::VumoCloudAccountProvider *createVumoCloudAccountProvider(QString baseUrl);
    task::CredentialAdditionVumoCloud *createTaskCredentialAdditionVumoCloud(QString baseUrl);

private:
    WebServiceProvider &m_provider;
};
