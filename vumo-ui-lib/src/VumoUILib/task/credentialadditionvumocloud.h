#pragma once

// One sign-in at the cloud account: the token request with a user name and a
// password, its answer read into a token record. Exactly one of the two
// signals follows each sign-in that gets an answer. The answer reaches only a
// living task: deleting the task drops its pending request unanswered.

#include <VumoUILib/util/structure/json/object/vumocloudoauth2token.h>
#include <VumoUILib/webservice/request/getvumocloudoauth2token.h>

#include <QLoggingCategory>
#include <QObject>
#include <QPointer>
#include <QString>

Q_DECLARE_LOGGING_CATEGORY(ChOrlaxeVumoUILibTaskCredentialAdditionVumoCloudLogging)

class WebServiceProvider;

namespace task {

class CredentialAdditionVumoCloud : public QObject
{
    Q_OBJECT

public:
    // Without parent; the provider outlives the task.
    CredentialAdditionVumoCloud(QString baseUrl, WebServiceProvider &webServiceProvider);
    ~CredentialAdditionVumoCloud() override;

    // Once per task.
    void startFromNamePassword(QString userName, QString password);

    // What the request's callbacks call.
    void onGetVumoCloudAuth2TokenError(webservice::request::GetVumoCloudOAuth2Token::Error error);
    void onGetVumoCloudAuth2TokenSuccess(webservice::request::GetVumoCloudOAuth2Token::Success success);

signals:
    void getVumoCloudOAuth2TokenSuccess(vumocloud::Oauth2Token token);
    void getVumoCloudOAuth2TokenError(QString errorMessage);

private:
    void releaseRequest();

    QString m_baseUrl;
    WebServiceProvider &m_webServiceProvider;
    QPointer<webservice::request::GetVumoCloudOAuth2Token> m_request;
};

} // namespace task
