#pragma once

#include <VumoUILib/credential.h>
#include <VumoUILib/vumowebservice/vendorcall.h>

#include <QJsonArray>
#include <QLoggingCategory>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QObject>
#include <QSslConfiguration>
#include <QString>

Q_DECLARE_LOGGING_CATEGORY(getOrganizationsLogging)

// Asks the vaccination-record service for the organisations of the
// practitioner whose client certificate a credential holds: GET of the user
// setting "myvaccines/url" + "/rest/vumo/organisations". The service's
// certificate must verify against the system's authorities and those of the
// TLS configuration. `done` carries the answer's JSON array unread (empty for
// a 404 or a body that is no array) and the credential. The request deletes
// itself after its answer; it must live on the heap.
class GetOrganizations : public QObject
{
    Q_OBJECT

public:
    explicit GetOrganizations(QObject *parent);

    // Keeps the credential and takes its TLS configuration (none without
    // both a key and a certificate).
    void setCredential(const Credential &credential);
    // Replaces only the TLS configuration.
    void setSslConfiguration(const QSslConfiguration &configuration);
    Credential credential() const;
    // Once per object, after the signals are connected.
    void start();
    // Default 30000 ms; an expiry is a network error.
    void setTransferTimeout(int msecs) { m_call.setTransferTimeout(msecs); }

    // The organisations of the answer (a 404 is none), or the failure's text.
    static webservice::request::Reading<QJsonArray> readAnswer(const webservice::request::Received &received);

signals:
    void error(const QString &message);
    void done(const QJsonArray &organizations, const Credential &credential);

public slots:
    void requestDone();

private:
    QNetworkAccessManager *m_networkManager;
    QNetworkReply *m_reply = nullptr;
    QSslConfiguration m_sslConfiguration;
    Credential m_credential;
    vendor::VendorCall m_call;
};
