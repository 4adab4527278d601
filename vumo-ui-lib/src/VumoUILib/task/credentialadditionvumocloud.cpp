#include "credentialadditionvumocloud.h"

#include <VumoUILib/webserviceprovider.h>

#include <utility>

Q_LOGGING_CATEGORY(ChOrlaxeVumoUILibTaskCredentialAdditionVumoCloudLogging, "ch.orlaxe.vumo.ui.lib.task.credentialadditionvumocloud")

using webservice::request::GetVumoCloudOAuth2Token;

namespace task {

CredentialAdditionVumoCloud::CredentialAdditionVumoCloud(QString baseUrl, WebServiceProvider &webServiceProvider)
    : QObject(nullptr), m_baseUrl(std::move(baseUrl)), m_webServiceProvider(webServiceProvider)
{
    // Listeners may take the token through queued connections and spies.
    qRegisterMetaType<vumocloud::Oauth2Token>("vumocloud::Oauth2Token");
}

CredentialAdditionVumoCloud::~CredentialAdditionVumoCloud()
{
    // Nobody waits for the answer any more: the exchange is dropped.
    releaseRequest();
}

void CredentialAdditionVumoCloud::startFromNamePassword(QString userName, QString password)
{
    // The callbacks reach the task only while it lives.
    const QPointer<CredentialAdditionVumoCloud> self(this);
    m_request = m_webServiceProvider.getVumoCloudOAuth2Token(
        m_baseUrl, std::move(userName), std::move(password),
        [self](GetVumoCloudOAuth2Token::Error error) {
            if (self)
                self->onGetVumoCloudAuth2TokenError(std::move(error));
        },
        [self](GetVumoCloudOAuth2Token::Success success) {
            if (self)
                self->onGetVumoCloudAuth2TokenSuccess(std::move(success));
        });
}

void CredentialAdditionVumoCloud::releaseRequest()
{
    // Deferred: the request may be in the middle of reporting.
    if (m_request)
        m_request->deleteLater();
}

void CredentialAdditionVumoCloud::onGetVumoCloudAuth2TokenError(GetVumoCloudOAuth2Token::Error error)
{
    releaseRequest();
    emit getVumoCloudOAuth2TokenError(error.message);
}

void CredentialAdditionVumoCloud::onGetVumoCloudAuth2TokenSuccess(GetVumoCloudOAuth2Token::Success success)
{
    releaseRequest();
    const std::optional<vumocloud::Oauth2Token> token = structure::json::object::VumoCloudOAuth2Token::parse(success.object);
    if (token)
        emit getVumoCloudOAuth2TokenSuccess(*token);
    else
        emit getVumoCloudOAuth2TokenError(QStringLiteral("Vumo cloud returned an unexpected format of access token."));
}

} // namespace task
