#pragma once

#include <VumoUILib/webservice/request/localservicecall.h>

#include <j4-plugin-mediwincb/configuration.h>

#include <QLoggingCategory>
#include <QNetworkAccessManager>
#include <QObject>
#include <QString>

Q_DECLARE_LOGGING_CATEGORY(GetMediWinCBConfigurationLogging)

namespace webservice {

// Reads a MediWinCB configuration answer, the object of five string members
// that the service gives for a read and a write alike. On failure the
// message says why (and is logged in the category).
bool readMediWinCBConfiguration(const QByteArray &body, j4plugin::mediwincb::Configuration &configuration,
                                QString &message, const QLoggingCategory &category);

// Emits the request's `done` with the answered configuration or its `error`.
template<typename Request>
void reportMediWinCBConfiguration(Request *request, const request::LocalServiceCall::Answer &answer,
                                  const QLoggingCategory &category)
{
    QString message = answer.message;
    j4plugin::mediwincb::Configuration configuration;
    if (answer.ok && readMediWinCBConfiguration(answer.body, configuration, message, category))
        emit request->done(configuration);
    else
        emit request->error(message);
}

} // namespace webservice

// Reads the MediWinCB integration's configuration from the local service:
// GET of base + "/mediwincb/configuration". The request deletes itself after
// its answer.
class GetMediWinCBConfiguration : public QObject
{
    Q_OBJECT

public:
    GetMediWinCBConfiguration(const QString &baseUrl, QNetworkAccessManager *manager, QObject *parent);

    void send();
    // Default 30000 ms; an expiry ends in `error`.
    void setTransferTimeout(int msecs) { m_call.setTransferTimeout(msecs); }

signals:
    void error(QString message);
    void done(j4plugin::mediwincb::Configuration configuration);

private slots:
    void requestDone();

private:
    QNetworkAccessManager *m_manager;
    QString m_baseUrl;
    webservice::request::LocalServiceCall m_call;
};
