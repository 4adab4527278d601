#pragma once

// The cloud account of one token: reports it signed in and signs it out.
// Both report synchronously, once per call, with the token's user name.

#include <VumoUILib/util/structure/json/object/vumocloudoauth2token.h>

#include <QObject>
#include <QString>

class WebServiceProvider;

namespace webservice {

class VumoCloudProvider : public QObject
{
    Q_OBJECT

public:
    VumoCloudProvider(QString baseUrl, vumocloud::Oauth2Token token, WebServiceProvider &webServiceProvider,
                      QObject *parent = nullptr);

    // Nothing is sent and the token is neither checked nor refreshed.
    void login();
    void logout();

signals:
    void loginSucceeded(QString accountName);
    void loginError(QString accountName, QString errorMessage);
    void logoutSucceeded(QString accountName);
    void logoutError(QString accountName, QString errorMessage);

private:
    QString m_baseUrl;
    vumocloud::Oauth2Token m_token;
    WebServiceProvider &m_webServiceProvider;
};

} // namespace webservice
