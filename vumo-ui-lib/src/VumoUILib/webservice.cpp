#include "webservice.h"

#include <VumoUILib/webservice/localcontextprovider.h>

#include <utility>

WebService::WebService(WebServiceProvider &provider) : m_provider(provider) {}

void WebService::initialize() {}

webservice::LocalContextProvider *WebService::createLocalContextProvider(QString baseUrl, QString contextId)
{
    return new webservice::LocalContextProvider(std::move(baseUrl), std::move(contextId), m_provider);
}
