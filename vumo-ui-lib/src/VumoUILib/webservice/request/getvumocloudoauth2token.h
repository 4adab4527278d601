#pragma once

// One sign-in at the cloud account service: POST "/auth/login" with the user
// name, the password and "rememberMe", answered by the account's token
// object. The service's certificate is verified like any other, the exchange
// is bounded by a time-out, and the request deletes itself and its reply
// once it has reported.

#include <VumoUILib/webservice/request/localservicecall.h>

#include <web/querywrapper.h>

#include <QJsonObject>
#include <QLoggingCategory>
#include <QNetworkAccessManager>
#include <QObject>
#include <QString>

#include <functional>

Q_DECLARE_LOGGING_CATEGORY(ChOrlaxeVumoUiLibWebserviceRequestPostVumoLogin)

namespace webservice {
namespace request {

class GetVumoCloudOAuth2Token : public QObject
{
    Q_OBJECT

public:
    struct Parameter
    {
        QString userName;
        QString password;
    };

    // The answer object as received.
    struct Success
    {
        QJsonObject object;
    };

    // The query wrapper's error record; callers show the message.
    struct Error
    {
        qint32 httpCode = 0;
        qint32 networkError = 0;
        QString message;
    };

    using ErrorCallback = std::function<void(Error)>;
    using SuccessCallback = std::function<void(Success)>;

    GetVumoCloudOAuth2Token();
    ~GetVumoCloudOAuth2Token() override;

    // Sends the sign-in on the manager and returns the request, which calls
    // exactly one callback (inside its signal) and then deletes itself; the
    // caller must not delete it. The request never gets a parent: `parent` is
    // not used. No answer within the time-out is a failure with status 0.
    static GetVumoCloudOAuth2Token *createAndSend(QNetworkAccessManager &manager, const QString &baseUrl,
                                                  const Parameter &parameter, ErrorCallback errorCallback,
                                                  SuccessCallback successCallback, QObject *parent = nullptr,
                                                  int transferTimeoutMs = LocalServiceCall::defaultTransferTimeout);

    // The token object of an answer (a status of 2xx, a JSON object body),
    // or the failure as the callers get it.
    static Reading<Success, Error> readAnswer(const Received &received);

signals:
    void error(webservice::request::GetVumoCloudOAuth2Token::Error error);
    void success(webservice::request::GetVumoCloudOAuth2Token::Success success);

private slots:
    void onRequestFinished();

private:
    void send(QNetworkAccessManager &manager, const QString &baseUrl, const Parameter &parameter);

    web::QueryWrapper m_wrapper;
    // Watches the wrapper's reply: TLS errors logged and never ignored, the
    // time-out, the release of the reply.
    LocalServiceCall m_call;
};

} // namespace request
} // namespace webservice
