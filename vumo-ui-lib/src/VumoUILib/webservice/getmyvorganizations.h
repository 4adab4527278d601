#pragma once

#include <VumoUILib/credential.h>
#include <VumoUILib/webservice/request/localservicecall.h>

#include <QJsonArray>
#include <QLoggingCategory>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QObject>
#include <QSslConfiguration>
#include <QString>

Q_DECLARE_LOGGING_CATEGORY(getMyvOrganizationsLogging)

// User setting with the vaccination-record service's base address; unset,
// the build's default applies.
inline QString myvaccinesUrlKey() { return QStringLiteral("myvaccines/url"); }
QString myvaccinesUrl();

// Asks the vaccination-record service itself for the organisations the
// practitioner of a credential may act for: GET of "/rest/vumo/organisations"
// on the service's base address, authenticated by the credential's client
// certificate. The service's certificate must verify against the system's
// authorities and the credential's own. `done` carries the answer's JSON
// array untouched (empty when the body is no array) and the credential. The
// request has its own network manager without the provider's proxy; it
// deletes itself, the manager and the reply after its answer.
class GetMyvOrganizations : public QObject
{
    Q_OBJECT

public:
    // The base URL and the manager are those of the local service, which
    // this request does not use.
    GetMyvOrganizations(const QString &baseUrl, QNetworkAccessManager *manager, QObject *parent);

    // Takes the credential's key and certificate and adds the system's and
    // the credential's authorities to those the service's certificate is
    // checked against. Called before start().
    void setCredential(const Credential &credential);
    Credential credential() const;
    // Once per object.
    void start();
    // Default 30000 ms; an expiry ends in `error`.
    void setTransferTimeout(int msecs) { m_call.setTransferTimeout(msecs); }

    // The organisations of an answer, for the caller to read, or the
    // failure's text.
    static webservice::request::Reading<QJsonArray> readAnswer(const webservice::request::Received &received);

public slots:
    void requestDone();

signals:
    void error(QString message);
    void done(const QJsonArray &organizations, const Credential &credential);

private:
    void logSslErrors(const QList<QSslError> &errors) const;

    QNetworkAccessManager *m_networkManager;
    QNetworkReply *m_reply = nullptr;
    QSslConfiguration m_sslConfiguration;
    Credential m_credential;
    webservice::request::LocalServiceCall m_call;
};
