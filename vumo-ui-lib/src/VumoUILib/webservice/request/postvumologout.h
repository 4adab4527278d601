#pragma once

// The cloud account's sign-out. The service has no sign-out call: the request
// sends nothing and reports success at once with the account name; the
// account's token stays valid at the service.

#include <QLoggingCategory>
#include <QNetworkAccessManager>
#include <QObject>
#include <QString>

#include <functional>

Q_DECLARE_LOGGING_CATEGORY(ChOrlaxeVumoUiLibWebserviceRequestPostVumoLogout)

namespace webservice {
namespace request {

class PostVumoLogout : public QObject
{
    Q_OBJECT

public:
    struct Parameter
    {
        QString accountName;
    };

    struct Success
    {
        QString accountName;
    };

    struct Error
    {
        QString accountName;
        QString message;
    };

    using ErrorCallback = std::function<void(Error)>;
    using SuccessCallback = std::function<void(Success)>;

    explicit PostVumoLogout(QString accountName);

    // The success callback has run when this returns; the request is then
    // scheduled for deletion. Manager, base URL and parent are not used.
    static PostVumoLogout *createAndSend(QNetworkAccessManager *manager, const QString &baseUrl,
                                         const Parameter &parameter, ErrorCallback errorCallback,
                                         SuccessCallback successCallback, QObject *parent = nullptr);

signals:
    void error(webservice::request::PostVumoLogout::Error error);
    void success(webservice::request::PostVumoLogout::Success success);

private slots:
    void onRequestFinished();

private:
    QString m_accountName;
};

} // namespace request
} // namespace webservice
