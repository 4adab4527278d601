/*
 * Supplies the base address of the cloud account service and creates the objects that work with
 * it. Each gets the same address and the same WebServiceProvider, so sign-in and later calls go to
 * one service.
 */
#include "vumocloudaccountprovider.h"

#include <VumoUILib/buildconstants.h>
#include <VumoUILib/task/credentialadditionvumocloud.h>
#include <VumoUILib/webservice/vumocloudprovider.h>

#include <QSettings>

#include <utility>

Q_LOGGING_CATEGORY(ChOrlaxeVumoUILibWebServiceVumoCloudAccountProviderLogging,
                   "ch.orlaxe.vumo.ui.lib.webservice.vumocloudaccountprovider")

namespace webservice {

QString vumoCloudUrl()
{
    const QString standard =
        QStringLiteral("https://%1:%2").arg(VumoUILib::buildconstants::cloudAccountHost(), QStringLiteral("443"));
    // The standard applies only while the key is absent; a stored value is returned as it stands,
    // without a check.
    return QSettings().value(vumoCloudUrlKey(), standard).toString();
}

VumoCloudAccountProvider::VumoCloudAccountProvider(QString baseUrl, WebServiceProvider &webServiceProvider)
    : m_baseUrl(std::move(baseUrl)), m_webServiceProvider(webServiceProvider)
{
}

task::CredentialAdditionVumoCloud *VumoCloudAccountProvider::createCredentialAdditionVumoCloud()
{
    return new task::CredentialAdditionVumoCloud(m_baseUrl, m_webServiceProvider);
}

VumoCloudProvider *VumoCloudAccountProvider::createVumoCloudProvider(vumocloud::Oauth2Token token)
{
    return new VumoCloudProvider(m_baseUrl, std::move(token), m_webServiceProvider, nullptr);
}

} // namespace webservice
