/*
 * Reports the sign-in and sign-out of one cloud account as signals. Signing in emits straight from
 * the token held; signing out goes through the WebServiceProvider, whose error and success
 * callbacks become logoutError() and logoutSucceeded() with the account name the request hands
 * back.
 */
#include "vumocloudprovider.h"

#include <VumoUILib/webserviceprovider.h>

#include <utility>

namespace webservice {

VumoCloudProvider::VumoCloudProvider(QString baseUrl, vumocloud::Oauth2Token token,
                                     WebServiceProvider &webServiceProvider, QObject *parent)
    : QObject(parent), m_baseUrl(std::move(baseUrl)), m_token(std::move(token)), m_webServiceProvider(webServiceProvider)
{
}

void VumoCloudProvider::login()
{
    emit loginSucceeded(m_token.userName);
}

void VumoCloudProvider::logout()
{
    // The account name, never a token: listeners log what comes back.
    m_webServiceProvider.postVumoLogout(
        m_baseUrl, m_token.userName,
        [this](request::PostVumoLogout::Error error) { emit logoutError(error.accountName, error.message); },
        [this](request::PostVumoLogout::Success success) { emit logoutSucceeded(success.accountName); });
}

} // namespace webservice
