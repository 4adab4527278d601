#pragma once

// The factory of the cloud account's objects: a sign-in task for each
// sign-in and the cloud provider of each token received. What it makes has
// no parent and belongs to the caller.

#include <VumoUILib/util/structure/json/object/vumocloudoauth2token.h>

#include <QLoggingCategory>
#include <QString>

Q_DECLARE_LOGGING_CATEGORY(ChOrlaxeVumoUILibWebServiceVumoCloudAccountProviderLogging)

class WebServiceProvider;

namespace task {
class CredentialAdditionVumoCloud;
} // namespace task

namespace webservice {

class VumoCloudProvider;

// User setting with the cloud account service's base address, read at
// start-up; unset, the service's own address on port 443 applies.
inline QString vumoCloudUrlKey() { return QStringLiteral("vumocloud/url"); }
QString vumoCloudUrl();

class VumoCloudAccountProvider
{
public:
    // The provider outlives the account provider and all it makes.
    VumoCloudAccountProvider(QString baseUrl, WebServiceProvider &webServiceProvider);

    task::CredentialAdditionVumoCloud *createCredentialAdditionVumoCloud();
    VumoCloudProvider *createVumoCloudProvider(vumocloud::Oauth2Token token);

private:
    QString m_baseUrl;
    WebServiceProvider &m_webServiceProvider;
};

} // namespace webservice
