/*
 * Hands the one provider reference to each object it creates, together with the moved address, so
 * all of them share the same provider.
 */
#include "webservice.h"

#include <VumoUILib/task/credentialadditionvumocloud.h>
#include <VumoUILib/webservice/localcontextprovider.h>
#include <VumoUILib/webservice/vumocloudaccountprovider.h>

#include <utility>

WebService::WebService(WebServiceProvider &provider) : m_provider(provider) {}

void WebService::initialize() {}

webservice::LocalContextProvider *WebService::createLocalContextProvider(QString baseUrl, QString contextId)
{
    // The parameters are taken by value and moved on, so a caller passing a temporary pays for no
    // extra copy; the caller must delete the result.
    return new webservice::LocalContextProvider(std::move(baseUrl), std::move(contextId), m_provider);
}

webservice::VumoCloudAccountProvider *WebService::createVumoCloudAccountProvider(QString baseUrl)
{
    return new webservice::VumoCloudAccountProvider(std::move(baseUrl), m_provider);
}

task::CredentialAdditionVumoCloud *WebService::createTaskCredentialAdditionVumoCloud(QString baseUrl)
{
    return new task::CredentialAdditionVumoCloud(std::move(baseUrl), m_provider);
}
